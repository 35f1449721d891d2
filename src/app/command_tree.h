#pragma once

#include "assessment/run_command_flags.h"
#include "cli/command.h"

#include <string>
#include <vector>

namespace app {

// The program-level commands, each with its use line, short text, handler
// and argument rule before the entry point runs.
extern cli::Command stopCmd;
extern cli::Command packageCmd;
extern cli::Command versionCmd;

// The commands and the flag record the entry point makes for one process.
struct CommandTree {
  cli::Command rootCmd;
  cli::Command runCmd;
  assessment::RunCommandFlags runFlags;
};

// Makes the root (with --debug bound to `debug`) and `run` (its flags bound
// to tree.runFlags, --profile and --package required), then adds run, stop,
// package and version to the root in this order.
void buildCommandTree(CommandTree& tree);

// The version command's handler: "Version: <build version>\n" on standard output.
void getVersionInfo(cli::Command& command, const std::vector<std::string>& args);

}  // namespace app
