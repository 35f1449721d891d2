// Engines that die, vanish or babble in the middle of the run, package and
// stop workflows of the built tool: the user is told what failed, in the
// runner's own words, no report is announced that did not arrive, and the
// exit status says whether the work was done.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace standin;

const std::string runArgs[] = {"run", "--profile", "dev", "--package", "aws-top-10"};

RunOutcome runTool(const StandInEngine& engine, const std::vector<std::string>& args) {
  return ::runTool(args, engine.options());
}

// The tool with a short readiness pause, for paths through all 30 probes.
RunOutcome runQuickTool(const StandInEngine& engine, const std::vector<std::string>& args) {
  return runQuickPauseTool(args, engine.options());
}

bool anyCallOf(const StandInEngine& engine, const std::string& operation) {
  std::vector<EngineCall> calls = engine.calls();
  return std::any_of(calls.begin(), calls.end(),
                     [&](const EngineCall& call) { return !call.empty() && call[0] == operation; });
}

TEST(WorkflowEngineFaults, CheckRunKilledLeavesNoReportAndExitsWithOne) {
  StandInEngine engine;
  engine.behave("check", "kill -KILL $$");
  RunOutcome r = runTool(engine, {std::begin(runArgs), std::end(runArgs)});
  EXPECT_EQ(stripStatusPrefixes(r.err),
            "Stopping and Deleting quorvel-insights\n"
            "Downloading image and run new container\n"
            "Running Assessment\n"
            "Report not exported: check run failed: signal: killed\n"
            "Report Dashboard:  http://0.0.0.0:9194\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(anyCallOf(engine, "cp")) << "copied a report that was never written";
  EXPECT_FALSE(fileExists(engine.reportPath("aws-top-10")));
}

TEST(WorkflowEngineFaults, CopyCrashingWithACoreKeepsTheEarlierReport) {
  StandInEngine engine;
  engine.behave("cp", "ulimit -c unlimited 2>/dev/null; kill -SEGV $$");
  writeFile(engine.reportPath("aws-top-10"), "yesterday's report\n");
  RunOutcome r = runTool(engine, {"package", "aws-top-10"});
  std::string core = systemWritesCore(engine.workDir()) ? " (core dumped)" : "";
  EXPECT_EQ(stripStatusPrefixes(r.err),
            "Running Assessment\n"
            "Report not exported: copy failed: signal: segmentation fault" +
                core +
                "\n"
                "Report Dashboard:  http://0.0.0.0:9194\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(readFile(engine.reportPath("aws-top-10")), "yesterday's report\n");
}

TEST(WorkflowEngineFaults, ProbeKilledOnceCountsAsNotReadyYet) {
  StandInEngine engine;
  engine.behave("probe", "[ \"$count\" -ge 2 ] && echo 1 || kill -KILL $$");
  RunOutcome r = runQuickTool(engine, {std::begin(runArgs), std::end(runArgs)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<EngineCall> calls = engine.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), probe), 2);
  EXPECT_EQ(readFile(engine.reportPath("aws-top-10")), reportFrom("aws-top-10"));
}

// A NUL byte must not shorten the probe's answer to "1".
TEST(WorkflowEngineFaults, ProbeAnsweringOneAndANulByteIsNotReady) {
  StandInEngine engine;
  engine.behave("probe", "printf '1\\000\\n'");
  RunOutcome r = runQuickTool(engine, {std::begin(runArgs), std::end(runArgs)});
  EXPECT_TRUE(stripStatusPrefixes(r.err).ends_with(checklistStatusLines)) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(fileExists(engine.reportPath("aws-top-10")));
}

// Identifiers with bytes that are not UTF-8 reach the removal unchanged.
TEST(WorkflowEngineFaults, ListedIdentifiersWithOddBytesAreRemovedVerbatim) {
  StandInEngine engine;
  engine.behave("ps", "printf '\\377id1\\n\\300\\240id2\\n'");
  RunOutcome r = runTool(engine, {"stop"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(engine.calls(),
            (std::vector<EngineCall>{listing, removal({"\377id1", "\300\240id2"})}));
}

TEST(WorkflowEngineFaults, TwoHundredMegabytesFromTheCheckRunDoNotStopTheExport) {
  StandInEngine engine;
  engine.behave("check", "head -c 209715200 /dev/zero | tr '\\0' x");
  RunOutcome r = runTool(engine, {std::begin(runArgs), std::end(runArgs)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(engine.reportPath("aws-top-10")), reportFrom("aws-top-10"));
}

// A service restart that leaves a process behind on the engine's output pipe
// holds the run until that process lets go (every command's output is read
// to its end); what it writes meanwhile is part of the restart's output, and
// the run then goes on to the report.
TEST(WorkflowEngineFaults, RestartLeavingAProcessOnThePipeHoldsTheRunUntilItLetsGo) {
  StandInEngine engine;
  engine.behave("restart", "(sleep 1; echo dashboard up) &");
  RunOutcome r = runTool(engine, {"--debug", "package", "aws-top-10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t restartOutput = r.out.find("Command output: dashboard up\n");
  ASSERT_NE(restartOutput, std::string::npos) << r.out;
  EXPECT_LT(restartOutput, r.out.find("steampipe check all")) << r.out;
  EXPECT_EQ(readFile(engine.reportPath("aws-top-10")), reportFrom("aws-top-10"));
}

// The engine deletes itself during the listing: every later command is a
// start failure that names the program and the reason, the container never
// becomes ready, and the run ends with the checklist.
TEST(WorkflowEngineFaults, EngineVanishingAfterSelectionEndsTheRunWithTheChecklist) {
  StandInEngine engine;
  engine.behave("ps", "rm -f \"$0\"");
  std::vector<std::string> args{"--debug"};
  args.insert(args.end(), std::begin(runArgs), std::end(runArgs));
  RunOutcome r = runQuickTool(engine, args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(stripStatusPrefixes(r.err).ends_with(checklistStatusLines)) << r.err;
  const std::string startFailure = "Error: start docker: executable file not found in PATH\n";
  size_t failures = 0;
  for (size_t at = r.out.find(startFailure); at != std::string::npos;
       at = r.out.find(startFailure, at + 1))
    ++failures;
  EXPECT_EQ(failures, 1u + 30u) << "the start command and every probe";
  EXPECT_EQ(engine.calls(), std::vector<EngineCall>{listing});
  EXPECT_FALSE(fileExists(engine.reportPath("aws-top-10")));
}

struct UnstartableCase {
  const char* name;
  std::string content;
  const char* reason;
};

void PrintTo(const UnstartableCase& c, std::ostream* os) { *os << c.name; }

class UnstartableEngine : public ::testing::TestWithParam<UnstartableCase> {};

// Found on the PATH at selection, but the system refuses to start it.
TEST_P(UnstartableEngine, StopNamesTheProgramAndTheReason) {
  StandInEngine engine;
  engine.replaceWith(GetParam().content);
  RunOutcome r = runTool(engine, {"stop"});
  EXPECT_EQ(stripStatusPrefixes(r.err),
            std::string("Listing quorvel-insights containers failed: start docker: ") +
                GetParam().reason + "\n");
  EXPECT_EQ(r.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnstartableEngine,
    ::testing::Values(UnstartableCase{"interpreter_missing", "#!/nonexistent/sh\n",
                                      "No such file or directory"},
                      UnstartableCase{"not_a_program", "no interpreter line, not a binary\n",
                                      "Exec format error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
