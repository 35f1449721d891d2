/*
 * Carries one command line from its words to an exit status. execute adds the built-in commands,
 * looks up the selected one, parses its flags and checks its arguments, then runs a built-in or
 * the command's handler. Each step may return early with an ExecutionResult, which
 * writeExecutionResult later prints. Parsed values are kept in the tree's flags, so the built-ins
 * and handlers find them there.
 */
#include "cli/execute.h"

#include "cli/arg_rules.h"
#include "cli/command.h"
#include "cli/completion_request.h"
#include "cli/error_report.h"
#include "cli/flag_parsing.h"
#include "cli/help_text.h"
#include "cli/lookup.h"
#include "cli/lost_output.h"
#include "cli/quoting.h"
#include "cli/suggestions.h"
#include "console/output.h"

#include <cerrno>

namespace cli {

namespace {

// The message is stored twice, within the report and as `error`; the latter makes the exit status
// 1 and brings the final "Error:" line.
ExecutionResult failure(std::string report, std::string message) {
  return ExecutionResult{{}, std::move(report), std::move(message)};
}

ExecutionResult usageFailure(const Command& command, const std::string& message) {
  return failure(usageErrorReport(command, message), message);
}

ExecutionResult showHelp(const Command& command) {
  return ExecutionResult{helpPage(command), {}, std::nullopt};
}

ExecutionResult runHelpCommand(Command& root, const std::vector<std::string>& topic) {
  LookupResult found = lookupCommand(root, topic);
  if (found.unknownCommand) {
    // Leaves `error` unset, so an unknown topic is reported on standard error but the exit status
    // stays 0.
    return ExecutionResult{
        {}, "Unknown help topic " + quoteTopicList(topic) + "\n" + usageText(root), std::nullopt};
  }
  // execute gave the help flag to the `help` command itself, not to the topic, whose page should
  // list it too.
  addHelpFlag(*found.command);
  return showHelp(*found.command);
}

bool flagIsSet(const Command& command, std::string_view name) {
  const Flag* flag = findKnownFlag(command, name);
  return flag != nullptr && flag->boolValue;
}

ExecutionResult runCompletionScript(const Command& shell) {
  if (flagIsSet(shell, "no-descriptions"))
    return ExecutionResult{withoutDescriptions(shell.builtinText), {}, std::nullopt};
  return ExecutionResult{std::string(shell.builtinText), {}, std::nullopt};
}

ExecutionResult runCompletionRequest(Command& root, const Command& request,
                                     const std::vector<std::string>& words) {
  // One command answers to both request names, so the name it was called by decides about
  // descriptions.
  bool withDescriptions = request.calledAs != completionRequestNoDescName;
  return ExecutionResult{
      renderCandidates(completionCandidates(root, words), withDescriptions), {}, std::nullopt};
}

ExecutionResult runSelected(Command& root, Command& command,
                            const std::vector<std::string>& positional) {
  switch (command.builtin) {
    case Builtin::Help:
      return runHelpCommand(root, positional);
    case Builtin::CompletionScript:
      return runCompletionScript(command);
    case Builtin::CompletionRequest:
      return runCompletionRequest(root, command, positional);
    case Builtin::None:
      break;
  }
  // The handler is not empty here: execute shows help for a command that has neither a handler nor
  // a built-in role.
  command.handler(command, positional);
  return {};
}

}  // namespace

ExecutionResult execute(Command& root, const std::vector<std::string>& words,
                        const ShellScripts& scripts) {
  // Must come before the lookup, which could not find the built-in commands otherwise.
  addBuiltinCommands(root, words, scripts);
  LookupResult found = lookupCommand(root, words);
  if (found.unknownCommand) {
    std::string message = "unknown command " + quoteText(*found.unknownCommand) + " for " +
                          quoteText(commandPath(root)) +
                          suggestionBlock(suggestCommands(root, *found.unknownCommand));
    return failure(lookupErrorReport(root, message), message);
  }
  Command& command = *found.command;
  // Must come before parsing, or --help and -h would be unknown flags.
  addHelpFlag(command);
  FlagParseResult parsed = parseFlags(command, found.words);
  if (parsed.error) return usageFailure(command, *parsed.error);
  // Help comes before the argument and required-flag checks, so "run --help" works without
  // --profile. A flag error earlier on the line still wins.
  if (helpRequested(command) || !hasHandler(command)) return showHelp(command);
  if (auto error = checkArgRule(command, parsed.positional)) return usageFailure(command, *error);
  if (auto error = checkRequiredFlags(command)) return usageFailure(command, *error);
  return runSelected(root, command, parsed.positional);
}

int writeExecutionResult(const ExecutionResult& result) {
  // errno is read straight after the failed write, before another call can change it. Nothing from
  // `err` or `error` is written in that case.
  if (!result.out.empty() && !console::writeStdout(result.out)) return reportLostOutput(errno);
  if (!result.err.empty()) console::writeStderr(result.err);
  if (result.error) console::writeStderr(errorLine(*result.error));
  return result.exitStatus();
}

}  // namespace cli
