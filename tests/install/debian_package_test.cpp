// The Debian packages: the one `cpack -G DEB` builds from this build tree and
// the two of the release in dist/ (amd64 and arm64). Their control fields and
// contents, lintian's verdict, and a real install with dpkg that is removed
// again, leaving the machine as it was.

#include "build_config.h"
#include "installed_tree.h"
#include "release_artifacts.h"

#include <filesystem>
#include <set>

namespace {

using namespace installed;

// The dpkg helper below passes this PATH. It includes the sbin directories because dpkg looks
// there for helpers such as ldconfig and stops when it can't find them.
const std::string systemPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Where a package comes from and what it is built for.
struct PackageSource {
  const char* label;
  bool fromRelease;  // dist/, else cpack of this build tree
  release::Arch arch;
};
void PrintTo(const PackageSource& source, std::ostream* os) { *os << source.label; }

#if defined(__aarch64__)
// Chosen when this test is compiled: an aarch64 build expects an arm64 package from cpack, and
// every other machine counts as amd64.
const release::Arch& buildTreeArch = release::arm64;
#else
const release::Arch& buildTreeArch = release::amd64;
#endif

// Each test gets its own scratch directory and its own package path, so the build-tree case runs
// cpack again for every test. An assertion that fails in SetUp keeps the test body from running,
// so no test works on an empty path.
class DebianPackageTest : public ::testing::TestWithParam<PackageSource> {
 protected:
  void SetUp() override {
    if (GetParam().fromRelease) {
      package = release::distPath(release::debName(GetParam().arch));
      ASSERT_TRUE(fileExists(package)) << package << " is missing: scripts/release makes it";
      return;
    }
    RunOptions options;
    options.timeoutSeconds = 300;
    // The -B option sends the result to the scratch directory, so the search below meets only what
    // this run has made and no older package from the build tree.
    RunOutcome cpack = runProgram({QR_CPACK_COMMAND, "-G", "DEB", "--config",
                                   buildDir() + "/CPackConfig.cmake", "-B", dir / "out"},
                                  options);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
    for (const auto& item : std::filesystem::directory_iterator(dir / "out"))
      if (item.path().extension() == ".deb") package = item.path();
    ASSERT_FALSE(package.empty()) << cpack.out;
  }

  std::string field(const std::string& name) {
    RunOutcome outcome = runProgram({"/usr/bin/dpkg-deb", "--field", package, name});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // Cuts the trailing newlines: "amd64\n" has its last other character at index 4, so five
    // characters are kept. For empty output the search gives npos, and npos + 1 wraps to 0, which
    // makes the result "". A field that the package lacks therefore reads as an empty string.
    return outcome.out.substr(0, outcome.out.find_last_not_of('\n') + 1);
  }

  TempDir dir;
  std::string package;
};

// Everything the package ships under /, as dpkg-deb lists it (no directories).
std::set<std::string> packagedFilesAndLinks(const std::string& package) {
  RunOutcome listing = runProgram({"/usr/bin/dpkg-deb", "--contents", package});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> found;
  for (const std::string& line : split(listing.out)) {
    if (line[0] == 'd') continue;
    // The columns before the path hold no "./", so the first match is where the path begins.
    // Skipping only the dot turns "./usr/bin/x" into "/usr/bin/x", and the rest of the line, with
    // any link target, is kept.
    found.insert(line.substr(line.find("./") + 1));  // a link shows as "path -> target"
  }
  return found;
}

// Compared as a whole set, so a missing file, an extra one or a link with another target each
// fails the test. Link targets are relative, as the package stores them.
const std::set<std::string> packagedLayout = {
    "/usr/bin/quorvel-riderize",
    "/usr/bin/quorvel-insights -> quorvel-riderize",
    "/usr/share/bash-completion/completions/quorvel-riderize",
    "/usr/share/bash-completion/completions/quorvel-insights -> quorvel-riderize",
    "/usr/share/zsh/vendor-completions/_quorvel-insights",
    "/usr/share/fish/vendor_completions.d/quorvel-insights.fish",
    "/usr/share/fish/vendor_completions.d/quorvel-riderize.fish -> quorvel-insights.fish",
    "/usr/share/man/man1/quorvel-riderize.1.gz",
    "/usr/share/man/man1/quorvel-insights.1.gz -> quorvel-riderize.1.gz",
    "/usr/share/doc/quorvel-riderize/README.md",
    "/usr/share/doc/quorvel-riderize/copyright",
    "/usr/share/doc/quorvel-riderize/changelog.gz",
};

// Lintian takes a static-pie binary for a shared library; the package of a
// static binary says why that is wrong.
std::set<std::string> packagedLayoutOf(const PackageSource& source) {
  std::set<std::string> layout = packagedLayout;
  // QR_STATIC_TOOL is read as a value here, not with #ifdef, so the build has to define it as 0 or
  // 1. Release packages count as static whatever this build uses.
  if (source.fromRelease || QR_STATIC_TOOL)
    layout.insert("/usr/share/lintian/overrides/quorvel-riderize");
  return layout;
}

TEST_P(DebianPackageTest, ControlFieldsRecommendAnEngineWithoutRequiringOne) {
  EXPECT_EQ(field("Package"), "quorvel-riderize");
  EXPECT_EQ(field("Version"), release::version());
  EXPECT_EQ(field("Architecture"), GetParam().arch.name);
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_EQ(field("Recommends"), "docker.io | podman");
  // The empty string covers a package without a Depends field, because field() returns "" for it.
  if (GetParam().fromRelease || QR_STATIC_TOOL)
    EXPECT_EQ(field("Depends"), "") << "the static binary needs no library";
  else
    EXPECT_NE(field("Depends").find("libc6"), std::string::npos)
        << "the sanitizer build's tool links the C library";
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
}

TEST_P(DebianPackageTest, CarriesABinaryOfItsArchitecture) {
  // Unpacks into the scratch directory without installing, which needs neither root nor a machine
  // of the package's architecture.
  RunOutcome unpack = runProgram({"/usr/bin/dpkg-deb", "--extract", package, dir / "root"});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  EXPECT_EQ(release::elfMachine(dir / "root/usr/bin/quorvel-riderize"), GetParam().arch.machine);
}

TEST_P(DebianPackageTest, ShipsTheInstallLayoutUnderUsrInDebianForm) {
  EXPECT_EQ(packagedFilesAndLinks(package), packagedLayoutOf(GetParam()));
}

TEST_P(DebianPackageTest, LintianReportsNoErrorsOrWarnings) {
  if (!fileExists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed";
  RunOptions options;
  options.timeoutSeconds = 300;
  RunOutcome lintian = runProgram({"/usr/bin/lintian", "--no-tag-display-limit", package}, options);
  std::string complaints;
  // Finding the prefix at position 0 means the line starts with it. Only errors and warnings are
  // gathered, so on failure the comparison prints each complaint, while other tags pass.
  for (const std::string& line : split(lintian.out))
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) complaints += line + "\n";
  EXPECT_EQ(complaints, "");
}

std::string packageStatus() {
  RunOutcome status =
      runProgram({"/usr/bin/dpkg-query", "--show", "--showformat=${Status}", "quorvel-riderize"});
  // dpkg-query fails for a package it has no record of, and that is reported as an empty status.
  // No shell is involved, so ${Status} reaches dpkg-query as written.
  return status.exitCode == 0 ? status.out : "";
}

bool packageIsInstalled() { return packageStatus() == "install ok installed"; }

// Installed, or removed with traces that only a purge takes away.
bool packageIsKnown() {
  // A removed package that left configuration files behind reads "deinstall ok config-files":
  // known, but not installed. An empty status or one with "not-installed" means there is nothing
  // to purge.
  std::string status = packageStatus();
  return !status.empty() && status.find("not-installed") == std::string::npos;
}

RunOutcome dpkg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/dpkg"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env["PATH"] = systemPath;
  // Keeps debconf from asking questions that nobody would answer during a test run.
  options.env["DEBIAN_FRONTEND"] = "noninteractive";
  options.timeoutSeconds = 300;
  return runProgram(argv, options);
}

// Purges the package at the end of the test, whatever failed in between.
struct PurgeOnExit {
  // A failed ASSERT returns from the test function, and this destructor still runs then. After a
  // complete removal the package is no longer known and nothing is called.
  ~PurgeOnExit() {
    if (packageIsKnown()) dpkg({"--purge", "quorvel-riderize"});
  }
};

// Only packages of this machine's architecture install here.
class InstallableDebianPackage : public DebianPackageTest {};

TEST_P(InstallableDebianPackage, InstallsWithDpkgWorksAndRemovesCleanly) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  if (packageIsKnown() || fileExists("/usr/bin/quorvel-riderize") ||
      fileExists("/usr/bin/quorvel-insights"))
    GTEST_SKIP() << "quorvel-riderize is already installed on this machine; left alone";

  // Has to come after the guard above: declared earlier, its destructor would purge a package that
  // was on the machine before the test.
  PurgeOnExit purge;
  RunOutcome install = dpkg({"--install", package});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ASSERT_TRUE(packageIsInstalled());

  // Paths without their link targets, so "/usr/bin/quorvel-insights -> quorvel-riderize" becomes
  // "/usr/bin/quorvel-insights". An entry without an arrow is kept whole. The list is used twice,
  // to find every path after the install and to miss it after the removal.
  std::vector<std::string> shipped;
  for (const std::string& entry : packagedLayoutOf(GetParam()))
    shipped.push_back(entry.substr(0, entry.find(" -> ")));
  for (const std::string& path : shipped) EXPECT_TRUE(fileExists(path)) << path;

  RunOptions withEngine;
  withEngine.env["PATH"] = makeEngineDir(dir) + ":/usr/bin:/bin";
  RunOutcome version = runProgram({"/usr/bin/quorvel-insights", "version"}, withEngine);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, std::string("Version: ") + buildVersion + "\n");

  // A new shell finds the completion without any step of the user's.
  RunOutcome bash = completeInBash(
      "quorvel-insights ru", shellEnvironment(dir, "/usr/local/share:/usr/share", "/usr/bin"));
  EXPECT_EQ(candidates(bash.out), std::vector<std::string>{"run"}) << bash.out << bash.err;
  // -f skips the startup files, -u accepts the completion directories without asking, and -D
  // writes no dump file. _comps maps a command to its completion function, so this shows that the
  // one installed file also serves the other command name.
  RunOutcome zsh =
      runProgram({"/usr/bin/zsh", "-f", "-c",
                  "autoload -Uz compinit; compinit -u -D; print -r -- ${_comps[quorvel-riderize]}"},
                 shellEnvironment(dir, "/usr/share", "/usr/bin"));
  EXPECT_EQ(zsh.out, "_quorvel-insights\n") << zsh.err;

  RunOptions manOptions;
  manOptions.env["MANWIDTH"] = "80";
  manOptions.env["MANPAGER"] = "cat";
  // Opens the page through its link name, so the link must resolve to the compressed page.
  // Formatting warnings go to standard error, which has to stay empty.
  RunOutcome man =
      runProgram({"/usr/bin/man", "--warnings", "-l", "/usr/share/man/man1/quorvel-insights.1.gz"},
                 manOptions);
  EXPECT_EQ(man.exitCode, 0);
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("quorvel-insights"), std::string::npos);

  RunOutcome remove = dpkg({"--remove", "quorvel-riderize"});
  ASSERT_EQ(remove.exitCode, 0) << remove.out << remove.err;
  EXPECT_FALSE(packageIsInstalled());
  for (const std::string& path : shipped)
    EXPECT_FALSE(fileExists(path)) << path << " is left after dpkg --remove";
  // The package's own directory must go as well, not only the files in it.
  EXPECT_FALSE(fileExists("/usr/share/doc/quorvel-riderize"));
}

const PackageSource buildTreePackage{"BuildTree", false, buildTreeArch};
const PackageSource releaseAmd64{"ReleaseAmd64", true, release::amd64};
const PackageSource releaseArm64{"ReleaseArm64", true, release::arm64};

// The tests of this fixture only read the packages and never start the packaged program, so the
// arm64 package can be checked on an amd64 machine.
INSTANTIATE_TEST_SUITE_P(Packages, DebianPackageTest,
                         ::testing::Values(buildTreePackage, releaseAmd64, releaseArm64), byLabel);
// scripts/release runs on amd64 machines, whose dpkg installs amd64 packages.
INSTANTIATE_TEST_SUITE_P(Packages, InstallableDebianPackage,
                         ::testing::Values(buildTreePackage, releaseAmd64), byLabel);

}  // namespace
