/*
 * Tests the look-up of a user's home directory by uid, including the exact wording of its
 * failures. One group shows whole password files to lookupHomeDirectory in a child process, once
 * through getent and once with getent covered, and expects the same result from both. A second
 * group gives homeFromGetent a shell script in place of getent, to pin how output, exit status and
 * signals turn into a result. The remaining tests use the machine's own user database, or paths
 * that cannot be started or read.
 */
#include "assessment/user_home.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace assessment;

// The expected failure texts and the getent scripts spell this number out as 4242, so they have to
// change together with it.
constexpr uid_t unlistedUid = 4242;
// 1048576 is 1024 * 1024. The same text is expected for one password entry that is too long and
// for getent output one byte over the limit.
const std::string tooLarge = "user: lookup userid 4242: internal buffer exceeds 1048576 bytes";

// Where the look-up finds the test's password file: through the system's
// getent, or read directly because the system has no getent.
enum class Source { Getent, PasswordFile };
// Becomes the first part of a generated test name as well, so it must keep to characters that
// gtest accepts there: no blanks or hyphens.
const char* sourceName(Source source) {
  return source == Source::Getent ? "Getent" : "PasswordFile";
}
void PrintTo(Source source, std::ostream* os) { *os << sourceName(source); }

// Runs lookupHomeDirectory in a child process whose mount namespace shows
// `passwd` as /etc/passwd, so entries of any shape can be tried without
// touching the machine's user database. For Source::PasswordFile, /dev/null
// covers getent, which then is no program file. Empty optional: no private
// mount namespace here.
std::optional<HomeLookup> lookupWithPasswd(Source source, const std::string& passwd, uid_t uid) {
  TempDir dir;
  writeFile(dir / "passwd", passwd);
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The root is made private before anything is bound. With shared propagation, the bind mounts
    // would also appear outside this namespace and cover the machine's real /etc/passwd. These
    // calls need mount rights; without them the child leaves with status 2, which the caller turns
    // into a skipped test.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((dir / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
      _exit(2);
    // A bind mount needs an existing target, so a path without getent is passed over instead of
    // counting as a failed mount.
    if (source == Source::PasswordFile)
      for (const char* getent : {"/usr/bin/getent", "/bin/getent"})
        if (fileExists(getent) && ::mount("/dev/null", getent, nullptr, MS_BIND, nullptr) != 0)
          _exit(2);
    HomeLookup result = lookupHomeDirectory(uid);
    // The NUL keeps the two fields apart in one stream, as neither a path nor a message contains
    // one. For a home of /home/q and no failure, the child sends "/home/q" and a NUL, and the
    // parent splits that into "/home/q" and "".
    std::string message = result.homeDir + '\0' + result.failure;
    ssize_t ignored = ::write(fds[1], message.data(), message.size());
    (void)ignored;
    // _exit runs no destructors or exit handlers, so the child neither cleans up `dir`, which
    // belongs to the parent, nor flushes stdio buffers that fork copied.
    _exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[65536];
  // Drains the pipe before waiting for the child. A reply can hold a million bytes, more than a
  // pipe takes by default, so waiting first would leave both processes blocked. The loop ends only
  // because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  size_t split = message.find('\0');
  return HomeLookup{message.substr(0, split), message.substr(split + 1)};
}

// The uid also serves as the group id, and the home is the sixth of seven fields: 4242 and /home/q
// give "qrtest:x:4242:4242:Test:/home/q:/bin/sh".
std::string entry(uid_t uid, const std::string& home) {
  return "qrtest:x:" + std::to_string(uid) + ":" + std::to_string(uid) + ":Test:" + home +
         ":/bin/sh\n";
}
const std::string rootEntry = "root:x:0:0:root:/root:/bin/bash\n";

// Takes getpwuid as the reference and needs no mount rights, so it still runs where the password
// file cases are skipped.
TEST(UserHome, FindsTheHomeDirectoryOfTheRunningUser) {
  passwd* expected = ::getpwuid(::getuid());
  ASSERT_NE(expected, nullptr);
  HomeLookup lookup = lookupHomeDirectory(::getuid());
  EXPECT_EQ(lookup.failure, "");
  EXPECT_EQ(lookup.homeDir, expected->pw_dir);
}

TEST(UserHome, NamesAUserIdWithoutAnEntry) {
  ASSERT_EQ(::getpwuid(unlistedUid), nullptr) << "the machine lists uid " << unlistedUid;
  HomeLookup lookup = lookupHomeDirectory(unlistedUid);
  EXPECT_EQ(lookup.homeDir, "");
  EXPECT_EQ(lookup.failure, "user: unknown userid 4242");
}

// A password file and what the look-up of uid 4242 gives for it, the same
// through getent and read directly.
struct PasswdCase {
  const char* label;
  std::string passwd;
  std::string home;
  std::string failure;
};
void PrintTo(const PasswdCase& c, std::ostream* os) { *os << c.label; }

std::vector<PasswdCase> passwdCases() {
  // None of these lines may count as an entry for 4242: an empty line, a comment, a line starting
  // with "+", one with three fields and one whose uid is 42a2. They are used ahead of a valid
  // entry, which must still be found, and without one, where the uid must be reported as unknown.
  const std::string malformed =
      "\n# local "
      "accounts\n+nis:x:4242:4242::/nis:/bin/sh\nqrtest:x:4242\nqrtest:x:42a2:1::/bad:/bin/sh\n";
  // The long cases show that the limit concerns the wanted entry alone. A home of 1000003
  // characters is returned whole and one of 1048579 fails, while a line of over 2100000 characters
  // for uid 4241 is passed over and the entry after it is found.
  return {
      {"home with blanks", rootEntry + entry(4242, "/home/my user/work dir"),
       "/home/my user/work dir", ""},
      {"trailing slash", rootEntry + entry(4242, "/srv/u/"), "/srv/u/", ""},
      {"entry needing a grown buffer", rootEntry + entry(4242, "/h/" + std::string(20000, 'x')),
       "/h/" + std::string(20000, 'x'), ""},
      {"entry nearly at the limit", rootEntry + entry(4242, "/h/" + std::string(1000000, 'y')),
       "/h/" + std::string(1000000, 'y'), ""},
      {"entry beyond the limit", rootEntry + entry(4242, "/h/" + std::string(1048576, 'z')), "",
       tooLarge},
      {"malformed lines before the entry", rootEntry + malformed + entry(4242, "/home/q"),
       "/home/q", ""},
      {"long line of another user before the entry",
       entry(4241, "/h/" + std::string(2100000, 'w')) + entry(4242, "/home/q"), "/home/q", ""},
      {"first of two entries", entry(4242, "/home/first") + entry(4242, "/home/second"),
       "/home/first", ""},
      {"last line without a line break", rootEntry + "qrtest:x:4242:4242::/home/q:/bin/sh",
       "/home/q", ""},
      {"no entry for the user id", rootEntry + entry(4241, "/home/other") + malformed, "",
       "user: unknown userid 4242"},
  };
}

using SourcedCase = std::tuple<Source, PasswdCase>;

class UserHomeEntries : public ::testing::TestWithParam<SourcedCase> {};

TEST_P(UserHomeEntries, GiveTheHomeFieldOrTheFailure) {
  const auto& [source, c] = GetParam();
  std::optional<HomeLookup> lookup = lookupWithPasswd(source, c.passwd, unlistedUid);
  if (!lookup) GTEST_SKIP() << "no private mount namespace for a test user database";
  EXPECT_EQ(lookup->failure, c.failure);
  // Sizes are compared first and the text only through a boolean with an excerpt, so that a
  // mismatch does not print a million characters.
  EXPECT_EQ(lookup->homeDir.size(), c.home.size());
  EXPECT_TRUE(lookup->homeDir == c.home) << lookup->homeDir.substr(0, 200);
}

// Ten password files under two sources make twenty tests. The source goes into the name because
// each label occurs twice and gtest demands unique names.
INSTANTIATE_TEST_SUITE_P(Passwd, UserHomeEntries,
                         ::testing::Combine(::testing::Values(Source::Getent, Source::PasswordFile),
                                            ::testing::ValuesIn(passwdCases())),
                         [](const ::testing::TestParamInfo<SourcedCase>& info) {
                           return std::string(sourceName(std::get<0>(info.param))) + "_" +
                                  caseName(std::get<1>(info.param).label);
                         });

// A stand-in getent: records its words and answers as told.
struct GetentCase {
  const char* label;
  std::string script;  // the stand-in's body after recording its words
  std::string home;
  std::string failure;  // "%s" stands for the stand-in's path
};
void PrintTo(const GetentCase& c, std::ostream* os) { *os << c.label; }

class StandInGetent : public ::testing::TestWithParam<GetentCase> {};

TEST_P(StandInGetent, AnswerDecidesTheLookup) {
  TempDir dir;
  std::string getent = dir / "getent";
  // $0 is the path the script was started by, so "words" lands in this test's own directory. With
  // one argument per line, the expected "passwd\n4242\n" proves that exactly two arguments were
  // passed.
  writeExecutable(getent, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/words\"\n" +
                              GetParam().script);
  HomeLookup lookup = homeFromGetent(getent, unlistedUid);
  std::string failure = GetParam().failure;
  // The temporary path is known only at run time, so the table holds a placeholder that is filled
  // in here.
  if (size_t at = failure.find("%s"); at != std::string::npos) failure.replace(at, 2, getent);
  EXPECT_EQ(lookup.failure, failure);
  EXPECT_EQ(lookup.homeDir, GetParam().home);
  EXPECT_EQ(readFile(dir / "words"), "passwd\n4242\n");
}

// Exit status 2 means that the key was not found and gives the plain "unknown userid" text; status
// 1 is reported with the first line of standard error, without "more". Complaints on standard
// error do not matter when a valid entry follows. Output beyond the limit outranks a failing
// status: 2000000 bytes and exit 1 still give the size message.
INSTANTIATE_TEST_SUITE_P(
    Answers, StandInGetent,
    ::testing::Values(
        GetentCase{"entry", "echo 'q:x:4242:1:Q:/home/q r:/bin/sh'", "/home/q r", ""},
        GetentCase{"complaint before the entry",
                   "echo 'module: cannot reach the server' >&2\n"
                   "echo 'q:x:4242:1::/home/q:/bin/sh'",
                   "/home/q", ""},
        GetentCase{"not found", "exit 2", "", "user: unknown userid 4242"},
        GetentCase{
            "other failure with a message",
            "echo 'Unknown database: passwd' >&2\necho more >&2\nexit 1", "",
            "user: lookup userid 4242: %s passwd 4242: exit status 1: Unknown database: passwd"},
        GetentCase{"ended by a signal", "kill -TERM $$", "",
                   "user: lookup userid 4242: %s passwd 4242: signal: terminated"},
        GetentCase{
            "entry of another user", "echo 'q:x:4241:1::/home/q:/bin/sh'", "",
            "user: lookup userid 4242: %s passwd 4242: no entry for the user id in its output"},
        GetentCase{
            "malformed entry", "echo 'q:x:4242'", "",
            "user: lookup userid 4242: %s passwd 4242: no entry for the user id in its output"},
        GetentCase{"output beyond the limit", "head -c 1048577 /dev/zero | tr '\\0' x\nexit 0", "",
                   tooLarge},
        GetentCase{"failure with output beyond the limit",
                   "head -c 2000000 /dev/zero | tr '\\0' x\nexit 1", "", tooLarge}),
    byLabel);

// The script would give a valid answer, but mode 0644 has no execute bit, so the start itself
// fails.
TEST(StandInGetentStart, NamesTheReasonAGetentDoesNotStart) {
  TempDir dir;
  writeFile(dir / "getent", "#!/bin/sh\necho 'q:x:4242:1::/home/q:/bin/sh'\n", 0644);
  HomeLookup lookup = homeFromGetent(dir / "getent", unlistedUid);
  EXPECT_EQ(lookup.failure,
            "user: lookup userid 4242: start " + dir / "getent" + ": Permission denied");
}

// Two stages fail separately: a missing path cannot be opened, whereas a directory opens for
// reading and fails at the first read.
TEST(PasswordFile, NamesTheReasonItCannotBeRead) {
  TempDir dir;
  EXPECT_EQ(homeFromPasswordFile(dir / "passwd", unlistedUid).failure,
            "user: lookup userid 4242: open " + dir / "passwd" + ": No such file or directory");
  EXPECT_EQ(homeFromPasswordFile(dir.path(), unlistedUid).failure,
            "user: lookup userid 4242: read " + dir.path() + ": Is a directory");
}

}  // namespace
