// The real runner against stand-in engine scripts on an absolute PATH
// directory, driven through runner_driver so that standard output, standard
// error and the exit status can be checked apart.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

class RunnerTest : public ::testing::Test {
 protected:
  // Installs `script` as the stand-in engine `name` in the PATH directory.
  void engine(const std::string& script, const std::string& name = "docker") {
    makeDirectory(dir_ / "bin");
    // The stand-in sees only its own directory on the PATH, like the tool;
    // it gets the system's tools back for itself.
    writeExecutable(dir_ / ("bin/" + name), "#!/bin/sh\nPATH=/usr/bin:/bin\n" + script);
  }

  RunOutcome drive(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QR_RUNNER_DRIVER};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env["PATH"] = dir_ / "bin";
    options.env["STATE"] = dir_.path();
    options.cwd = dir_.path();
    return runProgram(argv, options);
  }

  TempDir dir_;
};

TEST_F(RunnerTest, SuccessReturnsTheTrimmedOutput) {
  engine("printf '\\n  hello engine  \\n\\n'\n");
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, "Output=[hello engine]\nFailed=false\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

struct ExitCase {
  const char* script;
  const char* expectedOutput;
};

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RunnerFailureTest, FailureDescriptionReplacesTheOutput) {
  engine(GetParam().script);
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, std::string("Output=[") + GetParam().expectedOutput + "]\nFailed=true\n");
  EXPECT_EQ(r.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, RunnerFailureTest,
                         ::testing::Values(ExitCase{"echo oops; exit 1\n", "Error: exit status 1"},
                                           ExitCase{"exit 125\n", "Error: exit status 125"},
                                           ExitCase{"echo bye; kill -KILL $$\n", "Error: signal: killed"},
                                           ExitCase{"kill -TERM $$\n", "Error: signal: terminated"},
                                           ExitCase{"kill -PIPE $$\n", "Error: signal: broken pipe"}));

TEST_F(RunnerTest, StandardOutputAndErrorKeepTheirOrder) {
  engine("echo one; echo two >&2; echo three\n");
  EXPECT_EQ(drive({"ps"}).out, "Output=[one\ntwo\nthree]\nFailed=false\n");
}

TEST_F(RunnerTest, WordsReachTheEngineUnsplitAndStandardInputIsEmpty) {
  engine("for w in \"$@\"; do printf '<%s>' \"$w\"; done; printf '|%s|' \"$(cat)\"; basename \"$0\"\n");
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

TEST_F(RunnerTest, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  // The tool ignores SIGPIPE; the engine must not inherit that.
  // All 64 signals, the C library's reserved real-time ones included.
  engine("grep -E '^(SigIgn|SigBlk)' /proc/self/status | tr -s '\\t' ' '\n");
  EXPECT_EQ(drive({"ps"}).out,
            "Output=[SigBlk: 0000000000000000\nSigIgn: 0000000000000000]\nFailed=false\n");
}

TEST_F(RunnerTest, DebugEchoesCommandOutputAndFailure) {
  engine("echo '  out  '; exit 2\n");
  RunOutcome r = drive({"--debug", "exec", "quorvel-insights", "/bin/sh", "-c", "test -f /tmp/ready"});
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
  engine("n=$(cat \"$STATE/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$STATE/count\"\n"
         "echo \"attempt $n\"; [ $n -ge 2 ]\n");
  RunOutcome r = drive({"--debug", "--retry", "exec", "x"});
  EXPECT_EQ(r.out,
            "Executing command: docker exec x\nCommand output: attempt 1\nError: exit status 1\n"
            "Executing command: docker exec x\nCommand output: attempt 2\n"
            "Output=[attempt 2]\nFailed=false\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(RunnerTest, RetryFailingTwiceAsksForLogsAndEndsWithTheChecklist) {
  engine("echo \"$*\" >> \"$STATE/calls\"; echo failing; exit 1\n");
  RunOutcome r = drive({"--retry", "exec", "x"});
  EXPECT_EQ(r.out, checklistSteps);
  EXPECT_EQ(stripStatusPrefixes(r.err), checklistStatusLines);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(readFile(dir_ / "calls"), "exec x\nexec x\nlogs quorvel-insights\n");
}

TEST_F(RunnerTest, RetryUnderDebugEchoesAllThreeAttemptsAndTheFailedLogRequest) {
  engine("echo \"said $1\"; exit 1\n");
  RunOutcome r = drive({"--debug", "--retry", "exec", "x"});
  EXPECT_EQ(r.out,
            "Executing command: docker exec x\nCommand output: said exec\nError: exit status 1\n"
            "Executing command: docker exec x\nCommand output: said exec\nError: exit status 1\n"
            "Executing command: docker logs quorvel-insights\nCommand output: said logs\nError: exit status 1\n"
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
  engine("exit 0\n");
  // An engine script whose interpreter does not exist cannot be started.
  writeExecutable(dir_ / "bin/docker", "#!/nonexistent/interpreter\n");
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, "Output=[Error: start docker: No such file or directory]\nFailed=true\n");
}

TEST_F(RunnerTest, NoEngineOnThePathIsFatal) {
  makeDirectory(dir_ / "bin");
  RunOutcome r = drive({"ps"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(stripStatusPrefixes(r.err), "no container engine detected\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(RunnerTest, CandidateOrderOutranksPathOrder) {
  makeDirectory(dir_ / "first");
  writeExecutable(dir_ / "first/podman", "#!/bin/sh\necho podman\n");
  engine("echo docker\n");
  std::vector<std::string> argv{QR_RUNNER_DRIVER, "ps"};
  RunOptions options;
  options.env["PATH"] = dir_ / "first" + ":" + dir_ / "bin";
  EXPECT_EQ(runProgram(argv, options).out, "Output=[docker]\nFailed=false\n");
  options.env["PATH"] = dir_ / "first";
  EXPECT_EQ(runProgram(argv, options).out, "Output=[podman]\nFailed=false\n");
}

TEST_F(RunnerTest, LaterCandidatesAreFoundWhenEarlierOnesAreMissing) {
  engine("echo runc\n", "runc");
  EXPECT_EQ(drive({"ps"}).out, "Output=[runc]\nFailed=false\n");
  engine("echo containerd\n", "containerd");
  EXPECT_EQ(drive({"ps"}).out, "Output=[containerd]\nFailed=false\n");
}

}  // namespace
