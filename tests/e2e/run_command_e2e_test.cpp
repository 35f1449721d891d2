// `run` against real engines: a fresh assessment, the replacement of a running
// container, a container that never becomes ready, containers of other names
// beside ours, and a home directory with a blank in its path.

#include "real_engine.h"

namespace {

using RunCommand = RealEngineTest;

// The last three fields are the same for each scenario here, so a differing AWS directory fails
// the comparison as surely as a wrong argument. recordOf("1", "blank", "") expects argc='1',
// profile='blank' and an empty role.
std::string recordOf(const std::string& argc, const std::string& profile, const std::string& role) {
  return "argc='" + argc + "'\nprofile='" + profile + "'\nrole='" + role +
         "'\naws_config='readable'\naws_profile_found='yes'\naws_writable='no'\n";
}

TEST_P(RunCommand, FromAFreshStateExportsTheReportAndLeavesTheDashboardRunning) {
  RunOutcome run = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(statusMessages(run.err), runLines("aws-top-10"));
  // Spinner frames go to standard output and status lines to standard error, which is why the two
  // streams are checked apart.
  EXPECT_NE(run.out.find(" Please wait..."), std::string::npos) << "no spinner frame: " << run.out;
  EXPECT_EQ(readFile(reportPath("aws-top-10")), expectedReport("aws-top-10", "e2e-dev", ""));
  EXPECT_TRUE(isRunning(ourContainer));
  // The profile is the only argument, and the user's AWS directory is there,
  // read-only.
  EXPECT_EQ(entrypointRecord(), recordOf("1", "e2e-dev", ""));
  HttpReply dashboard = httpGet(9194, "/");
  ASSERT_TRUE(dashboard.answered) << dashboard.error;
  EXPECT_NE(dashboard.statusLine.find(" 200 "), std::string::npos) << dashboard.statusLine;
  // The body names the package, which ties the answer to the container of this run.
  EXPECT_EQ(dashboard.body, "dashboard of aws-top-10\n");
  EXPECT_TRUE(httpGet(9193, "/").answered) << "port 9193 is not published";
}

// The dashboard shows the account's findings without a login, and the
// database service behind it queries AWS with the user's credentials.
TEST_P(RunCommand, PublishesBothPortsOnTheLoopbackAddressOnly) {
  // Called for its effect alone: the address exists before the container publishes its ports, so
  // the later refusal is measured on an address that was there during the run.
  nonLoopbackAddress();

  RunOutcome run = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(statusMessages(run.err), runLines("aws-top-10")) << describe(run);
  expectPortsOnLoopbackOnly("aws-top-10", run);
}

TEST_P(RunCommand, PassesTheRoleToTheEntrypointAsItsSecondArgument) {
  // The blank is deliberate. Split there, the role would reach the entrypoint as
  // "arn:aws:iam::123456789012:role/Security" and "Audit", making argc 3 instead of 2.
  const std::string role = "arn:aws:iam::123456789012:role/Security Audit";
  RunOutcome run = tool({"run", "--profile", "e2e-dev", "--role", role, "--package", "vez-orirar"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(statusMessages(run.err), runLines("vez-orirar"));
  EXPECT_EQ(entrypointRecord(), recordOf("2", "e2e-dev", role));
  EXPECT_EQ(readFile(reportPath("vez-orirar")), expectedReport("vez-orirar", "e2e-dev", role));
}

TEST_P(RunCommand, ReplacesTheRunningContainerByAFreshOne) {
  RunOutcome setUp = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});
  ASSERT_EQ(setUp.exitCode, 0) << describe(setUp);
  // Both containers bear the same name, so only the id can show that the second run made a new
  // one.
  std::string first = containerId(ourContainer);
  ASSERT_NE(first, "");

  // Profile and package both differ from the first run, so anything left of the old container
  // would show in the record, the report or the dashboard.
  RunOutcome again = tool({"run", "--profile", "blank", "--package", "aws-well-architected"});

  ASSERT_EQ(again.exitCode, 0) << describe(again);
  EXPECT_EQ(statusMessages(again.err), runLines("aws-well-architected"));
  std::string second = containerId(ourContainer);
  EXPECT_NE(second, "");
  EXPECT_NE(second, first);
  // Looked up by id, because a lookup by name would miss the old container if it survived under
  // another name.
  EXPECT_NE(engine({"inspect", "--type", "container", first}).exitCode, 0)
      << "the first container is still there";
  EXPECT_TRUE(isRunning(ourContainer));
  EXPECT_EQ(entrypointRecord(), recordOf("1", "blank", ""));
  EXPECT_EQ(readFile(reportPath("aws-well-architected")),
            expectedReport("aws-well-architected", "blank", ""));
  EXPECT_EQ(httpGet(9194, "/").body, "dashboard of aws-well-architected\n");
}

// Takes 30 probes and a minute of real pauses per engine.
TEST_P(RunCommand, GivesUpOnAContainerThatNeverBecomesReadyAndLeavesItInPlace) {
  // The 300 seconds replace the default limit of 120, leaving room for the engine's own time on
  // top of the pauses.
  RunOutcome run = tool({"run", "--profile", "never-ready", "--package", "aws-top-10"}, 300);

  EXPECT_EQ(run.exitCode, 1) << describe(run);
  // The whole text is compared, so an additional line, such as one announcing a report, fails the
  // test.
  EXPECT_EQ(statusMessages(run.err),
            "Stopping and Deleting quorvel-insights\nDownloading image and run new container\n" +
                checklistStatusLines);
  EXPECT_NE(run.out.find(checklistSteps), std::string::npos) << run.out;
  EXPECT_TRUE(isRunning(ourContainer)) << "the container that did not become ready was removed";
  EXPECT_FALSE(fileExists(reportPath("aws-top-10")));
}

TEST_P(RunCommand, AndStopLeaveContainersOfOtherNamesRunning) {
  RunOutcome setUp = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});
  ASSERT_EQ(setUp.exitCode, 0) << describe(setUp);
  std::string ours = containerId(ourContainer);
  std::vector<std::string> neighbourIds;
  for (const std::string& name : neighbourContainers) {
    // The neighbours start after the set-up run, so the next run is the first to meet them. One
    // name extends ours at the end and the other at the front, so a match anchored at one end only
    // would still hit one of them. They publish no ports and cannot compete with ours for 9193 and
    // 9194.
    RunOutcome started = engine({"run", "-d", "--name", name, "--entrypoint",
                                 "/usr/local/bin/entrypoint.sh", image(), "neighbour"});
    ASSERT_EQ(started.exitCode, 0) << describe(started);
    neighbourIds.push_back(containerId(name));
  }

  RunOutcome run = tool({"run", "--profile", "e2e-dev", "--package", "aws-top-10"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  // Proves that the run did replace a container; otherwise the neighbours could have survived
  // merely because nothing was removed.
  EXPECT_NE(containerId(ourContainer), ours);
  for (size_t i = 0; i < neighbourContainers.size(); ++i) {
    // The id and the running state are both needed: a stopped neighbour keeps its id, and a
    // recreated one would be running.
    EXPECT_EQ(containerId(neighbourContainers[i]), neighbourIds[i])
        << neighbourContainers[i] << " after run";
    EXPECT_TRUE(isRunning(neighbourContainers[i])) << neighbourContainers[i] << " after run";
  }

  RunOutcome stop = tool({"stop"});

  EXPECT_EQ(stop.exitCode, 0) << describe(stop);
  EXPECT_EQ(containerId(ourContainer), "");
  for (size_t i = 0; i < neighbourContainers.size(); ++i) {
    EXPECT_EQ(containerId(neighbourContainers[i]), neighbourIds[i])
        << neighbourContainers[i] << " after stop";
    EXPECT_TRUE(isRunning(neighbourContainers[i])) << neighbourContainers[i] << " after stop";
  }
}

TEST_P(RunCommand, MountsTheAwsDirectoryOfAHomeWithABlankInItsPath) {
  // Must precede the run, since the tool's home directory decides which .aws directory is mounted.
  useHomeDirectory(scratchPath("qr e2e home/root"));

  RunOutcome run = tool({"run", "--profile", "blank", "--package", "aws-top-10"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  // The template puts nothing between mounts, so a second mount would lengthen the line and fail
  // the exact comparison below.
  RunOutcome mounts =
      engine({"inspect", "--type", "container", "--format",
              "{{range .Mounts}}{{.Source}}|{{.Destination}}{{end}}", ourContainer});
  EXPECT_EQ(mounts.out, homeDirectory() + "/.aws|/tmp/aws\n");
  EXPECT_EQ(entrypointRecord(), recordOf("1", "blank", ""));
  EXPECT_EQ(readFile(reportPath("aws-top-10")), expectedReport("aws-top-10", "blank", ""));
}

// These cases all run as root, which is why the scenarios can name e2e-dev outright; cases for the
// test account would need profile() instead.
INSTANTIATE_TEST_SUITE_P(RealEngines, RunCommand, ::testing::ValuesIn(engineCasesAsRoot()),
                         engineCaseName);

}  // namespace
