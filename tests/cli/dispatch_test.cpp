/*
 * Runs the real command parser inside the test process with recorders in place of the handlers and
 * compares what they received with a table of command lines. Two further tests check that faulty
 * lines and help requests reach no handler at all. Three of the commands and the debug switch are
 * globals shared by all tests, so RecordedTree restores them when it is destroyed and a fresh one
 * is made for each line. The last test starts the built tool instead and looks at its output and
 * its calls to the engine.
 */
#include "app/command_tree.h"
#include "app/completion_scripts.h"
#include "cli/execute.h"
#include "cli_fixture.h"
#include "engine/command_runner.h"

#include <gtest/gtest.h>

using namespace cli;
using app::CommandTree;
using assessment::RunCommandFlags;

namespace {

// What reached a handler.
struct HandlerCall {
  std::string command;
  std::vector<std::string> args;
  // Filled in for run alone; the recorders of the other commands leave it at its defaults.
  RunCommandFlags runFlags;
  // The switch is copied at the moment of the call, because the global itself is reset when the
  // tree is destroyed.
  bool debugSeen = false;
};

// The tool's real command tree with every handler replaced by a recorder,
// so that a test sees exactly what parsing hands to the workflows.
class RecordedTree {
 public:
  RecordedTree() {
    app::buildCommandTree(tree_);
    // This command belongs to tree_ and goes away with it, so its old handler is not saved. The
    // recorder holds `this`, as do those below, so the object must stay where it is while they are
    // installed.
    tree_.runCmd.handler = [this](Command&, const std::vector<std::string>& args) {
      calls_.push_back({"run", args, tree_.runFlags, engine::debug});
    };
    for (cli::Command* program : {&app::stopCmd, &app::packageCmd, &app::versionCmd}) {
      // The order stop, package, version is what the destructor's indexes 0, 1 and 2 rely on; a
      // command added to this list needs its own line there. Two trees must not be alive at once,
      // since the second would save the first one's recorders as if they were the originals.
      saved_.push_back(program->handler);
      program->handler = [this](Command& command, const std::vector<std::string>& args) {
        calls_.push_back({std::string(cli::commandName(command)), args, {}, engine::debug});
      };
    }
  }
  ~RecordedTree() {
    app::stopCmd.handler = saved_[0];
    app::packageCmd.handler = saved_[1];
    app::versionCmd.handler = saved_[2];
    // Parsing --debug sets this global, and without the reset a later test would start with it
    // switched on.
    engine::debug = false;
  }
  ExecutionResult execute(const std::vector<std::string>& words) {
    // The leading :: is needed because this member hides the free function of the same name. The
    // using directive for cli makes that function reachable from the global scope.
    return ::execute(tree_.rootCmd, words, app::completionScripts());
  }
  const std::vector<HandlerCall>& calls() const { return calls_; }

 private:
  CommandTree tree_;
  std::vector<HandlerCall> calls_;
  std::vector<cli::Handler> saved_;
};

struct DispatchCase {
  const char* label;
  std::vector<std::string> words;
  std::string command;
  std::vector<std::string> args;
  // The braces in the table follow the order profile, role, package: {"dev", "a=b", "vez-orirar"}
  // stands for --profile=dev, --role=a=b and --package=vez-orirar.
  RunCommandFlags runFlags{};  // checked for run only
  bool debug = false;
};

std::ostream& operator<<(std::ostream& out, const DispatchCase& c) { return out << c.label; }

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, CallsTheSelectedHandlerOnceWithWhatWasParsed) {
  const DispatchCase& c = GetParam();
  RecordedTree tree;
  cli::ExecutionResult result = tree.execute(c.words);
  EXPECT_EQ(result.error, std::nullopt) << result.err;
  // The recorders print nothing, so any text here would come from the parsing itself.
  EXPECT_EQ(result.out, "");
  // Has to stop the test on a mismatch, because the next line reads element 0.
  ASSERT_EQ(tree.calls().size(), 1u);
  const HandlerCall& call = tree.calls()[0];
  EXPECT_EQ(call.command, c.command);
  EXPECT_EQ(call.args, c.args);
  EXPECT_EQ(call.debugSeen, c.debug);
  if (c.command == "run") {
    EXPECT_EQ(call.runFlags.ProfileName, c.runFlags.ProfileName);
    EXPECT_EQ(call.runFlags.IamRole, c.runFlags.IamRole);
    EXPECT_EQ(call.runFlags.ModName, c.runFlags.ModName);
  }
}

// Several rows fix how words are split. Only the first "=" separates a flag from its value, so
// --role=a=b yields "a=b". A flag without "=" takes the next word even if it starts with a hyphen,
// as "-dev" does. The word "--" is dropped and everything after it is positional. When a flag is
// repeated the last value counts, for --debug as well. "package nope" does arrive at the handler,
// so parsing does not judge the name.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, DispatchTest,
    ::testing::Values(
        DispatchCase{"run with both flags",
                     {"run", "--profile", "dev", "--package", "aws-top-10"},
                     "run",
                     {},
                     {"dev", "", "aws-top-10"}},
        DispatchCase{"run with = forms and a role",
                     {"run", "--profile=dev", "--package=vez-orirar", "--role=a=b"},
                     "run",
                     {},
                     {"dev", "a=b", "vez-orirar"}},
        DispatchCase{"flags before the command word",
                     {"--profile", "dev", "--debug", "run", "--package", "x"},
                     "run",
                     {},
                     {"dev", "", "x"},
                     true},
        DispatchCase{"flags after the command word",
                     {"run", "--package", "x", "--profile", "dev", "--debug"},
                     "run",
                     {},
                     {"dev", "", "x"},
                     true},
        DispatchCase{"profile given twice keeps the last",
                     {"run", "--profile", "a", "--profile=b", "--package", "x"},
                     "run",
                     {},
                     {"b", "", "x"}},
        DispatchCase{"empty profile counts as given",
                     {"run", "--profile=", "--package", "vez-orirar"},
                     "run",
                     {},
                     {"", "", "vez-orirar"}},
        DispatchCase{"a value that starts with a hyphen",
                     {"run", "--profile", "-dev", "--package", "--x"},
                     "run",
                     {},
                     {"-dev", "", "--x"}},
        DispatchCase{"stray positional words",
                     {"run", "a", "--profile", "p", "b", "--package", "x"},
                     "run",
                     {"a", "b"},
                     {"p", "", "x"}},
        DispatchCase{"help flag set to false",
                     {"run", "-h=false", "--profile", "p", "--package", "x"},
                     "run",
                     {},
                     {"p", "", "x"}},
        DispatchCase{"--help=false",
                     {"run", "--help=false", "--profile", "p", "--package", "x"},
                     "run",
                     {},
                     {"p", "", "x"}},
        DispatchCase{"debug switched off again",
                     {"--debug", "run", "--debug=false", "--profile", "p", "--package=x"},
                     "run",
                     {},
                     {"p", "", "x"},
                     false},
        DispatchCase{"debug with a boolean text", {"stop", "--debug=T"}, "stop", {}, {}, true},
        DispatchCase{"stop", {"stop"}, "stop", {}, {}},
        DispatchCase{"package with an extra word",
                     {"package", "vez-orirar", "extra"},
                     "package",
                     {"vez-orirar", "extra"},
                     {}},
        DispatchCase{"package with a name that is not allowed",
                     {"package", "nope"},
                     "package",
                     {"nope"},
                     {}},
        DispatchCase{"words after -- are positional",
                     {"package", "--", "--debug", "-h"},
                     "package",
                     {"--debug", "-h"},
                     {}},
        DispatchCase{"a single hyphen is positional", {"package", "-"}, "package", {"-"}, {}},
        DispatchCase{"version", {"version"}, "version", {}, {}}),
    byLabel);

TEST(Dispatch, ACommandLineErrorRunsNoHandler) {
  // The first entry spells out its type because the compiler deduces the list's element type from
  // it; bare braces alone would not be enough. The last line is complete apart from --debug=maybe,
  // so a single bad flag value is enough to keep run from starting.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"run", "--profile", "p"},
        {"stop", "x"},
        {"package"},
        {"version", "--bogus"},
        {"bogus"},
        {"run", "--profile", "p", "--package", "x", "--debug=maybe"}}) {
    // A new tree for each line means that an empty list of calls speaks for this line alone.
    RecordedTree tree;
    cli::ExecutionResult result = tree.execute(words);
    EXPECT_TRUE(result.error.has_value());
    EXPECT_EQ(result.exitStatus(), 1);
    EXPECT_TRUE(tree.calls().empty());
  }
}

TEST(Dispatch, HelpRunsNoHandler) {
  // The first line would be a valid run without its -h, which shows that help wins over a command
  // that could start. In the last one the flag stands before the command word.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"run", "--profile", "p", "--package", "x", "-h"},
        {"stop", "--help"},
        {"help", "version"},
        {"-h", "stop"}}) {
    RecordedTree tree;
    cli::ExecutionResult result = tree.execute(words);
    EXPECT_EQ(result.exitStatus(), 0);
    EXPECT_NE(result.out, "");
    EXPECT_TRUE(tree.calls().empty());
  }
}

// The shipped binary: stop reaches the engine, and --debug reaches the
// runner's echo, whichever side of the command word it stands on.
TEST(DispatchThroughTheBinary, StopRunsTheEngineAndDebugEchoesIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--debug", "stop"}, {"stop", "--debug"}}) {
    // With a sandbox of its own, each order of the words has to produce its own engine calls.
    CliSandbox sandbox;
    RunOutcome outcome = sandbox.run(args);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_FALSE(sandbox.engineCalls().empty());
    // rfind with position 0 matches only at the start, so the echo must be the first thing
    // printed.
    EXPECT_EQ(outcome.out.rfind("Executing command: docker ", 0), 0u) << outcome.out;
  }
  // The counterpart without the flag: the engine is still called but nothing is printed, so the
  // echo above comes from --debug and not from stop itself.
  CliSandbox quiet;
  RunOutcome outcome = quiet.run({"stop"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_FALSE(quiet.engineCalls().empty());
  EXPECT_EQ(outcome.out, "");
}

}  // namespace
