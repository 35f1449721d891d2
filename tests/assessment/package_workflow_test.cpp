// The package command against a stand-in engine: one more package in the
// container that a run left behind, nothing done to the container itself.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

namespace {

using namespace standin;

// The parameter is the package name, which serves both as the command's argument and as the stem
// of the exported .csv file.
class PackageWorkflow : public ::testing::TestWithParam<std::string> {};

TEST_P(PackageWorkflow, RunsTheAllowedPackageAndExportsItsReport) {
  const std::string package = GetParam();
  StandInEngine engine(Calls::MarkedOnStderr);
  // The container exists before the tool runs; the last check of this test looks for the same id
  // again, so a replaced container would show.
  engine.addContainer("bbb222", "quorvel-insights");
  engine.delay("check", "0.3");  // long enough for the spinner to be seen
  RunOutcome outcome = runTool({"package", package}, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  // The whole call list is compared, so an extra listing, container start or readiness probe would
  // fail the test.
  EXPECT_EQ(engine.calls(),
            (std::vector<EngineCall>{restart(package), check(package), copy(package)}));
  // Engine calls are marked on standard error, where the tool's status lines also go, so one
  // comparison fixes the order of both: heading before the restart, export line after the copy.
  EXPECT_EQ(timeline(outcome.err),
            (std::vector<std::string>{
                "Running Assessment", "[engine restart]", "[engine check]", "[engine cp]",
                "Report Exported:  " + engine.workDir() + "/" + package + ".csv", dashboardLine}));
  size_t frames = 0;
  EXPECT_EQ(withoutFrames(outcome.out, &frames), "");
  // Only a lower bound, because the number of frames depends on timing; the delayed check gives
  // the spinner time for at least one.
  EXPECT_GE(frames, 1u);
  // The copied file names its own source, which shows the container and the path the tool asked
  // for.
  EXPECT_EQ(readFile(engine.workDir() + "/" + package + ".csv"),
            "report from quorvel-insights:/mods/" + package + ".csv\n");
  EXPECT_EQ(engine.containers(), std::vector<std::string>{"bbb222 quorvel-insights"});
}

INSTANTIATE_TEST_SUITE_P(AllowedNames, PackageWorkflow,
                         ::testing::Values("vez-orirar", "aws-top-10", "aws-well-architected"),
                         byText);

TEST(PackageCommand, IgnoresPositionalArgumentsAfterTheFirst) {
  StandInEngine engine(Calls::MarkedOnStderr);
  RunOutcome outcome = runTool({"package", "vez-orirar", "aws-top-10"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(engine.calls(), (std::vector<EngineCall>{restart("vez-orirar"), check("vez-orirar"),
                                                     copy("vez-orirar")}));
  // aws-top-10 is itself an allowed name, so its report is absent because of its position, not
  // because the name was refused.
  EXPECT_FALSE(fileExists(engine.workDir() + "/aws-top-10.csv"));
}

class PackageInvalidName : public ::testing::TestWithParam<std::string> {};

// Here the spinner starts before the check, so a frame may stand before the
// refusal; the container is not touched.
TEST_P(PackageInvalidName, IsRefusedBeforeAnyEngineCommand) {
  StandInEngine engine(Calls::MarkedOnStderr);
  RunOutcome outcome = runTool({"package", GetParam()}, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(engine.calls(), std::vector<EngineCall>{});
  // The refusal is the only status line: the "Running Assessment" heading must not come before it.
  EXPECT_EQ(timeline(outcome.err), std::vector<std::string>{invalidPackageLine(GetParam())});
  EXPECT_EQ(withoutFrames(outcome.out), "");
}

// Near misses of allowed names: wrong case, a trailing blank, nothing at all, added shell text and
// a path. Trimming, case folding or prefix matching in the name check would let one through.
INSTANTIATE_TEST_SUITE_P(Names, PackageInvalidName,
                         ::testing::Values("Vez-Orirar", "aws-top-10 ", "", "aws-top-10 && reboot",
                                           "/mods/aws-top-10"),
                         byText);

TEST(PackageCommand, WithoutAContainerEndsWithTheChecklistAfterTheRestartFailedTwice) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.answer("restart", {{1, "Error: No such container: quorvel-insights\\n"}});
  // The log request fails too, so the checklist has to appear even when there is no log to be had.
  engine.answer("logs", {{1, "Error: No such container: quorvel-insights\\n"}});
  RunOutcome outcome = runTool({"package", "aws-top-10"}, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  // After the second failed restart only the log is requested; check and copy must not follow.
  EXPECT_EQ(engine.calls(),
            (std::vector<EngineCall>{restart("aws-top-10"), restart("aws-top-10"), logsRequest}));
  EXPECT_EQ(timeline(outcome.err),
            (std::vector<std::string>{"Running Assessment", "[engine restart]", "[engine restart]",
                                      "[engine logs]", checklistHeading,
                                      "Unable to run quorvel insights"}));
  // The steps go to standard output, while their heading is expected on standard error above.
  EXPECT_EQ(withoutFrames(outcome.out), checklistSteps);
}

}  // namespace
