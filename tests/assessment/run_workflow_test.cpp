// The run command against a stand-in engine: the whole course from any
// starting state, the package check before anything is shown or run, and the
// entrypoint arguments and home directory of the start command.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

namespace {

using namespace standin;

std::vector<std::string> runArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"run"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(RunWorkflow, ReplacesTheOldContainerAndExportsTheReport) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.addContainer("aaa111", "quorvel-insights-keep");
  engine.addContainer("bbb222", "quorvel-insights");
  engine.delay("run", "0.3");  // long enough for the spinner to be seen
  RunOutcome outcome =
      runTool(runArgs({"--profile", "dev", "--package", "aws-top-10"}), engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(
      engine.calls(),
      (std::vector<EngineCall>{listing, removal({"bbb222"}), start(homeDirectory(), {"dev"}), probe,
                               restart("aws-top-10"), check("aws-top-10"), copy("aws-top-10")}));
  EXPECT_EQ(timeline(outcome.err),
            (std::vector<std::string>{
                "[engine ps]", "[engine rm]", "Stopping and Deleting quorvel-insights",
                "Downloading image and run new container", "[engine run]", "[engine probe]",
                "Running Assessment", "[engine restart]", "[engine check]", "[engine cp]",
                "Report Exported:  " + engine.workDir() + "/aws-top-10.csv", dashboardLine}));
  size_t frames = 0;
  EXPECT_EQ(withoutFrames(outcome.out, &frames), "");
  EXPECT_GE(frames, 1u);
  EXPECT_EQ(readFile(engine.workDir() + "/aws-top-10.csv"),
            "report from quorvel-insights:/mods/aws-top-10.csv\n");
  EXPECT_EQ(engine.containers(), (std::vector<std::string>{"aaa111 quorvel-insights-keep",
                                                           "started1 quorvel-insights"}));
}

struct EntrypointCase {
  const char* name;
  std::vector<std::string> flags;
  std::vector<std::string> entrypointArgs;
};
void PrintTo(const EntrypointCase& c, std::ostream* os) { *os << c.name; }

class RunEntrypointArguments : public ::testing::TestWithParam<EntrypointCase> {};

// An empty profile or role is left out rather than passed as an empty word;
// a value with blanks stays one word.
TEST_P(RunEntrypointArguments, EndTheStartCommandAfterTheImage) {
  StandInEngine engine(Calls::MarkedOnStderr);
  std::vector<std::string> args = runArgs(GetParam().flags);
  args.insert(args.end(), {"--package", "vez-orirar"});
  RunOutcome outcome = runTool(args, engine.options());

  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<EngineCall> calls = engine.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], start(homeDirectory(), GetParam().entrypointArgs));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, RunEntrypointArguments,
    ::testing::Values(
        EntrypointCase{"ProfileOnly", {"--profile", "dev"}, {"dev"}},
        EntrypointCase{"ProfileAndRole",
                       {"--profile", "dev", "--role", "arn:aws:iam::123456789012:role/Audit"},
                       {"dev", "arn:aws:iam::123456789012:role/Audit"}},
        EntrypointCase{"EmptyProfileAndRole", {"--profile=", "--role", "auditor"}, {"auditor"}},
        EntrypointCase{"EmptyRole", {"--profile", "dev", "--role="}, {"dev"}},
        EntrypointCase{"ProfileWithBlanksAndQuotes",
                       {"--profile", "my \"prod\" profile"},
                       {"my \"prod\" profile"}}),
    [](const ::testing::TestParamInfo<EntrypointCase>& info) {
      return std::string(info.param.name);
    });

class RunInvalidPackage : public ::testing::TestWithParam<std::string> {};

// The name reaches the container's shell, so it is refused before anything is
// drawn or run, and an existing container stays as it is.
TEST_P(RunInvalidPackage, IsRefusedBeforeTheSpinnerAndAnyEngineCommand) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.addContainer("bbb222", "quorvel-insights");
  RunOutcome outcome =
      runTool({"run", "--profile", "dev", "--package=" + GetParam()}, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(engine.calls(), std::vector<EngineCall>{});
  EXPECT_EQ(timeline(outcome.err), std::vector<std::string>{invalidPackageLine(GetParam())});
  EXPECT_EQ(engine.containers(), std::vector<std::string>{"bbb222 quorvel-insights"});
}

INSTANTIATE_TEST_SUITE_P(Names, RunInvalidPackage,
                         ::testing::Values("AWS-TOP-10", " aws-top-10", "aws-top-10 ", "",
                                           "aws-top-10; rm -rf /", "../aws-top-10"),
                         byText);

struct RemovalFailureCase {
  const char* name;
  std::string operation;
  std::vector<EngineCall> (*callsBeforeStart)();
  std::vector<std::string> timelineBeforeStart;
};
void PrintTo(const RemovalFailureCase& c, std::ostream* os) { *os << c.name; }

class RunRemovalFailure : public ::testing::TestWithParam<RemovalFailureCase> {};

// Inside run the removal's failures are not looked at: a dead engine shows in
// the readiness wait, and a merely failed removal does not stop the run.
TEST_P(RunRemovalFailure, IsNotLookedAtAndTheRunGoesOn) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.addContainer("bbb222", "quorvel-insights");
  engine.answer(GetParam().operation, {{1, "daemon says no\\n"}});
  RunOutcome outcome =
      runTool({"run", "--profile", "dev", "--package", "aws-top-10"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  std::vector<EngineCall> expected = GetParam().callsBeforeStart();
  expected.insert(expected.end(), {start(homeDirectory(), {"dev"}), probe, restart("aws-top-10"),
                                   check("aws-top-10"), copy("aws-top-10")});
  EXPECT_EQ(engine.calls(), expected);
  std::vector<std::string> lines = timeline(outcome.err);
  std::vector<std::string> beforeStart = GetParam().timelineBeforeStart;
  ASSERT_GE(lines.size(), beforeStart.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + beforeStart.size()),
            beforeStart);
  EXPECT_EQ(lines.back(), dashboardLine);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunRemovalFailure,
    ::testing::Values(RemovalFailureCase{"ListingFails",
                                         "ps",
                                         [] { return std::vector<EngineCall>{listing}; },
                                         {"[engine ps]", "Stopping and Deleting quorvel-insights",
                                          "Downloading image and run new container"}},
                      RemovalFailureCase{
                          "RemovalFails",
                          "rm",
                          [] {
                            return std::vector<EngineCall>{listing, removal({"bbb222"})};
                          },
                          {"[engine ps]", "[engine rm]", "Stopping and Deleting quorvel-insights",
                           "Downloading image and run new container"}}),
    [](const ::testing::TestParamInfo<RemovalFailureCase>& info) {
      return std::string(info.param.name);
    });

// The user database is asked for the real user id: with an effective id that
// has an entry but a real one that has none, the run stops after the removal.
TEST(RunWorkflow, StopsAfterTheRemovalWhenTheRealUserIdHasNoEntry) {
  if (!fileExists("/usr/bin/setpriv") || ::geteuid() != 0) GTEST_SKIP() << "needs root and setpriv";
  StandInEngine engine(Calls::MarkedOnStderr);
  RunOutcome outcome = runProgram({"/usr/bin/setpriv", "--ruid=4242", toolPath(), "run",
                                   "--profile", "dev", "--package", "aws-top-10"},
                                  engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(engine.calls(), std::vector<EngineCall>{listing});
  EXPECT_EQ(timeline(outcome.err),
            (std::vector<std::string>{"[engine ps]", "Stopping and Deleting quorvel-insights",
                                      "user: unknown userid 4242"}));
}

// The home directory comes from the user database, not from HOME, and stays
// one word when it holds blanks.
TEST(RunWorkflow, MountsTheHomeFromTheUserDatabaseAsOneWord) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  StandInEngine engine(Calls::MarkedOnStderr);
  const std::string home = "/srv/audit user/home dir";
  std::string passwd = engine.dir() / "passwd";
  writeFile(passwd, passwdWithHome(::getuid(), home));
  RunOptions options = engine.options();
  options.env["HOME"] = "/nowhere";
  RunOutcome outcome = runProgram(
      withPasswdFile(passwd, {toolPath(), "run", "--profile", "dev", "--package", "aws-top-10"}),
      options);

  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<EngineCall> calls = engine.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], start(home, {"dev"}));
}

}  // namespace
