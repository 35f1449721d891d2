/*
 * Drives the built tool and the real podman and docker for the end-to-end tests. SetUp takes a
 * machine-wide lock, checks the engine, registry and image, clears leftover containers and builds
 * a scratch tree. tool() then runs the program as root or as the test account, while engine() and
 * engineAsRoot() inspect what it left behind. Who asks matters: rootless podman keeps containers
 * per user, docker has one daemon for all. TearDown prints the recorded runs on failure, removes
 * containers and the test interface, and gives up the lock last.
 */
#include "real_engine.h"

#include "build_config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

// SetUp's manifest request repeats the port as a plain number, so the two must change together.
constexpr const char* localRegistry = "127.0.0.1:5000";
constexpr const char* prepareHint =
    " (scripts/prepare-engines sets the engines, the registry and the image up)";
// Held by the test running now; tests started by other runs of the suite on
// this machine wait for it, since all of them need the one container name
// and the ports 9193 and 9194.
constexpr const char* machineLockPath = "/tmp/quorvel-riderize-e2e.lock";
// Enough for engines' own tools (podman needs iptables from sbin).
constexpr const char* engineToolsPath = "/usr/sbin:/usr/bin:/sbin:/bin";
// A port-less bridge holds the outside address (this kernel has no dummy
// interfaces). The address comes from a documentation range that no network
// here uses, and it never leaves the machine.
constexpr const char* testInterface = "qr-e2e0";
constexpr const char* testInterfaceAddress = "198.51.100.94";

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The engine program a user of this machine gets for `name`.
std::string engineBinary(const std::string& name) {
  // The first match wins, so a program in /usr/local/bin hides one of the same name in /usr/bin.
  // An empty result means it is in neither.
  for (const char* dir : {"/usr/local/bin/", "/usr/bin/"})
    if (isExecutable(dir + name)) return dir + name;
  return {};
}

// Rootless podman looks these up through the PATH.
const std::vector<std::string> rootlessHelpers{"slirp4netns", "newuidmap", "newgidmap"};

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The fifth field of a mountinfo line is the mount point, and a shared mount carries a further
// field such as shared:5. Without a line for /run/netns the answer is false, since the directory
// is then no mount of its own.
bool netnsDirIsShared() {
  std::istringstream mounts(readFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    if (mountPoint == "/run/netns") return line.find(" shared:") != std::string::npos;
  }
  return false;
}

}  // namespace

std::string describe(const RunOutcome& outcome) {
  std::ostringstream text;
  text << "exit " << outcome.exitCode;
  if (outcome.termSignal != 0) text << " (signal " << outcome.termSignal << ")";
  text << "\n--- stdout ---\n" << outcome.out << "\n--- stderr ---\n" << outcome.err;
  return text.str();
}

std::vector<std::string> realEngineNames() { return {"podman", "docker"}; }

std::vector<EngineCase> engineCasesAsRoot() { return {{"podman", false}, {"docker", false}}; }

std::vector<EngineCase> engineCasesAsTestAccount() { return {{"podman", true}, {"docker", true}}; }

// GoogleTest builds test names from this, so the results must be unique within a suite and free of
// spaces and dashes. {"podman", true} gives rootless_podman and {"docker", true} gives
// docker_group_member.
std::string engineCaseName(const ::testing::TestParamInfo<EngineCase>& info) {
  if (!info.param.asTestAccount) return info.param.engine;
  return info.param.engine == "podman" ? "rootless_podman" : info.param.engine + "_group_member";
}

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(const EngineCase& engineCase, std::ostream* os) {
  *os << engineCase.engine
      << (engineCase.asTestAccount ? std::string(" as ") + testAccountName : " as root");
}

namespace {

// A connected TCP socket with 10-second send and receive limits, or -1 with
// errno set.
int connectTo(const std::string& address, int port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
    // inet_pton returns 0 for malformed text without setting errno, so it is set here for callers
    // that report it.
    errno = EINVAL;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connecting because on Linux the send limit also bounds connect; a silent peer then
  // costs ten seconds instead of hanging the test.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    // close may overwrite errno, and the reason connect failed is what the callers need.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

// Returns 0 when the connection is accepted, otherwise the errno value, so that a test can tell a
// refusal from a timeout.
int connectError(const std::string& address, int port) {
  int fd = connectTo(address, port);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

HttpReply httpGet(int port, const std::string& target, const std::vector<std::string>& headers,
                  const std::string& address) {
  HttpReply reply;
  int fd = connectTo(address, port);
  if (fd < 0) {
    reply.error = "connect to " + address + ": " + std::strerror(errno);
    return reply;
  }
  // HTTP/1.0 without keep-alive makes the server close the connection after its reply, which lets
  // the loop below read to the end of the stream without parsing a length.
  std::string request =
      "GET " + target + " HTTP/1.0\r\nHost: " + address + ":" + std::to_string(port) + "\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  request += "\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  // Ends when the peer closes, on an error or after ten seconds of silence. What has arrived by
  // then is judged below.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    response.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // The blank line ends the headers. A port that accepts the connection but never sends it counts
  // as not answered, and the text received goes into the error.
  size_t headerEnd = response.find("\r\n\r\n");
  if (headerEnd == std::string::npos) {
    reply.error = "no HTTP reply: \"" + response + "\"";
    return reply;
  }
  reply.answered = true;
  // For example "HTTP/1.0 200 OK"; callers look for " 200 " with both spaces, so that the digits
  // match as a whole word.
  reply.statusLine = response.substr(0, response.find("\r\n"));
  reply.body = response.substr(headerEnd + 4);
  return reply;
}

// An empty role leaves an empty column: aws-top-10 with e2e-dev gives the row
// aws-top-10,e2e-dev,,readable,yes,alarm.
std::string expectedReport(const std::string& package, const std::string& profile,
                           const std::string& role) {
  return "package,profile,role,aws_config,aws_profile_found,status\n" + package + "," + profile +
         "," + role + ",readable,yes,alarm\n";
}

// Checks the prefix of each line before stripping, so that a line without one fails the test here.
// The failure is not fatal, and the stripped text is still returned for comparison.
std::string statusMessages(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(hasStatusPrefix(line)) << "not a status line: \"" << line << "\"";
  return stripStatusPrefixes(err);
}

std::string RealEngineTest::image() { return buildAssessmentImage; }

void RealEngineTest::SetUp() {
  // Close-on-exec matters for the lock: flock belongs to the open file, so an engine process that
  // inherited the descriptor and outlived the test would keep the lock held.
  machineLock_ = ::open(machineLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(machineLock_, 0) << "cannot open " << machineLockPath;
  // Blocks until the holder closes its descriptor. The kernel also does that when a process dies,
  // so a crashed run leaves no stale lock.
  ASSERT_EQ(::flock(machineLock_, LOCK_EX), 0);

  // A failed assertion leaves SetUp at once. GoogleTest then skips the test body but still calls
  // TearDown, which must therefore cope with a half-finished setup.
  ASSERT_EQ(::geteuid(), 0u) << "the end-to-end tests drive the engines as root";
  std::string binary = engineBinary(engineName());
  ASSERT_FALSE(binary.empty()) << engineName() << " is not installed" << prepareHint;
  accountExists_ = lookUpTestAccount();
  if (asTestAccount()) {
    ASSERT_TRUE(accountExists_) << "there is no user " << testAccountName << prepareHint;
    struct stat runtimeDir {};
    std::string runtimePath = "/run/user/" + std::to_string(account_.uid);
    // The mask drops the file type bits, leaving permissions and special bits, which must be
    // exactly 0700.
    ASSERT_TRUE(::stat(runtimePath.c_str(), &runtimeDir) == 0 &&
                runtimeDir.st_uid == account_.uid && (runtimeDir.st_mode & 07777) == 0700)
        << runtimePath << " is not the account's own runtime directory" << prepareHint;
    ASSERT_EQ(::access((account_.home + "/.aws/config").c_str(), F_OK), 0)
        << account_.home << "/.aws/config is missing" << prepareHint;
    // setpriv sets exactly the groups it is given, so docker's group must be added by number for
    // the account to reach the daemon. With a primary group 1001 and a docker group 999 the list
    // becomes 1001,999.
    if (engineName() == "docker") {
      const group* docker = ::getgrnam("docker");
      ASSERT_NE(docker, nullptr) << "there is no docker group" << prepareHint;
      account_.groups += "," + std::to_string(docker->gr_gid);
    }
  }

  // Without this the tool would pull an image no test prepared.
  ASSERT_EQ(image().rfind(std::string(localRegistry) + "/", 0), 0u)
      << "this build starts " << image() << "; the end-to-end tests need the test build's image in "
      << localRegistry << " (scripts/build configures it)";
  std::string repository = image().substr(std::string(localRegistry).size() + 1);
  repository = repository.substr(0, repository.rfind(':'));
  HttpReply manifest = httpGet(5000, "/v2/" + repository + "/manifests/latest",
                               {"Accept: application/vnd.oci.image.manifest.v1+json",
                                "Accept: application/vnd.docker.distribution.manifest.v2+json"});
  ASSERT_TRUE(manifest.answered && manifest.statusLine.find(" 200 ") != std::string::npos)
      << "the registry on " << localRegistry << " does not hold " << image() << ": "
      << (manifest.answered ? manifest.statusLine : manifest.error) << prepareHint;

  if (engineName() == "podman") {
    ASSERT_TRUE(netnsDirIsShared()) << "/run/netns is not a shared mount" << prepareHint;
  }

  // Finds an engine that is installed but cannot work, using the same identity as the test's later
  // engine calls.
  RunOutcome info = engine({"info"}, 60);
  ASSERT_EQ(info.exitCode, 0) << engineName() << " cannot run" << prepareHint << ":\n"
                              << describe(info);

  // A container left behind by an interrupted run, of either engine or of
  // the account's rootless podman, would hold the ports or the name.
  for (const std::string& name : realEngineNames()) removeTestContainers(name, false);
  // Only podman needs a pass as the account; docker's containers were already covered by the pass
  // as root.
  if (accountExists_) removeTestContainers("podman", true);
  // Must follow the removals: an answer now cannot come from a leftover test container, so the
  // port belongs to something else.
  HttpReply dashboard = httpGet(9194, "/");
  ASSERT_FALSE(dashboard.answered)
      << "port 9194 is taken by another program: " << dashboard.statusLine;

  scratch_ = std::make_unique<TempDir>();
  workDir_ = *scratch_ / "work";
  makeDirectory(workDir_);
  enginePathDir_ = *scratch_ / "engine-bin";
  makeDirectory(enginePathDir_);
  // The tool takes docker over podman wherever docker is on the PATH, so the
  // PATH holds the engine under test and system directories without docker.
  ASSERT_EQ(::symlink(binary.c_str(), (enginePathDir_ + "/" + engineName()).c_str()), 0);
  // Set before useHomeDirectory, which writes the file at this path.
  passwdCopy_ = *scratch_ / "passwd";
  useHomeDirectory(*scratch_ / "home/root");
  if (asTestAccount()) prepareAccountWorkDir();
}

bool RealEngineTest::lookUpTestAccount() {
  // getpwnam returns storage that later lookups may overwrite, so the fields are copied out. The
  // group list starts with the primary group alone; SetUp adds docker's where needed.
  const passwd* entry = ::getpwnam(testAccountName);
  if (entry == nullptr) return false;
  account_.uid = entry->pw_uid;
  account_.gid = entry->pw_gid;
  account_.home = entry->pw_dir;
  account_.groups = std::to_string(entry->pw_gid);
  return true;
}

// The account reaches its work directory and a copy of the tool (the build
// tree may lie under a directory it cannot enter); its PATH holds the engine
// and, for rootless podman, the helpers podman looks up there.
void RealEngineTest::prepareAccountWorkDir() {
  // Mode 0711 lets the account pass through to paths it knows without listing the directory, which
  // stays root's.
  ASSERT_EQ(::chmod(scratch_->path().c_str(), 0711), 0);
  ASSERT_EQ(::chown(workDir_.c_str(), account_.uid, account_.gid), 0) << std::strerror(errno);
  toolCopy_ = *scratch_ / "quorvel-riderize";
  std::filesystem::copy_file(toolPath(), toolCopy_);
  ASSERT_EQ(::chmod(toolCopy_.c_str(), 0755), 0);
  if (engineName() != "podman") return;
  for (const std::string& helper : rootlessHelpers) {
    std::string binary = engineBinary(helper);
    ASSERT_FALSE(binary.empty()) << helper << " is not installed" << prepareHint;
    ASSERT_EQ(::symlink(binary.c_str(), (enginePathDir_ + "/" + helper).c_str()), 0);
  }
}

// Builds a command line in layers: setpriv switches user and groups, env -i drops the inherited
// environment, and the program comes last so that callers can append its arguments. The variables
// in env must stand before the program, since env takes its first word without an equals sign as
// the command.
std::vector<std::string> RealEngineTest::asAccount(const std::vector<std::string>& env,
                                                   const std::string& program) const {
  std::vector<std::string> argv{"/usr/bin/setpriv",
                                "--reuid=" + std::to_string(account_.uid),
                                "--regid=" + std::to_string(account_.gid),
                                "--groups=" + account_.groups,
                                "--",
                                "/usr/bin/env",
                                "-i",
                                "HOME=" + account_.home,
                                std::string("USER=") + testAccountName,
                                std::string("LOGNAME=") + testAccountName,
                                "SHELL=/bin/sh",
                                "XDG_RUNTIME_DIR=/run/user/" + std::to_string(account_.uid)};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(program);
  return argv;
}

// Root is not held back by permission bits, so for root this only sets a flag and startTool mounts
// the directory read-only. For the account the directory is handed to root. Either way it affects
// tool runs started afterwards.
void RealEngineTest::makeWorkDirUnwritable() {
  if (asTestAccount())
    ASSERT_EQ(::chown(workDir_.c_str(), 0, 0), 0) << std::strerror(errno);
  else
    readOnlyWorkDir_ = true;
}

void RealEngineTest::expectReport(const std::string& package, const std::string& content,
                                  const RunOutcome& run) {
  EXPECT_EQ(readFile(reportPath(package)), content) << describe(run);
  struct stat report {};
  // Fatal so that the owner is not compared against an unfilled struct; it leaves this helper
  // only, and the calling test goes on.
  ASSERT_EQ(::stat(reportPath(package).c_str(), &report), 0) << reportPath(package) << "\n"
                                                             << describe(run);
  EXPECT_EQ(report.st_uid, toolUid()) << reportPath(package) << "\n" << describe(run);
  EXPECT_EQ(report.st_gid, toolGid()) << reportPath(package) << "\n" << describe(run);
}

void RealEngineTest::TearDown() {
  // The recorded runs are printed only for a failed test, so passing tests stay quiet.
  if (HasFailure()) {
    std::ostringstream log;
    for (const auto& [words, outcome] : toolRuns_)
      log << "\n=== quorvel-riderize" << words << "\n" << describe(outcome) << "\n";
    std::cout << "The tool's runs in this test:" << log.str() << std::flush;
  }
  if (!engineBinary(engineName()).empty()) {
    removeTestContainers(engineName(), false);
    if (asTestAccount() && accountExists_) removeTestContainers(engineName(), true);
    // removeTestContainers ignores the engine's exit codes, so the checks here are what shows that
    // the containers are gone, in the tool's view and in root's.
    EXPECT_EQ(containerId(ourContainer), "") << "the test's container is still there";
    EXPECT_EQ(containerIdAsRoot(ourContainer), "") << "root's container of our name is still there";
    for (const std::string& name : neighbourContainers) EXPECT_EQ(containerId(name), "") << name;
  }
  if (madeInterface_) removeTestInterface();
  scratch_.reset();
  // Closing releases the lock. It comes last so that the next waiting test finds the container
  // name, the ports and the interface free.
  if (machineLock_ >= 0) ::close(machineLock_);
}

// Results are ignored because a missing container is the normal case. -f also removes a running
// container, and -v takes its anonymous volumes along.
void RealEngineTest::removeTestContainers(const std::string& engineToClean, bool asAccount) {
  if (engineBinary(engineToClean).empty()) return;
  // One name at a time: podman removes none of them when one is missing.
  std::vector<std::string> names{ourContainer};
  names.insert(names.end(), neighbourContainers.begin(), neighbourContainers.end());
  for (const std::string& name : names)
    runEngine(asAccount, engineToClean, {"rm", "-f", "-v", name}, 60);
}

void RealEngineTest::useHomeDirectory(const std::string& home) {
  // The config and the passwd copy are written together so that both refer to the same home. A
  // later call moves both, and the next run as root picks up the new copy.
  home_ = home;
  makeDirectory(home + "/.aws");
  writeFile(home + "/.aws/config",
            "[default]\nregion = eu-west-1\n\n[profile e2e-dev]\nregion = eu-west-1\n\n"
            "[profile blank]\nregion = eu-central-1\n");
  writeFile(passwdCopy_, passwdWithHome(::getuid(), home));
}

// Records the run for TearDown, which startTool alone does not do. Each word gets a leading space,
// so {"stop"} is stored as " stop" and can be printed straight after the program's name.
RunOutcome RealEngineTest::tool(const std::vector<std::string>& args, double timeoutSeconds) {
  RunOutcome outcome = startTool(args, timeoutSeconds);
  std::string words;
  for (const std::string& arg : args) words += " " + arg;
  toolRuns_.emplace_back(words, outcome);
  return outcome;
}

RunOutcome RealEngineTest::startTool(const std::vector<std::string>& args, double timeoutSeconds) {
  RunOptions options;
  options.cwd = workDir_;
  options.timeoutSeconds = timeoutSeconds;
  if (asTestAccount()) {
    // PATH: the engine (and rootless podman's helpers) only, no docker.
    std::vector<std::string> argv =
        asAccount({"PATH=" + enginePathDir_, "PWD=" + workDir_}, toolCopy_);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options);
  }
  std::vector<std::string> argv{toolPath()};
  // Only a mount can be made read-only, so the script first binds the directory onto itself and
  // then remounts that bind. Making the parent mount private beforehand keeps the change from
  // spreading to the rest of the machine.
  if (readOnlyWorkDir_) {
    // In the tool's mount namespace, private there like the one over
    // /etc/passwd. The work directory is entered again once mounted: the
    // directory the shell started in is the one beneath.
    const std::string script =
        "set -e\n"
        "/bin/mount --make-private \"$(/usr/bin/findmnt -n -o TARGET -T \"$1\")\"\n"
        "/bin/mount --bind \"$1\" \"$1\"\n"
        "/bin/mount -o remount,bind,ro \"$1\"\n"
        "cd \"$1\"\n"
        "shift\n"
        "exec \"$@\"\n";
    // The word sh fills $0 and the work directory $1. After the shift, "$@" starts with the tool's
    // path, followed by the arguments appended below.
    argv = {"/bin/sh", "-c", script, "sh", workDir_, toolPath()};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  // /usr/bin and /bin are left out on purpose: a docker installed there would be chosen even when
  // podman is under test.
  options.env["PATH"] = enginePathDir_ + ":/usr/sbin:/sbin";
  options.env["PWD"] = workDir_;
  return runProgram(withPasswdFile(passwdCopy_, argv), options);
}

RunOutcome RealEngineTest::runEngine(bool asAccount, const std::string& engineToRun,
                                     const std::vector<std::string>& args, double timeoutSeconds) {
  RunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  // The full path is used, so the engine is found whatever the PATH set below contains.
  std::vector<std::string> argv{engineBinary(engineToRun)};
  if (asAccount) {
    // this-> is needed because the bool parameter hides the method of the same name. The engine's
    // path moves to the end of the new command line, ahead of its arguments.
    argv = this->asAccount({std::string("PATH=") + engineToolsPath}, argv.front());
    // The account may not be allowed to enter the directory the tests were started from, but it
    // can enter the root directory.
    options.cwd = "/";
  } else {
    options.env["PATH"] = engineToolsPath;
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

RunOutcome RealEngineTest::engine(const std::vector<std::string>& args, double timeoutSeconds) {
  // A docker-group member's containers are the daemon's, as root's are.
  return runEngine(asTestAccount() && engineName() == "podman", engineName(), args, timeoutSeconds);
}

// Differs from engine() only for rootless podman, where root and the account see separate
// containers.
RunOutcome RealEngineTest::engineAsRoot(const std::vector<std::string>& args,
                                        double timeoutSeconds) {
  return runEngine(false, engineName(), args, timeoutSeconds);
}

// Naming the type keeps an image of the same name from matching. A failed inspect gives an empty
// string, which tests read as no such container.
std::string RealEngineTest::containerId(const std::string& name) {
  RunOutcome inspect = engine({"inspect", "--type", "container", "--format", "{{.Id}}", name});
  return inspect.exitCode == 0 ? trimmed(inspect.out) : "";
}

std::string RealEngineTest::containerIdAsRoot(const std::string& name) {
  RunOutcome inspect =
      engineAsRoot({"inspect", "--type", "container", "--format", "{{.Id}}", name});
  return inspect.exitCode == 0 ? trimmed(inspect.out) : "";
}

// A container that does not exist counts as not running.
bool RealEngineTest::isRunning(const std::string& name) {
  RunOutcome inspect =
      engine({"inspect", "--type", "container", "--format", "{{.State.Running}}", name});
  return inspect.exitCode == 0 && trimmed(inspect.out) == "true";
}

// Works only while the container runs, since exec needs a live one.
std::string RealEngineTest::entrypointRecord() {
  RunOutcome record = engine({"exec", ourContainer, "cat", "/tmp/entrypoint.env"});
  EXPECT_EQ(record.exitCode, 0) << describe(record);
  return record.out;
}

// The stop line is expected first even when there was no container to stop, because run clears the
// name before it starts a new one.
std::string RealEngineTest::runLines(const std::string& package) {
  return "Stopping and Deleting quorvel-insights\n"
         "Downloading image and run new container\n" +
         packageLines(package);
}

// For comparison with statusMessages, so the lines carry no time stamps. The double spaces after
// the colons are part of the expected text.
std::string RealEngineTest::packageLines(const std::string& package) {
  return "Running Assessment\n"
         "Report Exported:  " +
         reportPath(package) +
         "\n"
         "Report Dashboard:  http://0.0.0.0:9194\n";
}

void RealEngineTest::removeTestInterface() {
  RunOutcome removal = runProgram({"/usr/sbin/ip", "link", "delete", testInterface});
  EXPECT_EQ(removal.exitCode, 0) << describe(removal);
  madeInterface_ = false;
}

// Creates the interface on first use and reuses it for the rest of the test; TearDown removes it.
std::string RealEngineTest::nonLoopbackAddress() {
  if (madeInterface_) return testInterfaceAddress;
  // Left behind by an interrupted test: start afresh.
  runProgram({"/usr/sbin/ip", "link", "delete", testInterface});
  // The order matters: the address needs an existing interface, and the interface is brought up
  // last. The /32 covers this one address and no neighbours.
  const std::vector<std::vector<std::string>> steps{
      {"link", "add", testInterface, "type", "bridge"},
      {"address", "add", std::string(testInterfaceAddress) + "/32", "dev", testInterface},
      {"link", "set", testInterface, "up"}};
  for (const std::vector<std::string>& step : steps) {
    std::vector<std::string> argv{"/usr/sbin/ip"};
    argv.insert(argv.end(), step.begin(), step.end());
    RunOutcome made = runProgram(argv);
    EXPECT_EQ(made.exitCode, 0) << describe(made);
    if (made.exitCode != 0) return testInterfaceAddress;
    // Set after the first successful step, so TearDown also removes an interface that was only
    // partly configured.
    madeInterface_ = true;
  }
  // A listener on all addresses must be reachable there, or a refusal later
  // would prove nothing.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // All zeros means every local address and a port of the kernel's choosing, which getsockname
  // reports afterwards.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  socklen_t size = sizeof any;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), size), 0) << std::strerror(errno);
  EXPECT_EQ(::listen(listener, 1), 0) << std::strerror(errno);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &size);
  int port = ntohs(any.sin_port);
  // Needs no accept call: the kernel completes the connection from the listen queue.
  EXPECT_EQ(connectError(testInterfaceAddress, port), 0)
      << "a listener on all addresses cannot be reached on " << testInterfaceAddress << ":" << port
      << ": " << std::strerror(connectError(testInterfaceAddress, port));
  ::close(listener);
  return testInterfaceAddress;
}

void RealEngineTest::expectPortsOnLoopbackOnly(const std::string& package, const RunOutcome& run) {
  for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
    HttpReply dashboard = httpGet(9194, "/", {}, address);
    EXPECT_TRUE(dashboard.answered) << dashboard.error << "\n" << describe(run);
    EXPECT_NE(dashboard.statusLine.find(" 200 "), std::string::npos) << dashboard.statusLine;
    EXPECT_EQ(dashboard.body, "dashboard of " + package + "\n");
    // Only an HTTP reply is required from port 9193; its status and body are not compared.
    HttpReply service = httpGet(9193, "/", {}, address);
    EXPECT_TRUE(service.answered) << "port 9193 on " << address << ": " << service.error << "\n"
                                  << describe(run);
  }
  std::string outside = nonLoopbackAddress();
  for (int port : {9193, 9194}) {
    // Only a refusal proves that nothing listens there. A timeout or an unreachable address would
    // be a different error and fails the check, as does 0, an accepted connection.
    int error = connectError(outside, port);
    EXPECT_EQ(error, ECONNREFUSED)
        << outside << ":" << port << " "
        << (error == 0 ? "accepted a connection" : std::strerror(error)) << "\n"
        << describe(run);
  }
}
