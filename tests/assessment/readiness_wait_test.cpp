// The readiness wait inside run: which probe answers count as ready, how many
// probes are made, and the setup checklist when the container never gets
// ready. Most cases use the tool built with a short pause; one walks the full
// course with the shipped 2-second pause.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace standin;

const std::vector<std::string> runAwsTopTen{"run", "--profile", "dev", "--package", "aws-top-10"};

size_t countCalls(const std::vector<EngineCall>& calls, const EngineCall& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

struct ProbeCase {
  const char* name;
  std::vector<Answer> answers;
  size_t probesUntilReady;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ReadinessProbes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ReadinessProbes, OnlyATrimmedOneFromASuccessfulProbeIsReady) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.answer("probe", GetParam().answers);
  RunOutcome outcome = runQuickPauseTool(runAwsTopTen, engine.options());

  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<EngineCall> calls = engine.calls();
  EXPECT_EQ(countCalls(calls, probe), GetParam().probesUntilReady);
  ASSERT_EQ(calls.size(), 2 + GetParam().probesUntilReady + 3);
  EXPECT_EQ(calls[1 + GetParam().probesUntilReady], probe);
  EXPECT_EQ(calls[2 + GetParam().probesUntilReady], restart("aws-top-10"));
  EXPECT_EQ(timeline(outcome.err).back(), dashboardLine);
}

std::vector<Answer> notReadyThenReady(size_t notReady, Answer answer = {0, "0\\n"}) {
  std::vector<Answer> answers(notReady, answer);
  answers.push_back({0, "1\\n"});
  return answers;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadinessProbes,
    ::testing::Values(ProbeCase{"OneWithLineBreak", {{0, "1\\n"}}, 1},
                      ProbeCase{"OneWithinBlanks", {{0, " \\t 1 \\r\\n\\n"}}, 1},
                      ProbeCase{"ZeroThenOne", notReadyThenReady(1), 2},
                      ProbeCase{"EmptyThenOne", notReadyThenReady(1, {0, ""}), 2},
                      ProbeCase{"ElevenThenOne", notReadyThenReady(1, {0, "11\\n"}), 2},
                      ProbeCase{"TwoLinesOfOneThenOne", notReadyThenReady(1, {0, "1\\n1\\n"}), 2},
                      ProbeCase{"FailedExecPrintingOneThenOne", notReadyThenReady(1, {1, "1\\n"}),
                                2},
                      ProbeCase{"ReadyAtTheLastProbe", notReadyThenReady(29), 30}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// What the user sees when the container never gets ready, whatever the pause.
void expectNotReadyEnding(const StandInEngine& engine, const RunOutcome& outcome,
                          const std::vector<std::string>& containersLeft) {
  EXPECT_EQ(outcome.exitCode, 1);
  std::vector<EngineCall> calls = engine.calls();
  EXPECT_EQ(countCalls(calls, probe), 30u);
  ASSERT_EQ(calls.size(), 32u);  // listing, start, 30 probes: no restart, check or copy
  EXPECT_EQ(calls.back(), probe);

  std::vector<std::string> lines = timeline(outcome.err);
  std::vector<std::string> expected{"[engine ps]", "Stopping and Deleting quorvel-insights",
                                    "Downloading image and run new container", "[engine run]"};
  expected.insert(expected.end(), 30, "[engine probe]");
  expected.insert(expected.end(), {checklistHeading, "Unable to run quorvel insights"});
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(withoutFrames(outcome.out), checklistSteps);
  EXPECT_EQ(engine.containers(), containersLeft);
}

TEST(ReadinessWait, ContainerNeverReadyEndsWithTheChecklistAfterThirtyProbes) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.answer("probe", {{0, "0\\n"}});
  // The started container is left for the user to inspect.
  expectNotReadyEnding(engine, runQuickPauseTool(runAwsTopTen, engine.options()),
                       {"started1 quorvel-insights"});
}

TEST(ReadinessWait, DeadEngineEndsWithTheChecklistAfterThirtyProbes) {
  StandInEngine engine(Calls::MarkedOnStderr);
  for (const char* operation : {"ps", "run", "probe"})
    engine.answer(operation, {{1, "Cannot connect\\n"}});
  expectNotReadyEnding(engine, runQuickPauseTool(runAwsTopTen, engine.options()), {});
}

// The shipped tool, with its real 2-second pause after every failed probe.
TEST(ReadinessWait, ShippedToolGivesUpAfterThirtyProbesWithTheRealPause) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.answer("probe", {{0, "0\\n"}});
  RunOptions options = engine.options();
  options.timeoutSeconds = 240;
  expectNotReadyEnding(engine, runTool(runAwsTopTen, options), {"started1 quorvel-insights"});
}

}  // namespace
