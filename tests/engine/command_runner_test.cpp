// The real runner against stand-in engine scripts on an absolute PATH
// directory, driven through runner_driver so that standard output, standard
// error and the exit status can be checked apart.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace standin;

class RunnerTest : public ::testing::Test {
 protected:
  // Makes every call of the stand-in engine run `snippet`.
  void engine(const std::string& snippet) { engine_.behave("any", snippet); }

  RunOutcome drive(const std::vector<std::string>& args) {
    return driveRunner(args, engine_.options());
  }

  StandInEngine engine_;
};

TEST_F(RunnerTest, SuccessReturnsTheTrimmedOutput) {
  engine("printf '\\n  hello engine  \\n\\n'\n");
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, "Output=[hello engine]\nFailed=false\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

struct ExitCase {
  const char* label;
  const char* script;
  const char* expectedOutput;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.label; }

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RunnerFailureTest, FailureDescriptionReplacesTheOutput) {
  engine(GetParam().script);
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, std::string("Output=[") + GetParam().expectedOutput + "]\nFailed=true\n");
  EXPECT_EQ(r.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunnerFailureTest,
    ::testing::Values(ExitCase{"ExitOne", "echo oops; exit 1\n", "Error: exit status 1"},
                      ExitCase{"Exit125", "exit 125\n", "Error: exit status 125"},
                      ExitCase{"Killed", "echo bye; kill -KILL $$\n", "Error: signal: killed"},
                      ExitCase{"Terminated", "kill -TERM $$\n", "Error: signal: terminated"},
                      ExitCase{"BrokenPipe", "kill -PIPE $$\n", "Error: signal: broken pipe"}),
    byLabel);

TEST_F(RunnerTest, StandardOutputAndErrorKeepTheirOrder) {
  engine("echo one; echo two >&2; echo three\n");
  EXPECT_EQ(drive({"ps"}).out, "Output=[one\ntwo\nthree]\nFailed=false\n");
}

TEST_F(RunnerTest, WordsReachTheEngineUnsplitAndStandardInputIsEmpty) {
  engine(
      "for w in \"$@\"; do printf '<%s>' \"$w\"; done; printf '|%s|' \"$(cat)\"; basename "
      "\"$0\"\n");
  RunOutcome r = drive({"exec", "a b", "it's \"quoted\"", "x;y"});
  EXPECT_EQ(r.out, "Output=[<exec><a b><it's \"quoted\"><x;y>||docker]\nFailed=false\n");
}

TEST_F(RunnerTest, CollectsOutputFarLargerThanAPipe) {
  // 64 MiB of 'x' followed by a marker; the child would block forever if the
  // pipe were not read while it runs.
  engine("head -c 67108864 /dev/zero | tr '\\0' x; echo END\n");
  RunOutcome r = drive({"logs"});
  ASSERT_EQ(r.exitCode, 0);
  const std::string prefix = "Output=[";
  ASSERT_GT(r.out.size(), 64u << 20);
  EXPECT_EQ(r.out.compare(0, prefix.size(), prefix), 0);
  EXPECT_EQ(r.out.size(), prefix.size() + (64u << 20) + std::string("END]\nFailed=false\n").size());
  EXPECT_TRUE(r.out.ends_with("xEND]\nFailed=false\n"));
}

// The tool ignores SIGPIPE, and a parent may leave any signal ignored: the
// engine must inherit none of that, the real-time signals included (the C
// library's sigaction cannot reset the ones it reserves, nor 34 to 64 here
// once a parent ignored them).
TEST_F(RunnerTest, EngineStartsWithNoSignalIgnoredOrBlocked) {
  engine("grep -E '^(SigIgn|SigBlk)' /proc/self/status | tr -s '\\t' ' '\n");
  RunOptions options = engine_.options();
  for (int sig = 34; sig <= 64; ++sig) options.ignoredSignals.push_back(sig);
  RunOutcome r = driveRunner({"ps"}, options);
  EXPECT_EQ(r.out, "Output=[SigBlk: 0000000000000000\nSigIgn: 0000000000000000]\nFailed=false\n")
      << r.err;
}

// Nothing the runner opens reaches the engine: it has its standard input,
// output and error, and no other descriptor (bash keeps its script on 255).
TEST_F(RunnerTest, EngineInheritsOnlyTheThreeStandardDescriptors) {
  engine(
      "for ((fd = 3; fd < 255; fd++)); do\n"
      "  [ -e /proc/$$/fd/$fd ] && echo \"open $fd: $(readlink /proc/$$/fd/$fd)\"\n"
      "done\n"
      "readlink /proc/$$/fd/0\n");
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, "Output=[/dev/null]\nFailed=false\n") << r.err;
}

// Signal dispositions the kernel would not reset are a failure to start the
// engine as promised: it is not started at all.
TEST_F(RunnerTest, SignalResetRefusedByTheKernelIsAStartFailure) {
  engine("echo started\n");
  RunOutcome r = drive({"--refuse-signal-reset=40", "ps"});
  EXPECT_EQ(r.out, "Output=[Error: start docker: Invalid argument]\nFailed=true\n") << r.err;
  EXPECT_EQ(engine_.calls(), std::vector<EngineCall>{}) << "the engine ran";
}

// The engine did start; only how it ended is unknown.
TEST_F(RunnerTest, EngineThatCannotBeWaitedForIsNoStartFailure) {
  engine("echo started\n");
  RunOutcome r = drive({"--ignore-child-exit", "ps"});
  EXPECT_EQ(r.out, "Output=[Error: wait for docker: No child processes]\nFailed=true\n") << r.err;
  EXPECT_EQ(engine_.calls(), std::vector<EngineCall>{{"ps"}});
}

// An ignored SIGCHLD survives exec; the runner must still learn how the
// engine ended.
TEST_F(RunnerTest, ParentThatIgnoresChildExitsDoesNotHideTheEnginesStatus) {
  engine("echo started; exit 3\n");
  RunOptions options = engine_.options();
  options.ignoredSignals = {SIGCHLD};
  EXPECT_EQ(driveRunner({"ps"}, options).out, "Output=[Error: exit status 3]\nFailed=true\n");
}

TEST_F(RunnerTest, DebugEchoesCommandOutputAndFailure) {
  engine("echo '  out  '; exit 2\n");
  RunOutcome r =
      drive({"--debug", "exec", "quorvel-insights", "/bin/sh", "-c", "test -f /tmp/ready"});
  EXPECT_EQ(r.out,
            "Executing command: docker exec quorvel-insights /bin/sh -c test -f /tmp/ready\n"
            "Command output: out\n"
            "Error: exit status 2\n"
            "Output=[Error: exit status 2]\nFailed=true\n");
}

TEST_F(RunnerTest, DebugEchoOfEmptyOutputKeepsTheBlank) {
  engine("exit 0\n");
  EXPECT_EQ(drive({"--debug", "ps"}).out,
            "Executing command: docker ps\nCommand output: \nOutput=[]\nFailed=false\n");
}

TEST_F(RunnerTest, RetrySucceedsOnTheSecondAttempt) {
  engine("echo \"attempt $count\"; [ \"$count\" -ge 2 ]\n");
  RunOutcome r = drive({"--debug", "--retry", "exec", "x"});
  EXPECT_EQ(r.out,
            "Executing command: docker exec x\nCommand output: attempt 1\nError: exit status 1\n"
            "Executing command: docker exec x\nCommand output: attempt 2\n"
            "Output=[attempt 2]\nFailed=false\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(RunnerTest, RetryFailingTwiceAsksForLogsAndEndsWithTheChecklist) {
  engine("echo failing; exit 1\n");
  RunOutcome r = drive({"--retry", "exec", "x"});
  EXPECT_EQ(r.out, checklistSteps);
  EXPECT_EQ(stripStatusPrefixes(r.err), checklistStatusLines);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(engine_.calls(), (std::vector<EngineCall>{{"exec", "x"}, {"exec", "x"}, logsRequest}));
}

TEST_F(RunnerTest, RetryUnderDebugEchoesAllThreeAttemptsAndTheFailedLogRequest) {
  engine("echo \"said $1\"; exit 1\n");
  RunOutcome r = drive({"--debug", "--retry", "exec", "x"});
  EXPECT_EQ(r.out,
            "Executing command: docker exec x\nCommand output: said exec\nError: exit status 1\n"
            "Executing command: docker exec x\nCommand output: said exec\nError: exit status 1\n"
            "Executing command: docker logs quorvel-insights\nCommand output: said logs\nError: "
            "exit status 1\n"
            "Failed to get container logs: said logs\n" +
                checklistSteps);
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(RunnerTest, SuccessfulLogRequestAddsNothingBeyondItsEcho) {
  engine("if [ \"$1\" = logs ]; then echo 'the log'; exit 0; fi; exit 1\n");
  RunOutcome r = drive({"--debug", "--retry", "exec", "x"});
  EXPECT_NE(r.out.find("Command output: the log\n" + checklistSteps), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Failed to get container logs"), std::string::npos);
}

TEST_F(RunnerTest, EngineThatVanishedAfterSelectionIsAStartFailure) {
  // The first attempt deletes the engine and fails; the retry and the log
  // request can then no longer start it.
  engine("rm \"$0\"; exit 1\n");
  RunOutcome r = drive({"--debug", "--retry", "ps"});
  EXPECT_EQ(r.out,
            "Executing command: docker ps\nCommand output: \nError: exit status 1\n"
            "Executing command: docker ps\nCommand output: \n"
            "Error: start docker: executable file not found in PATH\n"
            "Executing command: docker logs quorvel-insights\nCommand output: \n"
            "Error: start docker: executable file not found in PATH\n"
            "Failed to get container logs: \n" +
                checklistSteps);
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(RunnerTest, StartFailureNamesTheProgramAndTheReason) {
  // An engine script whose interpreter does not exist cannot be started.
  engine_.replaceWith("#!/nonexistent/interpreter\n");
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, "Output=[Error: start docker: No such file or directory]\nFailed=true\n");
}

TEST(Runner, NoEngineOnThePathIsFatal) {
  TempDir empty;
  RunOptions options;
  options.env["PATH"] = empty.path();
  RunOutcome r = driveRunner({"ps"}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(stripStatusPrefixes(r.err), "no container engine detected\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(RunnerTest, CandidateOrderOutranksPathOrder) {
  StandInEngine podman(Calls::Unmarked, "podman");
  podman.behave("any", "echo podman");
  engine("echo docker\n");
  RunOptions options = engine_.options();
  options.env["PATH"] = podman.binDir() + ":" + engine_.binDir();
  EXPECT_EQ(driveRunner({"ps"}, options).out, "Output=[docker]\nFailed=false\n");
  options.env["PATH"] = podman.binDir();
  EXPECT_EQ(driveRunner({"ps"}, options).out, "Output=[podman]\nFailed=false\n");
}

TEST(Runner, LaterCandidatesAreFoundWhenEarlierOnesAreMissing) {
  StandInEngine engine(Calls::Unmarked, "runc");
  engine.behave("any", "basename \"$0\"");
  EXPECT_EQ(driveRunner({"ps"}, engine.options()).out, "Output=[runc]\nFailed=false\n");
  engine.installAs("containerd");
  EXPECT_EQ(driveRunner({"ps"}, engine.options()).out, "Output=[containerd]\nFailed=false\n");
}

}  // namespace
