// The shipped binary finds the user's home directory through every source of
// the name-service configuration, not only the password file. It is fully
// static and must not load the system's name-service modules itself (the
// systemd module crashes in such a binary); the system's getent loads them in
// its own process. Here the user exists only as a systemd user record, in a
// private mount namespace, so the machine's user database is untouched.
#include "stand_in_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unlisted in the password file; known only to the systemd module, and only
// inside the test's namespace.
constexpr uid_t recordUid = 2000123;
const std::string recordHome = "/srv/name service/home";

// Inside the namespace: /run becomes a private tmpfs holding the user record
// (when asked for), the name-service configuration lists files then systemd,
// and the tool runs the whole run workflow under the record's user id. Exit
// status 77 when the namespace cannot be set up or the system's systemd
// module does not find the record.
const std::string namespaceScript = R"SH(
set -e
toolPath=$PATH
PATH=/usr/sbin:/usr/bin:/sbin:/bin
dir=$1 uid=$2 withRecord=$3
shift 3
mount -t tmpfs tmpfs /run
mkdir /run/userdb
printf 'passwd: files systemd\ngroup: files systemd\n' > "$dir/nsswitch.conf"
mount --bind "$dir/nsswitch.conf" /etc/nsswitch.conf
cp "$dir/record.user" /run/userdb/qr-name-service.user
ln -s qr-name-service.user "/run/userdb/$uid.user"
getent passwd "$uid" > /dev/null || exit 77
[ "$withRecord" = yes ] || rm /run/userdb/*
PATH=$toolPath exec /usr/bin/setpriv --ruid="$uid" -- "$@"
)SH";

struct LookupCase {
  const char* label;
  bool withRecord;
  int exitCode;
  bool startsTheContainer;    // the start command runs, with the record's home in its mount
  std::string errorFragment;  // must appear on standard error
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

class ShippedBinaryLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ShippedBinaryLookup, HomeComesFromTheSystemdUserRecord) {
  if (::geteuid() != 0 || !fileExists("/usr/bin/unshare") || !fileExists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root, unshare and setpriv";
  ASSERT_EQ(::getpwuid(recordUid), nullptr) << "uid " << recordUid << " is listed on this machine";

  standin::StandInEngine engine;
  const TempDir& dir = engine.dir();
  writeFile(dir / "record.user",
            "{\"userName\":\"qr-name-service\",\"uid\":" + std::to_string(recordUid) +
                ",\"gid\":" + std::to_string(recordUid) + ",\"homeDirectory\":\"" + recordHome +
                "\",\"disposition\":\"regular\"}\n");

  RunOutcome outcome =
      runProgram({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", namespaceScript, "sh", dir.path(),
                  std::to_string(recordUid), GetParam().withRecord ? "yes" : "no", toolPath(),
                  "run", "--profile", "dev", "--package", "aws-top-10"},
                 engine.options());
  if (outcome.exitCode == 77)
    GTEST_SKIP() << "no private namespace or no systemd name-service module here";

  EXPECT_EQ(outcome.exitCode, GetParam().exitCode) << outcome.err;
  EXPECT_NE(outcome.err.find(GetParam().errorFragment), std::string::npos) << outcome.err;
  std::vector<standin::EngineCall> starts;
  for (const standin::EngineCall& call : engine.calls())
    if (!call.empty() && call[0] == "run") starts.push_back(call);
  if (GetParam().startsTheContainer) {
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], standin::start(recordHome, {"dev"}));
  } else {
    EXPECT_TRUE(starts.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Records, ShippedBinaryLookup,
                         ::testing::Values(LookupCase{"record present", true, 0, true,
                                                      "Downloading image and run new container"},
                                           LookupCase{"record absent", false, 1, false,
                                                      "user: unknown userid 2000123"}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                           return info.param.withRecord ? "Present" : "Absent";
                         });

}  // namespace
