// The tool's own standard output and standard error closed, cut off by a
// reader that leaves early (`| head -c1`), or on a full disk (/dev/full),
// through the whole run and package workflows: the work is done all the same,
// the report arrives, and the exit status is the one the work earned.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace standin;

// Runs the built tool in the stand-in's work directory, standard input on
// /dev/null (or closed) and its output streams as given. SIGPIPE starts at
// its default action, as under a shell.
RunOutcome launch(const std::vector<std::string>& args, const StandInEngine& engine, Sink out,
                  Sink err, bool stdinClosed = false) {
  RunOptions options = engine.options();
  options.out = out;
  options.err = err;
  options.stdinClosed = stdinClosed;
  options.timeoutSeconds = 60;
  return runTool(args, options);
}

struct Workflow {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const Workflow& w, std::ostream* os) { *os << w.name; }

const Workflow runWorkflow{"run", {"run", "--profile", "dev", "--package", "aws-top-10"}};
const Workflow packageWorkflow{"package", {"package", "aws-top-10"}};

struct SinkCase {
  const char* name;
  Sink out;
  Sink err;
  bool stdinClosed = false;
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class BrokenStandardStreams : public ::testing::TestWithParam<std::tuple<Workflow, SinkCase>> {};

TEST_P(BrokenStandardStreams, WorkIsDoneAndTheReportArrives) {
  const auto& [workflow, sinks] = GetParam();
  // With a slow check run the spinner keeps drawing into the broken stream.
  StandInEngine engine;
  engine.behave("check", "if [ -e \"$STATE/slow\" ]; then sleep 0.3; fi");
  const std::string report = engine.reportPath("aws-top-10");

  // The same command with healthy streams, from the same state, is the yardstick.
  const std::string containersBefore = readFile(engine.statePath("containers"));
  RunOutcome healthy = launch(workflow.args, engine, Sink::Captured, Sink::Captured);
  ASSERT_EQ(healthy.exitCode, 0) << healthy.err;
  ASSERT_EQ(readFile(report), reportFrom("aws-top-10"));
  const std::vector<EngineCall> healthyCalls = engine.calls();
  ::unlink(report.c_str());
  writeFile(engine.statePath("calls"), "");
  writeFile(engine.statePath("containers"), containersBefore);
  writeFile(engine.statePath("slow"), "");

  RunOutcome broken = launch(workflow.args, engine, sinks.out, sinks.err, sinks.stdinClosed);
  EXPECT_EQ(broken.termSignal, 0);
  EXPECT_EQ(broken.exitCode, 0) << broken.err;
  EXPECT_EQ(engine.calls(), healthyCalls);
  EXPECT_EQ(fileExists(report) ? readFile(report) : "(no report)", reportFrom("aws-top-10"));
  // A stream that still works carries everything it carried before.
  if (sinks.err == Sink::Captured) {
    EXPECT_EQ(stripStatusPrefixes(broken.err), stripStatusPrefixes(healthy.err));
  }
  if (sinks.out == Sink::Captured) {
    EXPECT_TRUE(onlySpinnerFrames(broken.out)) << broken.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStandardStreams,
    ::testing::Combine(
        ::testing::Values(runWorkflow, packageWorkflow),
        ::testing::Values(
            SinkCase{"stdout_closed", Sink::Closed, Sink::Captured},
            SinkCase{"stdout_reader_leaves", Sink::ReaderTakesOneByte, Sink::Captured},
            SinkCase{"stdout_reader_gone", Sink::ReaderGone, Sink::Captured},
            SinkCase{"stdout_disk_full", Sink::DiskFull, Sink::Captured},
            SinkCase{"stderr_closed", Sink::Captured, Sink::Closed},
            SinkCase{"stderr_reader_leaves", Sink::Captured, Sink::ReaderTakesOneByte},
            SinkCase{"stderr_reader_gone", Sink::Captured, Sink::ReaderGone},
            SinkCase{"stderr_disk_full", Sink::Captured, Sink::DiskFull},
            SinkCase{"both_disk_full", Sink::DiskFull, Sink::DiskFull},
            SinkCase{"all_three_closed", Sink::Closed, Sink::Closed, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

struct FailingCase {
  const char* name;
  std::vector<std::string> args;
  Sink out;
  Sink err;
  bool engineCalled;
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailuresWithBrokenStreams : public ::testing::TestWithParam<FailingCase> {};

// Failures keep exit status 1 when nobody can read about them.
TEST_P(FailuresWithBrokenStreams, StillEndWithExitStatusOne) {
  StandInEngine engine;
  engine.behave("cp", "echo 'no such file'; exit 1");
  RunOutcome r = launch(GetParam().args, engine, GetParam().out, GetParam().err);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(!engine.calls().empty(), GetParam().engineCalled);
  EXPECT_FALSE(fileExists(engine.reportPath("aws-top-10")));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailuresWithBrokenStreams,
    ::testing::Values(
        FailingCase{
            "report_not_copied", {"package", "aws-top-10"}, Sink::DiskFull, Sink::DiskFull, true},
        FailingCase{"report_not_copied_readers_gone",
                    {"run", "--profile", "dev", "--package", "aws-top-10"},
                    Sink::ReaderGone,
                    Sink::ReaderTakesOneByte,
                    true},
        FailingCase{"invalid_package",
                    {"run", "--profile", "dev", "--package", "nope"},
                    Sink::Captured,
                    Sink::Closed,
                    false},
        FailingCase{
            "command_line_error", {"stop", "extra"}, Sink::Closed, Sink::ReaderTakesOneByte, false},
        FailingCase{"unknown_command", {"bogus"}, Sink::Captured, Sink::DiskFull, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
