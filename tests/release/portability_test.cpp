// The release binary on systems other than the one that built it, run as a
// user whose home directory holds blanks, against a stand-in engine:
//   - an empty root that holds only the binary, a static busybox (the stand-in
//     engine's shell), a password file and /dev/null (which container
//     runtimes always provide; engines get it as standard input). No C
//     library and no getent: the user look-up reads the password file.
//   - a Debian 11 root (glibc 2.31, from scripts/prepare-debian11-root, never
//     written to: the test works on an overlay whose upper folder lies on a
//     tmpfs of its own), where Debian 11's dpkg installs the release's package
//     and the look-up asks Debian 11's getent.
// In each, the binary prints its version and runs a whole assessment.

#include "release_artifacts.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

using release::Arch;

const std::string runnerHome = "/home/run user";
const std::string runnerEntry = "runner:x:4243:4243:Runner:" + runnerHome + ":/bin/sh\n";
const std::string debian11Root = "/var/cache/quorvel-riderize/debian-11";

// The stand-in engine, for a shell as small as busybox's: answers a whole
// run as a healthy engine would and records the words of the start command,
// one per line, in start-words beside the folder it lies in.
const std::string engineScript = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
case "$1" in
  run) printf '%s\n' "$@" > "$(dirname "$0")/../start-words" ;;
  exec) case "$5" in 'test -f /tmp/ready'*) echo 1 ;; esac ;;
  cp) : > "$3" ;;
esac
exit 0
)SH";

// In a private mount namespace: mounts the overlay ($2 lower, $3 upper, $4
// its scratch folder) on the root $1, or without a lower folder binds
// /dev/null into the root; then runs the rest of the words there, in /work,
// as root or (when $5 is "runner") with the runner's real user id.
const std::string enterRootScript = R"SH(
set -e
root=$1 lower=$2 upper=$3 scratch=$4 user=$5
shift 5
if [ -n "$lower" ]; then
  /usr/bin/mount -t overlay overlay -o "lowerdir=$lower,upperdir=$upper,workdir=$scratch" "$root"
else
  /usr/bin/mount --bind /dev/null "$root/dev/null"
fi
ids=
[ "$user" = runner ] && ids=--ruid=4243
exec /usr/bin/setpriv $ids /usr/sbin/chroot "$root" /bin/sh -c 'cd /work && exec "$@"' sh "$@"
)SH";

enum class Kind { EmptyRoot, Debian11 };
struct SystemCase {
  const char* label;
  Kind kind;
  Arch arch;
};
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.label; }

class Portability : public ::testing::TestWithParam<SystemCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "chroot and mounts need root";
    std::string tarOutput;
    unpacked = release::unpackTarball(GetParam().arch, dir / "unpacked", &tarOutput);
    ASSERT_FALSE(unpacked.empty()) << tarOutput;
    if (GetParam().kind == Kind::EmptyRoot)
      makeEmptyRoot();
    else
      makeDebian11Overlay();
  }

  void TearDown() override {
    // The tmpfs would otherwise keep TempDir from removing its mount point.
    if (!layers.empty()) ::umount2(layers.c_str(), MNT_DETACH);
  }

  // The root's /work as the host sees it.
  std::string work() const {
    return (GetParam().kind == Kind::EmptyRoot ? root : layers + "/upper") + "/work";
  }

  void addWorkFolder(const std::string& top) {
    makeDirectory(top + "/work/bin");
    writeExecutable(top + "/work/bin/docker", engineScript);
    ::chmod((top + "/work").c_str(), 0777);
  }

  void makeEmptyRoot() {
    root = dir / "root";
    for (const char* folder : {"bin", "etc", "dev"}) makeDirectory(root + "/" + folder);
    std::filesystem::copy_file("/bin/busybox", root + "/bin/busybox");
    for (const char* applet : {"sh", "dirname"})
      std::filesystem::create_symlink("busybox", root + "/bin/" + applet);
    writeFile(root + "/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n" + runnerEntry);
    writeFile(root + "/dev/null", "");
    std::filesystem::copy_file(unpacked + "/bin/quorvel-riderize", root + "/quorvel-riderize");
    addWorkFolder(root);
    tool = "/quorvel-riderize";
  }

  // The overlay's upper and scratch folders go on a tmpfs: the kernel refuses
  // an upper folder on overlayfs, which is what /tmp is inside a container
  // (CI often runs there). The tmpfs lives in a mount namespace of the test
  // process's own, which the namespaces of runInRoot copy, so the layers last
  // from the package's installation to the checks; it goes with the process.
  void mountLayers() {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "unshare: " << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
        << "making the mounts private: " << std::strerror(errno);
    const std::string mountPoint = dir / "layers";
    makeDirectory(mountPoint);
    ASSERT_EQ(::mount("qr-layers", mountPoint.c_str(), "tmpfs", 0, "mode=0755"), 0)
        << "tmpfs on " << mountPoint << ": " << std::strerror(errno);
    layers = mountPoint;
  }

  void makeDebian11Overlay() {
    ASSERT_TRUE(fileExists(debian11Root + "/etc/debian_version"))
        << debian11Root << " is missing: scripts/prepare-debian11-root makes it";
    ASSERT_EQ(readFile(debian11Root + "/etc/debian_version").substr(0, 3), "11.");
    mountLayers();
    if (HasFatalFailure()) return;
    root = dir / "merged";
    makeDirectory(root);
    for (const char* folder : {"upper/etc", "scratch"}) makeDirectory(layers + "/" + folder);
    writeFile(layers + "/upper/etc/passwd", readFile(debian11Root + "/etc/passwd") + runnerEntry);
    addWorkFolder(layers + "/upper");
    std::filesystem::copy_file(release::distPath(release::debName(GetParam().arch)),
                               work() + "/package.deb");
    RunOutcome install = runInRoot("root", {"dpkg", "--install", "/work/package.deb"});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    tool = "/usr/bin/quorvel-riderize";
  }

  RunOutcome runInRoot(const std::string& user, const std::vector<std::string>& words) {
    bool overlay = GetParam().kind == Kind::Debian11;
    std::vector<std::string> argv{"/usr/bin/unshare",
                                  "--mount",
                                  "/bin/sh",
                                  "-c",
                                  enterRootScript,
                                  "sh",
                                  root,
                                  overlay ? debian11Root : "",
                                  overlay ? layers + "/upper" : "",
                                  overlay ? layers + "/scratch" : "",
                                  user};
    argv.insert(argv.end(), words.begin(), words.end());
    RunOptions options;
    options.env["PATH"] = "/work/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    options.env["HOME"] = "/nowhere";  // the look-up must not take it
    return runProgram(argv, options);
  }

  TempDir dir;
  std::string unpacked;
  std::string layers;  // the tmpfs of the overlay's layers, once mounted
  std::string root;
  std::string tool;
};

TEST_P(Portability, PrintsItsVersion) {
  RunOutcome version = runInRoot("runner", {tool, "version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, std::string("Version: ") + buildVersion + "\n") << version.err;
}

TEST_P(Portability, RunsAWholeAssessmentWithTheHomeFromTheUserDatabase) {
  RunOutcome run =
      runInRoot("runner", {tool, "run", "--profile", "dev", "--package", "aws-top-10"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::string lines = stripStatusPrefixes(run.err);
  for (const char* line : {"Downloading image and run new container\n", "Running Assessment\n",
                           "Report Exported:  /work/aws-top-10.csv\n"})
    EXPECT_NE(lines.find(line), std::string::npos) << line << "is missing from:\n" << run.err;
  std::string words = fileExists(work() + "/start-words") ? readFile(work() + "/start-words") : "";
  EXPECT_NE(words.find("\n-v\n" + runnerHome + "/.aws:/tmp/aws:ro\n"), std::string::npos) << words;
  EXPECT_TRUE(fileExists(work() + "/aws-top-10.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, Portability,
    ::testing::Values(SystemCase{"EmptyRootAmd64", Kind::EmptyRoot, release::amd64},
                      SystemCase{"EmptyRootArm64", Kind::EmptyRoot, release::arm64},
                      SystemCase{"Debian11Amd64", Kind::Debian11, release::amd64}),
    byLabel);

}  // namespace
