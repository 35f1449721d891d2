// `package` and `stop` against real engines, on the container a `run` left
// running and without one.

#include "real_engine.h"

namespace {

using PackageAndStop = RealEngineTest;

TEST_P(PackageAndStop, PackageAddsASecondReportFromTheSameContainer) {
  RunOutcome setUp = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});
  ASSERT_EQ(setUp.exitCode, 0) << describe(setUp);
  // Compared after package: an equal ID means the assessment ran in the container already there,
  // not in a new one.
  std::string container = containerId(ourContainer);

  RunOutcome package = tool({"package", "aws-well-architected"});

  ASSERT_EQ(package.exitCode, 0) << describe(package);
  EXPECT_EQ(statusMessages(package.err), packageLines("aws-well-architected"));
  EXPECT_EQ(readFile(reportPath("aws-well-architected")),
            expectedReport("aws-well-architected", "e2e-dev", ""));
  // The packages write separate report files, so the first report must still be there, unchanged.
  EXPECT_EQ(readFile(reportPath("aws-top-10")), expectedReport("aws-top-10", "e2e-dev", ""));
  EXPECT_EQ(containerId(ourContainer), container);
  EXPECT_TRUE(isRunning(ourContainer));
  // The dashboard was restarted from the new package's directory.
  EXPECT_EQ(httpGet(9194, "/").body, "dashboard of aws-well-architected\n");
}

TEST_P(PackageAndStop, PackageWithoutAContainerShowsTheSetupChecklist) {
  // SetUp removed leftover containers, so package finds none. It must announce the assessment,
  // show the checklist, exit with 1 and create neither a report nor a container.
  RunOutcome package = tool({"package", "aws-top-10"});

  EXPECT_EQ(package.exitCode, 1) << describe(package);
  EXPECT_EQ(statusMessages(package.err), "Running Assessment\n" + checklistStatusLines);
  EXPECT_NE(package.out.find(checklistSteps), std::string::npos) << package.out;
  EXPECT_FALSE(fileExists(reportPath("aws-top-10")));
  EXPECT_EQ(containerId(ourContainer), "");
}

TEST_P(PackageAndStop, StopRemovesTheContainerAndSucceedsWhenNoneIsLeft) {
  RunOutcome setUp = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});
  ASSERT_EQ(setUp.exitCode, 0) << describe(setUp);
  HttpReply dashboard = httpGet(9194, "/");
  // Shows that port 9194 answers before the stop; otherwise its silence afterwards would say
  // nothing about stop.
  ASSERT_TRUE(dashboard.answered) << dashboard.error << "\n" << describe(setUp);

  RunOutcome stop = tool({"stop"});

  EXPECT_EQ(stop.exitCode, 0) << describe(stop);
  EXPECT_EQ(statusMessages(stop.err), "Stopping and Deleting quorvel-insights\n");
  EXPECT_EQ(stop.out, "");
  EXPECT_EQ(containerId(ourContainer), "");
  EXPECT_FALSE(httpGet(9194, "/").answered) << "the dashboard still answers";

  // Stopping is repeatable: with no container left it prints the same line and still exits with 0.
  RunOutcome again = tool({"stop"});

  EXPECT_EQ(again.exitCode, 0) << describe(again);
  EXPECT_EQ(statusMessages(again.err), "Stopping and Deleting quorvel-insights\n");
}

// Runs each test twice, with podman and with docker, both as root.
INSTANTIATE_TEST_SUITE_P(RealEngines, PackageAndStop, ::testing::ValuesIn(engineCasesAsRoot()),
                         engineCaseName);

}  // namespace
