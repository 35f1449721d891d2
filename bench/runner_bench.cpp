// Drives the real command runner for bench/run:
//   bench_runner collect WORD...        one engine command; prints the size of
//                                       its output and whether it failed
//   bench_runner engine COUNT WORD...   COUNT engine commands in a row
//   bench_runner direct COUNT PROGRAM WORD...
//                                       COUNT bare spawns of PROGRAM with the
//                                       same words, each waited for
// The engine is selected from PATH as the tool does.
#include "console/output.h"
#include "console/standard_fds.h"
#include "engine/command_runner.h"
#include "engine/engine_selection.h"

#include <spawn.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

int collect(const engine::EngineCommand& command) {
  engine::CommandResult result = engine::execCommand(command);
  console::writeStdout("bytes=" + std::to_string(result.Output.size()) +
                       " failed=" + (result.Failed ? "true" : "false") + "\n");
  return result.Failed ? 1 : 0;
}

int runEngineCommands(long count, const engine::EngineCommand& command) {
  for (long i = 0; i < count; ++i)
    if (engine::execCommand(command).Failed) return 1;
  return 0;
}

// `argv` is the program followed by its words, null-terminated.
int spawnDirectly(long count, char** argv) {
  for (long i = 0; i < count; ++i) {
    pid_t pid;
    int status;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 1;
    if (::waitpid(pid, &status, 0) != pid || status != 0) return 1;
  }
  return 0;
}

int usage() {
  console::writeStderr(
      "usage: bench_runner collect WORD... | engine COUNT WORD... | direct COUNT PROGRAM "
      "WORD...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  console::protectStandardOutput();
  if (argc < 3) return usage();
  std::string mode = argv[1];
  if (mode == "direct" && argc >= 4) return spawnDirectly(std::atol(argv[2]), argv + 3);
  engine::initContainerEngine();
  if (mode == "collect") return collect(engine::EngineCommand(argv + 2, argv + argc));
  if (mode == "engine")
    return runEngineCommands(std::atol(argv[2]), engine::EngineCommand(argv + 3, argv + argc));
  return usage();
}
