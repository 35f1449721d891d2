// Drives the real command runner from the command line, so that tests can
// watch its standard output, standard error and exit status apart:
//   runner_driver [--debug] [--retry] WORD...
// selects the engine from PATH, runs the words as one engine command and
// prints the CommandResult.
#include "console/output.h"
#include "console/standard_fds.h"
#include "engine/command_runner.h"
#include "engine/engine_selection.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  console::protectStandardOutput();
  bool retry = false;
  engine::EngineCommand command;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (command.empty() && word == "--debug")
      engine::debug = true;
    else if (command.empty() && word == "--retry")
      retry = true;
    else
      command.push_back(word);
  }
  engine::initContainerEngine();
  engine::CommandResult result = engine::execCommandInternal(command, retry);
  console::writeStdout("Output=[" + result.Output + "]\nFailed=" + (result.Failed ? "true" : "false") + "\n");
  return 0;
}
