#pragma once

#include "assessment/run_command_flags.h"
#include "cli/command.h"

#include <string>
#include <vector>

// The program-level commands, each with its use line, short text, handler
// and argument rule before the entry point runs.
extern Command stopCmd;
extern Command packageCmd;
extern Command versionCmd;

// The commands and the flag record the entry point makes for one process.
struct CommandTree {
  Command rootCmd;
  Command runCmd;
  RunCommandFlags runFlags;
};

// Makes the root (with --debug bound to `debug`) and `run` (its flags bound
// to tree.runFlags, --profile and --package required), then adds run, stop,
// package and version to the root in this order.
void buildCommandTree(CommandTree& tree);

// The version command's handler: "Version: <build version>\n" on standard output.
void getVersionInfo(Command& command, const std::vector<std::string>& args);
