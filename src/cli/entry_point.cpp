#include "cli/entry_point.h"

#include "cli/command_tree.h"
#include "cli/completion_scripts.h"
#include "cli/execute.h"
#include "engine/engine_selection.h"

int runEntryPoint(int argc, char** argv) {
  // Without an engine nothing is worth parsing: every command line, help
  // requests included, ends here.
  initContainerEngine();
  CommandTree tree;
  buildCommandTree(tree);
  std::vector<std::string> words(argv + 1, argv + argc);
  return writeExecutionResult(execute(tree.rootCmd, words, completionScripts()));
}
