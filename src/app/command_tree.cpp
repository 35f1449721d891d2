/*
 * Wires the command line together: fills in the root and run commands of the caller's tree, resets
 * the three program-level commands and adds all four to the root. Run's flags and handler refer to
 * the tree's own flag record, so the tree must stay alive and in place while commands execute. The
 * other three commands are globals shared by every tree, so a new build discards what an earlier
 * one left in them.
 */
#include "app/command_tree.h"

#include "app/assessment_completion.h"
#include "assessment/workflows.h"
#include "build_config.h"
#include "cli/lost_output.h"
#include "console/output.h"
#include "engine/command_runner.h"

#include <unistd.h>
#include <cerrno>
#include <string_view>

namespace app {

namespace {

constexpr std::string_view version = buildVersion;

cli::Command makeProgramCommand(std::string_view use, std::string_view shortText,
                                cli::Handler handler, cli::ArgRule rule) {
  cli::Command command;
  command.use = use;
  command.shortText = shortText;
  command.handler = std::move(handler);
  command.args = rule;
  return command;
}

// A process builds its tree once; starting from the program-level commands'
// initial state keeps a second build (as a test driver may do) independent
// of what the first one parsed.
void resetProgramCommand(cli::Command& command) {
  // The use line, short text, handler and argument rule are kept, because they are set only once,
  // when the globals are initialized.
  command.flags.clear();
  command.children.clear();
  command.owned.clear();
  command.parent = nullptr;
}

}  // namespace

cli::Command stopCmd = makeProgramCommand(
    "stop", "Stop and delete quorvel-insights",
    [](cli::Command&, const std::vector<std::string>& args) { assessment::stopContainer(args); },
    {cli::ArgRule::Kind::Exactly, 0});

cli::Command packageCmd = makeProgramCommand(
    "package [package_name]",
    "Load a package ,Allowed values are: vez-orirar, aws-top-10, aws-well-architected",
    [](cli::Command&, const std::vector<std::string>& args) { assessment::loadPackage(args); },
    {cli::ArgRule::Kind::AtLeast, 1});

cli::Command versionCmd =
    makeProgramCommand("version", "version info", getVersionInfo, {cli::ArgRule::Kind::Exactly, 0});

void getVersionInfo(cli::Command&, const std::vector<std::string>&) {
  std::string line = "Version: ";
  line += version;
  line += '\n';
  // A failed write ends the process here with the status taken from reportLostOutput; _exit runs
  // no exit handlers and flushes no stdio buffers.
  if (!console::writeStdout(line)) _exit(cli::reportLostOutput(errno));
}

void buildCommandTree(CommandTree& tree) {
  cli::Command& root = tree.rootCmd;
  root.use = "quorvel-insights";
  root.shortText = "Tool for Quorvel insights Assessments";
  cli::addBoolFlag(root, "debug", "Enable debug mode", &engine::debug).global = true;

  cli::Command& run = tree.runCmd;
  run.use = "run";
  run.shortText = "Run a container with AWS profile, IAM role and Assessment Package";
  // The capture is a reference to tree.runFlags, so the handler sees the values parsed later; a
  // copy would hold the flags as they were at build time.
  run.handler = [&flags = tree.runFlags](cli::Command&, const std::vector<std::string>& args) {
    assessment::runContainer(args, flags);
  };
  cli::addTextFlag(run, "profile", "AWS local profile name", &tree.runFlags.ProfileName)
      .completeValue = awsProfileCandidates;
  cli::addTextFlag(run, "package", "Assessment Package to use", &tree.runFlags.ModName)
      .completeValue = assessmentPackageCandidates;
  addTextFlag(run, "role", "IAM role to use", &tree.runFlags.IamRole);
  cli::markFlagRequired(run, "profile");
  cli::markFlagRequired(run, "package");

  // This has to come before the addCommand calls below: run after them, it would null the parent
  // of commands already attached.
  for (cli::Command* programCommand : {&stopCmd, &packageCmd, &versionCmd})
    resetProgramCommand(*programCommand);
  packageCmd.completeArgs = [](const std::vector<std::string>& argsSoFar) {
    // Only the first argument names the package that runs.
    return argsSoFar.empty() ? assessmentPackageCandidates() : std::vector<cli::Candidate>{};
  };
  cli::addCommand(root, run);
  addCommand(root, stopCmd);
  addCommand(root, packageCmd);
  addCommand(root, versionCmd);
}

}  // namespace app
