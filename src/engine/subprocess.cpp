#include "engine/subprocess.h"

#include "engine/output_collection.h"
#include "engine/signal_names.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

namespace engine {

namespace {

std::string startFailure(const std::string& program, int error) {
  return "start " + program + ": " + std::strerror(error);
}

// Moves a descriptor above the standard three, so that a tool started with a
// closed standard descriptor never hands the child its own pipe end as stdin.
int liftAboveStandardFds(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return lifted;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The kernel's own sigaction record. The C library's sigaction() refuses to
// touch the few real-time signals it reserves for itself, and its
// posix_spawn() leaves those ignored in the child; the raw system call
// resets them like every other signal. The record is the kernel's, not the C
// library's, so its layout is checked below for every architecture the tool
// is built for; a new one must be checked against its kernel headers first.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;  // the kernel's signal set: one bit per signal, 64 signals
};

#if defined(__x86_64__) || defined(__aarch64__)
// Both define SA_RESTORER and a 64-signal set of one unsigned long
// (arch/x86/include/uapi/asm/signal.h, include/uapi/asm-generic/signal.h).
static_assert(sizeof(void*) == 8 && sizeof(unsigned long) == 8);
static_assert(offsetof(KernelSigaction, handler) == 0);
static_assert(offsetof(KernelSigaction, flags) == 8);
static_assert(offsetof(KernelSigaction, restorer) == 16);
static_assert(offsetof(KernelSigaction, mask) == 24);
static_assert(sizeof(KernelSigaction) == 32);
#else
#error "check the kernel's sigaction record and signal set size for this architecture"
#endif
// The C library counts signal 0 in NSIG: 64 kernel signals, one bit each.
static_assert(NSIG - 1 == 64);
constexpr size_t kernelSigsetSize = sizeof(KernelSigaction::mask);

// Puts every signal back to its default action and empties the signal mask,
// with the raw system calls; false with errno set when the kernel refused.
bool resetSignals() {
  const KernelSigaction defaultAction{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (::syscall(SYS_rt_sigaction, sig, &defaultAction, nullptr, kernelSigsetSize) != 0)
      return false;
  }
  const unsigned long noSignals = 0;
  return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, kernelSigsetSize) == 0;
}

// Standard input from /dev/null, standard output and standard error into the
// pipe, and no other descriptor left open for the program.
bool connectStandardFds(int pipeWriteFd) {
  // Close-on-exec, so that this descriptor itself never reaches the program;
  // the copy dup2 makes on 0 has the flag clear. Where /dev/null lands on 0
  // (the tool's own 0 was closed), the flag is cleared in place.
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) return false;
  bool stdinReady = devNull == STDIN_FILENO ? ::fcntl(devNull, F_SETFD, 0) == 0
                                            : ::dup2(devNull, STDIN_FILENO) >= 0;
  return stdinReady && ::dup2(pipeWriteFd, STDOUT_FILENO) >= 0 &&
         ::dup2(pipeWriteFd, STDERR_FILENO) >= 0;
}

// Runs in the vfork child, which shares the parent's memory until execve:
// only system calls and plain stores, no allocation, no locks. Any step that
// fails is the start's failure: the parent reports it with its reason.
[[noreturn]] void execChild(const char* path, char* const* argv, int pipeWriteFd,
                            volatile int* execErrno) {
  if (resetSignals() && connectStandardFds(pipeWriteFd)) ::execve(path, argv, environ);
  *execErrno = errno;
  ::_exit(127);
}

// Starts the child with vfork, which neither copies the address space nor
// returns before the child has called execve or exited. Every signal is
// blocked meanwhile, so that no handler of the parent runs in the child.
// Returns the child's pid, or -1 with the error number in *error.
pid_t spawnChild(const std::string& path, char* const* argv, int pipeWriteFd, int* error) {
  sigset_t allSignals;
  sigset_t saved;
  sigfillset(&allSignals);
  ::pthread_sigmask(SIG_SETMASK, &allSignals, &saved);
  volatile int execErrno = 0;
  pid_t pid = ::vfork();
  if (pid == 0) execChild(path.c_str(), argv, pipeWriteFd, &execErrno);
  int forkErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    *error = forkErrno;
    return -1;
  }
  if (execErrno != 0) {
    // The child never became the program; reap it here.
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    *error = execErrno;
    return -1;
  }
  return pid;
}

}  // namespace

std::string describeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    int code = WEXITSTATUS(waitStatus);
    return code == 0 ? std::string() : "exit status " + std::to_string(code);
  }
  if (WIFSIGNALED(waitStatus)) {
    std::string text = "signal: " + signalName(WTERMSIG(waitStatus));
    if (WCOREDUMP(waitStatus)) text += " (core dumped)";
    return text;
  }
  return "unknown wait status " + std::to_string(waitStatus);
}

ProcessRun runProcess(const std::string& programPath, const std::vector<std::string>& argv) {
  ProcessRun run;
  const std::string& program = argv.empty() ? programPath : argv.front();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.failure = startFailure(program, errno);
    return run;
  }
  int readFd = liftAboveStandardFds(fds[0]);
  int writeFd = liftAboveStandardFds(fds[1]);
  if (readFd < 0 || writeFd < 0) {
    run.failure = startFailure(program, errno);
    if (readFd >= 0) ::close(readFd);
    if (writeFd >= 0) ::close(writeFd);
    return run;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  int spawnError = 0;
  pid_t pid = spawnChild(programPath, args.data(), writeFd, &spawnError);
  // The parent keeps only the read end: the pipe reaches its end once every
  // writer (the child and anything it left behind) has closed it.
  ::close(writeFd);
  if (pid < 0) {
    ::close(readFd);
    run.failure = startFailure(program, spawnError);
    return run;
  }

  run.output = readTrimmedOutput(readFd);
  ::close(readFd);
  int status = waitForChild(pid);
  // The program did start: a failed wait is no start failure, and how the
  // program ended is unknown.
  run.failure =
      status < 0 ? "wait for " + program + ": " + std::strerror(errno) : describeWaitStatus(status);
  return run;
}

}  // namespace engine
