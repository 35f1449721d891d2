/*
 * Checks the exact reports the tool gives for wrong command lines. Tables hold arguments and the
 * full expected error text, which is built by small helpers from a message and, where the command
 * was found, that command's usage. A single parameterized test runs each row in a fresh sandbox
 * and also requires that the engine was not called. The last two tests stand apart: one spells a
 * report out in full, the other runs the tool without an engine on its PATH.
 */
#include "cli_fixture.h"
#include "expected_texts.h"

#include <gtest/gtest.h>

namespace {

// Report shape of a failed command-word lookup: the "Error:" line, the hint
// line, and the "Error:" line once more from the final error check.
std::string lookupReport(const std::string& message) {
  // The message goes in unchanged. If it ends in a line break, as one with suggestions does, the
  // line break added here leaves an empty line after it, both times.
  return "Error: " + message + "\nRun 'quorvel-insights --help' for usage.\nError: " + message +
         "\n";
}

// Report shape of every later error: the "Error:" line, the selected
// command's usage and an empty line, the "Error:" line once more.
std::string usageReport(const std::string& message, const std::string& usage) {
  // The line break added after the usage gives the empty line only because the usage text ends in
  // one itself.
  return "Error: " + message + "\n" + usage + "\nError: " + message + "\n";
}

// The word arrives quoted and escaped, so the table shows the expected escaping literally.
// Suggestions appear in the given order, each after a tab. With them the message ends in a line
// break, without them it does not.
std::string unknownCommand(const std::string& quotedWord,
                           const std::vector<std::string>& suggestions = {}) {
  std::string message = "unknown command " + quotedWord + " for \"quorvel-insights\"";
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const std::string& name : suggestions) message += "\t" + name + "\n";
  }
  return message;
}

struct ErrorCase {
  const char* label;
  std::vector<std::string> args;
  // The whole of standard error, compared as it is, so a changed usage text affects each row that
  // contains it.
  std::string err;
};

// gtest prints a parameter through this operator; the label keeps the long report out of its
// output.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.label; }

class CommandLineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// A wrong command line writes its whole report to standard error, nothing to
// standard output, exits with 1, and never starts the engine.
TEST_P(CommandLineErrorTest, ReportsTheErrorTwiceAndRunsNoEngineCommand) {
  CliSandbox sandbox;
  RunOutcome outcome = sandbox.run(GetParam().args);
  EXPECT_EQ(outcome.err, GetParam().err);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(sandbox.engineCalls().empty());
}

// A name is suggested at edit distance two or when the word begins it, ignoring case. "rop"
// becomes "run" by two replacements and "stop" by one replacement and one insertion; "ver" merely
// begins "version". help and __complete stay out, though "hlep" and "__comp" would qualify. The
// lookup also skips flags: --debug takes no following word, so "true" is read as the command,
// while --profile takes "dev" and leaves "bogus".
INSTANTIATE_TEST_SUITE_P(
    UnknownCommands, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{
            "transposed letters", {"stpo"}, lookupReport(unknownCommand("\"stpo\"", {"stop"}))},
        ErrorCase{"two at distance two",
                  {"rop"},
                  lookupReport(unknownCommand("\"rop\"", {"run", "stop"}))},
        ErrorCase{
            "beginning of a name", {"ver"}, lookupReport(unknownCommand("\"ver\"", {"version"}))},
        ErrorCase{"capitals", {"RUN"}, lookupReport(unknownCommand("\"RUN\"", {"run"}))},
        ErrorCase{"single letter", {"c"}, lookupReport(unknownCommand("\"c\"", {"completion"}))},
        ErrorCase{"help is never suggested", {"hlep"}, lookupReport(unknownCommand("\"hlep\""))},
        ErrorCase{"he suggests nothing", {"he"}, lookupReport(unknownCommand("\"he\""))},
        ErrorCase{"nothing close", {"foo"}, lookupReport(unknownCommand("\"foo\""))},
        ErrorCase{"--debug takes no value word",
                  {"--debug", "true", "run"},
                  lookupReport(unknownCommand("\"true\"", {"run"}))},
        ErrorCase{"hidden request command is never suggested",
                  {"__comp"},
                  lookupReport(unknownCommand("\"__comp\""))},
        ErrorCase{"quote and backslash escaped",
                  {"a\"b\\c"},
                  lookupReport(unknownCommand("\"a\\\"b\\\\c\""))},
        ErrorCase{"tab escaped", {"x\ty"}, lookupReport(unknownCommand("\"x\\ty\""))},
        ErrorCase{"command word after a skipped flag value",
                  {"--profile", "dev", "bogus"},
                  lookupReport(unknownCommand("\"bogus\""))}),
    byLabel);

// The usage shown belongs to the command the lookup reached. In "--role admin stop", "admin" is
// skipped as a value and stop then rejects --role; in "-v run", run is taken as the value of -v,
// so the root reports. Letters are handled one by one: after the h of -hx the rest is reported as
// -x, while -xh fails at once and is quoted whole. A help flag does not prevent an error from a
// later flag, and flag errors come before argument errors.
INSTANTIATE_TEST_SUITE_P(
    FlagErrors, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"--version at the root",
                  {"--version"},
                  usageReport("unknown flag: --version", expected::rootUsage)},
        ErrorCase{"-v at the root",
                  {"-v"},
                  usageReport("unknown shorthand flag: 'v' in -v", expected::rootUsage)},
        ErrorCase{"-v takes run with it during the lookup",
                  {"-v", "run"},
                  usageReport("unknown shorthand flag: 'v' in -v", expected::rootUsage)},
        ErrorCase{"-= at the root",
                  {"-="},
                  usageReport("unknown shorthand flag: '=' in -=", expected::rootUsage)},
        ErrorCase{"run flag before stop",
                  {"--role", "admin", "stop"},
                  usageReport("unknown flag: --role", expected::stopUsage)},
        ErrorCase{"help letter then bad letter",
                  {"run", "-hx"},
                  usageReport("unknown shorthand flag: 'x' in -x", expected::runUsage)},
        ErrorCase{"bad letter then help letter",
                  {"run", "-xh"},
                  usageReport("unknown shorthand flag: 'x' in -xh", expected::runUsage)},
        ErrorCase{"help flag given before an unknown flag",
                  {"run", "--help", "--bogus"},
                  usageReport("unknown flag: --bogus", expected::runUsage)},
        ErrorCase{"unknown flag with a value",
                  {"run", "--name=x"},
                  usageReport("unknown flag: --name", expected::runUsage)},
        ErrorCase{"text flag last",
                  {"run", "--profile"},
                  usageReport("flag needs an argument: --profile", expected::runUsage)},
        ErrorCase{"three hyphens",
                  {"run", "---profile=dev"},
                  usageReport("bad flag syntax: ---profile=dev", expected::runUsage)},
        ErrorCase{"three hyphens at the root",
                  {"---profile=dev"},
                  usageReport("bad flag syntax: ---profile=dev", expected::rootUsage)},
        ErrorCase{"no name before =",
                  {"run", "--=x"},
                  usageReport("bad flag syntax: --=x", expected::runUsage)},
        ErrorCase{
            "bad boolean value",
            {"run", "--debug=maybe"},
            usageReport(
                "invalid argument \"maybe\" for \"--debug\" flag: cannot convert \"maybe\" to a "
                "boolean: invalid syntax",
                expected::runUsage)},
        ErrorCase{
            "empty boolean value",
            {"stop", "--debug="},
            usageReport(
                "invalid argument \"\" for \"--debug\" flag: cannot convert \"\" to a boolean: "
                "invalid syntax",
                expected::stopUsage)},
        ErrorCase{
            "bad value of the help letter",
            {"run", "-h=maybe"},
            usageReport(
                "invalid argument \"maybe\" for \"-h, --help\" flag: cannot convert \"maybe\" to a "
                "boolean: invalid syntax",
                expected::runUsage)},
        ErrorCase{"bad value of --no-descriptions",
                  {"completion", "zsh", "--no-descriptions=yes"},
                  usageReport("invalid argument \"yes\" for \"--no-descriptions\" flag: cannot "
                              "convert \"yes\" to a "
                              "boolean: invalid syntax",
                              expected::zshUsage)},
        ErrorCase{"unknown flag of help",
                  {"help", "--foo"},
                  usageReport("unknown flag: --foo", expected::helpUsage)},
        ErrorCase{"flag error before an argument error",
                  {"stop", "--bogus", "extra"},
                  usageReport("unknown flag: --bogus", expected::stopUsage)}),
    byLabel);

// These checks come after the flags have parsed. A text flag takes the next word whatever it looks
// like, so in "--profile --package vez-orirar" the profile is "--package" and only package is
// missing. After "--", even --debug counts as a plain word, hence "received 1". With -h=false the
// help is off and the run goes on to the check of required flags. Of two extra words after
// powershell, the message names the first.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsAndRequiredFlags, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"version with a word",
                  {"version", "x"},
                  usageReport("accepts 0 arg(s), received 1", expected::versionUsage)},
        ErrorCase{"stop with two words",
                  {"stop", "a", "b"},
                  usageReport("accepts 0 arg(s), received 2", expected::stopUsage)},
        ErrorCase{"stop with a word after --",
                  {"stop", "--", "--debug"},
                  usageReport("accepts 0 arg(s), received 1", expected::stopUsage)},
        ErrorCase{
            "package without its argument",
            {"package"},
            usageReport("requires at least 1 arg(s), only received 0", expected::packageUsage)},
        ErrorCase{
            "run without any flag",
            {"run"},
            usageReport("required flag(s) \"package\", \"profile\" not set", expected::runUsage)},
        ErrorCase{"run without --package",
                  {"run", "--profile", "dev"},
                  usageReport("required flag(s) \"package\" not set", expected::runUsage)},
        ErrorCase{"run without --profile",
                  {"run", "--package=aws-top-10", "--role", "r"},
                  usageReport("required flag(s) \"profile\" not set", expected::runUsage)},
        ErrorCase{"--profile swallows --package",
                  {"run", "--profile", "--package", "vez-orirar"},
                  usageReport("required flag(s) \"package\" not set", expected::runUsage)},
        ErrorCase{
            "-h=false does not show help",
            {"run", "-h=false"},
            usageReport("required flag(s) \"package\", \"profile\" not set", expected::runUsage)},
        ErrorCase{"extra word for bash",
                  {"completion", "bash", "extra"},
                  usageReport("unknown command \"extra\" for \"quorvel-insights completion bash\"",
                              expected::bashUsage)},
        ErrorCase{
            "extra words for powershell",
            {"completion", "powershell", "x", "y"},
            usageReport("unknown command \"x\" for \"quorvel-insights completion powershell\"",
                        expected::powershellUsage)}),
    byLabel);

// Written out without the helpers, so a mistake in lookupReport or unknownCommand cannot cancel
// itself out. The message ends in a line break after "stop" and the report adds another, which
// leaves an empty line before the hint and one at the very end.
TEST(ErrorReport, MessagesEndingInALineBreakLeaveAnEmptyLineAfterEachErrorLine) {
  CliSandbox sandbox;
  RunOutcome outcome = sandbox.run({"stpo"});
  EXPECT_EQ(outcome.err,
            "Error: unknown command \"stpo\" for \"quorvel-insights\"\n"
            "\n"
            "Did you mean this?\n"
            "\tstop\n"
            "\n"
            "Run 'quorvel-insights --help' for usage.\n"
            "Error: unknown command \"stpo\" for \"quorvel-insights\"\n"
            "\n"
            "Did you mean this?\n"
            "\tstop\n"
            "\n");
}

// Calls the tool directly, since a CliSandbox would put an engine on the PATH. The engine check
// precedes parsing, so a valid command, help, an unknown word and even a completion request all
// end alike, with status 1.
TEST(NoEngine, EveryCommandLineEndsWithTheFatalLineBeforeParsing) {
  TempDir empty;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"},
                                               {"--help"},
                                               {"help"},
                                               {"bogus"},
                                               {"completion", "bash"},
                                               {"__complete", "r"}}) {
    // PATH names an empty directory, which hides any engine installed on the machine.
    RunOptions options;
    options.env["PATH"] = empty.path();
    RunOutcome outcome = runTool(args, options);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(stripStatusPrefixes(outcome.err), "no container engine detected\n") << outcome.err;
    EXPECT_EQ(outcome.exitCode, 1);
  }
}

}  // namespace
