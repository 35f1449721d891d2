#include "assessment/user_home.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t unlistedUid = 4242;

// Runs the look-up in a child process whose mount namespace shows `passwd` as
// /etc/passwd, so entries of any shape can be tried without touching the
// machine's user database. Empty optional: no private mount namespace here.
std::optional<assessment::HomeLookup> lookupWithPasswd(const std::string& passwd, uid_t uid) {
  TempDir dir;
  writeFile(dir / "passwd", passwd);
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((dir / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
      _exit(2);
    assessment::HomeLookup result = assessment::lookupHomeDirectory(uid);
    std::string message = result.homeDir + '\0' + result.failure;
    ssize_t ignored = ::write(fds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  size_t split = message.find('\0');
  return assessment::HomeLookup{message.substr(0, split), message.substr(split + 1)};
}

std::string entryWithHome(uid_t uid, const std::string& home) {
  return "root:x:0:0:root:/root:/bin/bash\nqrtest:x:" + std::to_string(uid) + ":" + std::to_string(uid) +
         ":Test:" + home + ":/bin/sh\n";
}

TEST(UserHome, FindsTheHomeDirectoryOfTheRunningUser) {
  passwd* expected = ::getpwuid(::getuid());
  ASSERT_NE(expected, nullptr);
  assessment::HomeLookup lookup = assessment::lookupHomeDirectory(::getuid());
  EXPECT_EQ(lookup.failure, "");
  EXPECT_EQ(lookup.homeDir, expected->pw_dir);
}

TEST(UserHome, NamesAUserIdWithoutAnEntry) {
  ASSERT_EQ(::getpwuid(unlistedUid), nullptr) << "the machine lists uid " << unlistedUid;
  assessment::HomeLookup lookup = assessment::lookupHomeDirectory(unlistedUid);
  EXPECT_EQ(lookup.homeDir, "");
  EXPECT_EQ(lookup.failure, "user: unknown userid 4242");
}

struct HomeCase {
  const char* name;
  std::string home;
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class UserHomeEntries : public ::testing::TestWithParam<HomeCase> {};

// The home directory comes back unchanged, also when the entry only fits a
// buffer grown several times over.
TEST_P(UserHomeEntries, ReturnsTheHomeFieldUnchanged) {
  std::optional<assessment::HomeLookup> lookup = lookupWithPasswd(entryWithHome(unlistedUid, GetParam().home), unlistedUid);
  if (!lookup) GTEST_SKIP() << "no private mount namespace for a test user database";
  EXPECT_EQ(lookup->failure, "");
  EXPECT_EQ(lookup->homeDir, GetParam().home);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, UserHomeEntries,
    ::testing::Values(HomeCase{"WithBlanks", "/home/my user/work dir"}, HomeCase{"WithTrailingSlash", "/srv/u/"},
                      HomeCase{"NeedingALargerBuffer", "/h/" + std::string(20000, 'x')},
                      HomeCase{"FillingNearlyTheLargestBuffer", "/h/" + std::string(1000000, 'y')}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

TEST(UserHome, GivesUpWhenTheEntryOutgrowsTheLargestBuffer) {
  std::optional<assessment::HomeLookup> lookup =
      lookupWithPasswd(entryWithHome(unlistedUid, "/h/" + std::string(1048576, 'z')), unlistedUid);
  if (!lookup) GTEST_SKIP() << "no private mount namespace for a test user database";
  EXPECT_EQ(lookup->homeDir, "");
  EXPECT_EQ(lookup->failure, "user: lookup userid 4242: internal buffer exceeds 1048576 bytes");
}

}  // namespace
