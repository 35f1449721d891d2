// A user id that the user database does not know: the run stops at the
// user look-up with the exact status line, before anything is started.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace standin;

uid_t unknownUserId() {
  uid_t uid = 4242;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

TEST(UserDatabase, UnknownUserIdEndsTheRunBeforeTheStartCommand) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user id needs root";
  const std::string uid = std::to_string(unknownUserId());
  StandInEngine engine;
  // The stand-in runs as that user too and records its calls in the scratch
  // directory; HOME stays set to a real home, which must not be consulted.
  for (const std::string& dir :
       {engine.dir().path(), engine.binDir(), engine.workDir(), engine.statePath("")})
    ::chmod(dir.c_str(), 0777);
  for (const char* file : {"calls", "containers"}) ::chmod(engine.statePath(file).c_str(), 0666);
  RunOptions options = engine.options();
  options.env["HOME"] = "/root";

  RunOutcome r =
      runProgram({"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                  toolPath(), "run", "--profile", "dev", "--package", "aws-top-10"},
                 options);
  EXPECT_EQ(stripStatusPrefixes(r.err),
            "Stopping and Deleting quorvel-insights\nuser: unknown userid " + uid + "\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(engine.calls(), std::vector<EngineCall>{listing}) << "no start command";
  EXPECT_TRUE(onlySpinnerFrames(r.out)) << r.out;
}

}  // namespace
