// A user id that the user database does not know: the run stops at the
// user look-up with the exact status line, before anything is started.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uid_t unknownUserId() {
  uid_t uid = 4242;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

TEST(UserDatabase, UnknownUserIdEndsTheRunBeforeTheStartCommand) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user id needs root";
  const std::string uid = std::to_string(unknownUserId());
  StandInEngine engine(EngineScenario{});
  // The stand-in runs as that user too and records its calls in the scratch
  // directory; HOME stays set to a real home, which must not be consulted.
  for (const std::string& dir : {engine.dir().path(), engine.dir() / "bin", engine.workDir()})
    ::chmod(dir.c_str(), 0777);
  RunOptions options = engine.options();
  options.env["HOME"] = "/root";

  RunOutcome r = runProgram({"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", toolPath(),
                             "run", "--profile", "dev", "--package", "aws-top-10"},
                            options);
  EXPECT_EQ(stripStatusPrefixes(r.err), "Stopping and Deleting quorvel-insights\nuser: unknown userid " + uid + "\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(engine.calls(), "ps\n-a\n-q\n--filter\nname=^quorvel-insights$\n--\n") << "no start command";
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"((\r[|/\\-] Please wait\.\.\.)*)"))) << r.out;
}

}  // namespace
