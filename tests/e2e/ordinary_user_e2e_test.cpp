// The tool as an ordinary user: the test account of scripts/prepare-engines,
// with rootless podman as its only engine, and with docker as a member of the
// docker group.

#include "real_engine.h"

namespace {

using OrdinaryUser = RealEngineTest;

TEST_P(OrdinaryUser, RunPackageAndStopWorkWithTheUsersOwnHomeReportsAndContainer) {
  RunOutcome run = tool({"run", "--profile", testAccountProfile, "--package", "aws-top-10"});

  // Fatal, because the steps below work on the container this run leaves behind.
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(statusMessages(run.err), runLines("aws-top-10")) << describe(run);
  // The profile is found in the account's own ~/.aws, mounted read-only.
  expectReport("aws-top-10", expectedReport("aws-top-10", testAccountProfile, ""), run);
  EXPECT_NE(entrypointRecord().find("aws_writable='no'"), std::string::npos) << describe(run);
  expectPortsOnLoopbackOnly("aws-top-10", run);
  // Kept so that the later comparison can show that package worked in this same container and did
  // not replace it.
  std::string container = containerId(ourContainer);
  EXPECT_NE(container, "") << describe(run);
  // Rootless podman stores containers per user, so root must not find this one. With docker both
  // users ask one daemon and root would see it, so the check is left out.
  if (engineName() == "podman") {
    EXPECT_EQ(containerIdAsRoot(ourContainer), "") << "the container is root's\n" << describe(run);
  }

  RunOutcome package = tool({"package", "aws-well-architected"});

  ASSERT_EQ(package.exitCode, 0) << describe(package);
  EXPECT_EQ(statusMessages(package.err), packageLines("aws-well-architected")) << describe(package);
  expectReport("aws-well-architected",
               expectedReport("aws-well-architected", testAccountProfile, ""), package);
  // The first report is checked again: the second package must leave its content and owner as they
  // were.
  expectReport("aws-top-10", expectedReport("aws-top-10", testAccountProfile, ""), package);
  EXPECT_EQ(containerId(ourContainer), container) << describe(package);
  EXPECT_EQ(httpGet(9194, "/").body, "dashboard of aws-well-architected\n") << describe(package);

  RunOutcome stop = tool({"stop"});

  EXPECT_EQ(stop.exitCode, 0) << describe(stop);
  EXPECT_EQ(statusMessages(stop.err), "Stopping and Deleting quorvel-insights\n") << describe(stop);
  EXPECT_EQ(containerId(ourContainer), "") << describe(stop);
  EXPECT_FALSE(httpGet(9194, "/").answered) << "the dashboard still answers\n" << describe(stop);
}

INSTANTIATE_TEST_SUITE_P(TestAccount, OrdinaryUser, ::testing::ValuesIn(engineCasesAsTestAccount()),
                         engineCaseName);

// Rootless podman keeps each user's containers apart: the account's `run`
// and `stop` never touch root's container of the same name.
using RootlessPodman = RealEngineTest;

TEST_P(RootlessPodman, RunAndStopLeaveRootsContainerOfTheSameName) {
  // Created but not started: it takes up the name in root's storage and runs nothing that could
  // answer in place of the account's container.
  RunOutcome made = engineAsRoot({"create", "--name", ourContainer, "--entrypoint",
                                  "/usr/local/bin/entrypoint.sh", image(), "made-by-root"});
  ASSERT_EQ(made.exitCode, 0) << describe(made);
  std::string rootsContainer = containerIdAsRoot(ourContainer);
  // With an empty ID the comparisons below could pass although root had no container at all.
  ASSERT_NE(rootsContainer, "");

  RunOutcome run = tool({"run", "--profile", testAccountProfile, "--package", "aws-top-10"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  // containerId asks podman as the account here and containerIdAsRoot asks it as root, so two
  // different IDs prove two containers under one name.
  std::string accountsContainer = containerId(ourContainer);
  EXPECT_NE(accountsContainer, "") << describe(run);
  EXPECT_NE(accountsContainer, rootsContainer) << describe(run);
  EXPECT_EQ(containerIdAsRoot(ourContainer), rootsContainer) << "root's container after run\n"
                                                             << describe(run);

  RunOutcome stop = tool({"stop"});

  EXPECT_EQ(stop.exitCode, 0) << describe(stop);
  EXPECT_EQ(containerId(ourContainer), "") << describe(stop);
  EXPECT_EQ(containerIdAsRoot(ourContainer), rootsContainer) << "root's container after stop\n"
                                                             << describe(stop);
  // The ID alone would not show that the container had been started or stopped in between; an
  // untouched one still reports created.
  RunOutcome state = engineAsRoot(
      {"inspect", "--type", "container", "--format", "{{.State.Status}}", ourContainer});
  EXPECT_EQ(state.out, "created\n") << describe(state);
}

// Docker is left out because its daemon holds one set of containers for all its users, so a second
// container of that name cannot exist there.
INSTANTIATE_TEST_SUITE_P(TestAccount, RootlessPodman, ::testing::Values(EngineCase{"podman", true}),
                         engineCaseName);

}  // namespace
