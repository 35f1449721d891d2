// The stop command against a stand-in engine: what is listed and removed, and
// how a listing or removal that fails is reported.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

namespace {

using namespace standin;

// Runs stop on scenarios that differ in the containers held and the answers given, then compares
// exit status and engine calls, and in most tests the timeline. The path is one listing, one
// removal if the listing gave identifiers, then the status line below; a failed step ends the
// command with its own line and status 1. Scenarios have to be set up before runTool, because the
// script reads them as the tool calls it.
const std::string stoppingLine = "Stopping and Deleting quorvel-insights";

TEST(StopCommand, WithoutAnAssessmentContainerListsOnlyAndStillReportsTheStop) {
  StandInEngine engine(Calls::MarkedOnStderr);
  RunOutcome outcome = runTool({"stop"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  // An empty listing ends the engine work: rm would have no identifier to act on.
  EXPECT_EQ(engine.calls(), (std::vector<EngineCall>{listing}));
  EXPECT_EQ(timeline(outcome.err), (std::vector<std::string>{"[engine ps]", stoppingLine}));
  EXPECT_EQ(outcome.out, "");  // no spinner for stop
}

// The engines match name filters anywhere in a name: only the anchored filter
// spares containers whose names merely contain ours.
TEST(StopCommand, RemovesOurContainerAndSparesLongerNamesThatContainOurs) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.addContainer("aaa111", "quorvel-insights-keep");
  engine.addContainer("bbb222", "quorvel-insights");
  engine.addContainer("ccc333", "old-quorvel-insights");
  RunOutcome outcome = runTool({"stop"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  // The script matches ^quorvel-insights$ against each name: aaa111 has more text after it and
  // ccc333 more before it, so only bbb222 is listed.
  EXPECT_EQ(engine.calls(), (std::vector<EngineCall>{listing, removal({"bbb222"})}));
  EXPECT_EQ(timeline(outcome.err),
            (std::vector<std::string>{"[engine ps]", "[engine rm]", stoppingLine}));
  EXPECT_EQ(engine.containers(), (std::vector<std::string>{"aaa111 quorvel-insights-keep",
                                                           "ccc333 old-quorvel-insights"}));
}

TEST(StopCommand, RemovesEveryListedIdentifierInOneCommand) {
  StandInEngine engine(Calls::MarkedOnStderr);
  // A nonempty answer replaces the container lookup. Blanks and line breaks around the identifiers
  // must not reach rm, which gets both as separate words in listing order.
  engine.answer("ps", {{0, "  4f1e2d\\n9a8b7c  \\n"}});
  RunOutcome outcome = runTool({"stop"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(engine.calls(), (std::vector<EngineCall>{listing, removal({"4f1e2d", "9a8b7c"})}));
}

struct FailedStopCase {
  const char* name;
  std::string failingOperation;
  Answer answer;
  // Called by the test to build its list; lambdas without captures convert to this pointer.
  std::vector<EngineCall> (*expectedCalls)();
  std::vector<std::string> expectedTimeline;
};
void PrintTo(const FailedStopCase& c, std::ostream* os) { *os << c.name; }

class FailedStop : public ::testing::TestWithParam<FailedStopCase> {};

// A removal that did not happen is never reported as done.
TEST_P(FailedStop, NamesTheFailureInsteadOfReportingTheStopAndExitsWithOne) {
  StandInEngine engine(Calls::MarkedOnStderr);
  // Gives a working listing something to return; without it the RemovalFails case would never
  // reach rm.
  engine.addContainer("bbb222", "quorvel-insights");
  engine.answer(GetParam().failingOperation, {GetParam().answer});
  RunOutcome outcome = runTool({"stop"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(engine.calls(), GetParam().expectedCalls());
  EXPECT_EQ(timeline(outcome.err), GetParam().expectedTimeline);
}

// In the second case the listing prints bbb222 yet exits with 125: the status decides, and no rm
// follows. An exact timeline without stoppingLine proves that the stop was not announced.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedStop,
    ::testing::Values(
        FailedStopCase{
            "ListingExitsNonZero",
            "ps",
            {1, "Cannot connect to the daemon\\n"},
            [] { return std::vector<EngineCall>{listing}; },
            {"[engine ps]", "Listing quorvel-insights containers failed: exit status 1"}},
        FailedStopCase{
            "ListingFailsWithOutput",
            "ps",
            {125, "bbb222\\n"},
            [] { return std::vector<EngineCall>{listing}; },
            {"[engine ps]", "Listing quorvel-insights containers failed: exit status 125"}},
        FailedStopCase{"RemovalFails",
                       "rm",
                       {1, "Error response from daemon: cannot remove\\n"},
                       [] {
                         return std::vector<EngineCall>{listing, removal({"bbb222"})};
                       },
                       {"[engine ps]", "[engine rm]",
                        "Removing quorvel-insights containers failed: exit status 1"}}),
    [](const ::testing::TestParamInfo<FailedStopCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
