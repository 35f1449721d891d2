#pragma once

namespace app {

// Runs the tool on the process's command line (engine selection first, then
// the command tree, parsing, checks and the handler). Returns the exit status
// of a command that completed; errors and fatal stops end the process.
int runEntryPoint(int argc, char** argv);

}  // namespace app
