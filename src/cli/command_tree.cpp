/*
 * Defines the program's commands and links them into one tree. The stop, package and version
 * commands are global objects, while the root, `run` and the values of its flags live in the
 * caller's CommandTree. Parsed values reach runContainer through tree.runFlags, whose members the
 * flags are bound to. The tree is full of pointers into itself, so it must not be moved or
 * destroyed between building and executing it.
 */
#include "cli/command_tree.h"

#include "assessment/workflows.h"
#include "build_config.h"
#include "cli/assessment_completion.h"
#include "cli/lost_output.h"
#include "console/output.h"
#include "engine/command_runner.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view version = buildVersion;

Command makeProgramCommand(std::string_view use, std::string_view shortText, Handler handler, ArgRule rule) {
  Command command;
  command.use = use;
  command.shortText = shortText;
  command.handler = std::move(handler);
  command.args = rule;
  return command;
}

// A process builds its tree once; starting from the program-level commands'
// initial state keeps a second build (as a test driver may do) independent
// of what the first one parsed.
void resetProgramCommand(Command& command) {
  // Also drops the help flag that an earlier execution added. The use line, handler and argument
  // rule stay.
  command.flags.clear();
  command.children.clear();
  command.owned.clear();
  command.parent = nullptr;
}

}  // namespace

Command stopCmd = makeProgramCommand(
    "stop", "Stop and delete quorvel-insights",
    [](Command&, const std::vector<std::string>& args) { stopContainer(args); }, {ArgRule::Kind::Exactly, 0});

Command packageCmd = makeProgramCommand(
    "package [package_name]",
    "Load a package ,Allowed values are: vez-orirar, aws-top-10, aws-well-architected",
    [](Command&, const std::vector<std::string>& args) { loadPackage(args); }, {ArgRule::Kind::AtLeast, 1});

Command versionCmd = makeProgramCommand("version", "version info", getVersionInfo, {ArgRule::Kind::Exactly, 0});

void getVersionInfo(Command&, const std::vector<std::string>&) {
  std::string line = "Version: ";
  line += version;
  line += '\n';
  // _exit ends the process at once, without running static destructors or flushing stdio buffers.
  if (!writeStdout(line)) _exit(reportLostOutput(errno));
}

void buildCommandTree(CommandTree& tree) {
  // The root gets no handler, so selecting it alone shows its help page.
  Command& root = tree.rootCmd;
  root.use = "quorvel-insights";
  root.shortText = "Tool for Quorvel insights Assessments";
  addBoolFlag(root, "debug", "Enable debug mode", &debug).global = true;

  Command& run = tree.runCmd;
  run.use = "run";
  run.shortText = "Run a container with AWS profile, IAM role and Assessment Package";
  // The handler keeps a reference to the flag record and reads it when it runs, after parsing has
  // filled it in.
  run.handler = [&flags = tree.runFlags](Command&, const std::vector<std::string>& args) {
    runContainer(args, flags);
  };
  // The completer is set through the returned reference within the same statement, before the next
  // addTextFlag can invalidate it.
  addTextFlag(run, "profile", "AWS local profile name", &tree.runFlags.ProfileName).completeValue =
      awsProfileCandidates;
  addTextFlag(run, "package", "Assessment Package to use", &tree.runFlags.ModName).completeValue =
      assessmentPackageCandidates;
  addTextFlag(run, "role", "IAM role to use", &tree.runFlags.IamRole);
  markFlagRequired(run, "profile");
  markFlagRequired(run, "package");

  // The reset has to come before addCommand, because it clears the parent link that addCommand
  // sets.
  for (Command* programCommand : {&stopCmd, &packageCmd, &versionCmd}) resetProgramCommand(*programCommand);
  packageCmd.completeArgs = [](const std::vector<std::string>& argsSoFar) {
    // Only the first argument names the package that runs.
    return argsSoFar.empty() ? assessmentPackageCandidates() : std::vector<Candidate>{};
  };
  addCommand(root, run);
  addCommand(root, stopCmd);
  addCommand(root, packageCmd);
  addCommand(root, versionCmd);
}
