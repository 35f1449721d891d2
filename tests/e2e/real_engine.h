#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Support for the tests that drive the built tool against real podman and
// docker, the local registry and the test assessment image that
// scripts/prepare-engines sets up.

inline constexpr const char* ourContainer = "quorvel-insights";
// Containers whose names contain ours, started by the tests beside it.
inline const std::vector<std::string> neighbourContainers{"quorvel-insights-keep",
                                                          "old-quorvel-insights"};

// The ordinary account that scripts/prepare-engines makes, and the profile its
// ~/.aws/config names.
inline constexpr const char* testAccountName = "quorvel-e2e";
inline constexpr const char* testAccountProfile = "e2e-user";

// One engine, and who runs the tool: root, or the test account. The account
// runs podman rootless, and docker as a member of the docker group (which it
// is given for that run only; the account itself is not in the group, as a
// podman user on a shared machine would not be).
struct EngineCase {
  std::string engine;
  bool asTestAccount = false;
};
void PrintTo(const EngineCase& engineCase, std::ostream* os);

// The engines every root scenario runs with.
std::vector<std::string> realEngineNames();
std::vector<EngineCase> engineCasesAsRoot();
// Rootless podman and docker as a docker-group member, both as the account.
std::vector<EngineCase> engineCasesAsTestAccount();

// An HTTP/1.0 GET on `address` (127.0.0.1 unless given); `answered` is false
// when nothing accepted the connection or no reply came.
struct HttpReply {
  bool answered = false;
  std::string statusLine;
  std::string body;
  std::string error;
};
HttpReply httpGet(int port, const std::string& target, const std::vector<std::string>& headers = {},
                  const std::string& address = "127.0.0.1");

// 0 when a TCP connection to address:port is accepted, else the errno of the
// attempt (ECONNREFUSED when nothing listens there).
int connectError(const std::string& address, int port);

// The report the test image's stand-in steampipe writes for one check run.
std::string expectedReport(const std::string& package, const std::string& profile,
                           const std::string& role);

// Exit status and both streams, for failure messages.
std::string describe(const RunOutcome& outcome);

// Checks that every line of `err` is a status line and returns the messages.
std::string statusMessages(const std::string& err);

// One real engine for one test: serialises the test with every other
// end-to-end test on the machine, fails when the engine, the registry, the
// test account or the build is not fit for the test, and removes the
// containers the test may have made on entry and on exit (also when the test
// failed).
//
// As root, the tool runs in a mount namespace of its own, in which
// /etc/passwd gives root a home directory of the test's choosing: the tool
// takes it from the user database, and the tests must not touch the
// machine's own ~/.aws. The namespace shares /run/netns with the host, so
// that podman's network namespaces stay reachable by later engine commands.
//
// As the test account, the tool runs with the account's own home and the
// environment of a login, in a work directory of the account's.
class RealEngineTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& engineName() const { return GetParam().engine; }
  bool asTestAccount() const { return GetParam().asTestAccount; }
  // The profile that the home directory of the tool's user names.
  std::string profile() const { return asTestAccount() ? testAccountProfile : "e2e-dev"; }
  // The user and group that files the tool writes must belong to.
  uid_t toolUid() const { return asTestAccount() ? account_.uid : 0; }
  gid_t toolGid() const { return asTestAccount() ? account_.gid : 0; }

  // Makes `home` (created with an ~/.aws/config naming the profiles e2e-dev
  // and blank) root's home directory for the tool.
  void useHomeDirectory(const std::string& home);
  const std::string& homeDirectory() const { return home_; }
  // A path in the test's own temporary directory, removed after the test.
  std::string scratchPath(const std::string& name) const { return *scratch_ / name; }

  // Runs the tool with the engine under test as the only one on the PATH, in
  // workDir(). When the test fails, every run's words, standard output and
  // standard error are printed, set-up runs included.
  RunOutcome tool(const std::vector<std::string>& args, double timeoutSeconds = 120);
  const std::string& workDir() const { return workDir_; }
  // Makes workDir() unwritable for the tool's user: for root a read-only
  // mount in the tool's mount namespace; for the account a folder of root's,
  // since rootless podman writes through its user namespace even into a 0555
  // folder of the user's own.
  void makeWorkDirUnwritable();
  // Checks that workDir() holds the report of `package` with `content`,
  // belonging to the tool's user; `run` is shown on failure.
  void expectReport(const std::string& package, const std::string& content, const RunOutcome& run);

  // An IPv4 address of this machine outside the loopback range, as a computer
  // on the network would reach it: on an interface the test makes for it and
  // removes after the test. A connection to it is known to reach listeners on
  // all addresses, so a refusal means that nothing listens on that address.
  std::string nonLoopbackAddress();

  // Checks that the dashboard of `package` answers on 127.0.0.1 and 0.0.0.0
  // (where the tool announces it), port 9193 too, and that both are refused
  // on nonLoopbackAddress(). `run` is the tool run that started the
  // container, shown on failure.
  void expectPortsOnLoopbackOnly(const std::string& package, const RunOutcome& run);

  // Runs the engine under test directly, as the user whose containers the
  // tool sees: the account for rootless podman, else root.
  RunOutcome engine(const std::vector<std::string>& args, double timeoutSeconds = 120);
  RunOutcome engineAsRoot(const std::vector<std::string>& args, double timeoutSeconds = 120);
  // The full id of the named container, or "" when there is none.
  std::string containerId(const std::string& name);
  std::string containerIdAsRoot(const std::string& name);
  bool isRunning(const std::string& name);
  // What the test image's entrypoint recorded about its arguments and /tmp/aws.
  std::string entrypointRecord();

  // The status lines of a successful `run`, and of a successful `package`.
  std::string runLines(const std::string& package);
  std::string packageLines(const std::string& package);
  std::string reportPath(const std::string& package) const {
    return workDir_ + "/" + package + ".csv";
  }

  static std::string image();

 private:
  // The account's ids and home; false when it does not exist.
  bool lookUpTestAccount();
  void prepareAccountWorkDir();
  // setpriv and env words that start `program` as the account, with the
  // environment of a login plus `env`.
  std::vector<std::string> asAccount(const std::vector<std::string>& env,
                                     const std::string& program) const;
  // Runs the tool for tool(), which records the run.
  RunOutcome startTool(const std::vector<std::string>& args, double timeoutSeconds);
  RunOutcome runEngine(bool asAccount, const std::string& engine,
                       const std::vector<std::string>& args, double timeoutSeconds);
  void removeTestContainers(const std::string& engine, bool asAccount);
  void removeTestInterface();

  struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string groups;  // for setpriv --groups
    std::string home;
  };

  std::unique_ptr<TempDir> scratch_;
  Account account_;
  bool accountExists_ = false;
  bool readOnlyWorkDir_ = false;
  std::string toolCopy_;
  std::string workDir_;
  std::string home_;
  std::string passwdCopy_;
  std::string enginePathDir_;
  int machineLock_ = -1;
  std::vector<std::pair<std::string, RunOutcome>> toolRuns_;  // the words, and how the run went
  bool madeInterface_ = false;
};

std::string engineCaseName(const ::testing::TestParamInfo<EngineCase>& info);
