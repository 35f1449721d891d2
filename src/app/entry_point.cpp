#include "app/entry_point.h"

#include "app/command_tree.h"
#include "app/completion_scripts.h"
#include "cli/execute.h"
#include "engine/engine_selection.h"

namespace app {

int runEntryPoint(int argc, char** argv) {
  // Without an engine nothing is worth parsing: every command line, help
  // requests included, ends here.
  engine::initContainerEngine();
  CommandTree tree;
  buildCommandTree(tree);
  // argc can be 0 when a caller execs the tool with an empty argument list.
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return cli::writeExecutionResult(cli::execute(tree.rootCmd, words, completionScripts()));
}

}  // namespace app
