// Drives the real command runner from the command line, so that tests can
// watch its standard output, standard error and exit status apart:
//   runner_driver [--debug] [--retry] [FAULT...] WORD...
// selects the engine from PATH, runs the words as one engine command and
// prints the CommandResult. The faults put the runner in a hostile process:
//   --refuse-signal-reset=N  the kernel refuses to change the action of
//                            signal N (a seccomp filter), as a sandbox might
//   --ignore-child-exit      SIGCHLD ignored after start-up, so the kernel
//                            reaps the engine and waiting for it fails
#include "console/output.h"
#include "console/standard_fds.h"
#include "engine/command_runner.h"
#include "engine/engine_selection.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_AARCH64;
#else
#error "name this architecture's AUDIT_ARCH value for the seccomp filter"
#endif

// rt_sigaction for `sig` fails with EINVAL from now on, in this process and
// in every child.
bool refuseSignalAction(std::uint32_t sig) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigaction, 0, 3),
      // The signal number, the low half of the first argument (little endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sig, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  console::protectStandardOutput();
  bool retry = false;
  bool ignoreChildExit = false;
  const std::string refuseFlag = "--refuse-signal-reset=";
  engine::EngineCommand command;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (command.empty() && word == "--debug") {
      engine::debug = true;
    } else if (command.empty() && word == "--retry") {
      retry = true;
    } else if (command.empty() && word == "--ignore-child-exit") {
      ignoreChildExit = true;
    } else if (command.empty() && word.starts_with(refuseFlag)) {
      if (!refuseSignalAction(
              static_cast<std::uint32_t>(std::stoi(word.substr(refuseFlag.size()))))) {
        console::writeStderr("runner_driver: cannot install the seccomp filter\n");
        return 2;
      }
    } else {
      command.push_back(word);
    }
  }
  engine::initContainerEngine();
  if (ignoreChildExit) std::signal(SIGCHLD, SIG_IGN);
  engine::CommandResult result = engine::execCommandInternal(command, retry);
  console::writeStdout("Output=[" + result.Output +
                       "]\nFailed=" + (result.Failed ? "true" : "false") + "\n");
  return 0;
}
