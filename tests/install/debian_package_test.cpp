// The Debian package that `cpack -G DEB` builds from this build tree: its
// control fields and contents, lintian's verdict, and a real install with
// dpkg that is removed again, leaving the machine as it was.

#include "build_config.h"
#include "installed_tree.h"

#include <filesystem>
#include <set>

namespace {

using namespace installed;

const std::string systemPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

class DebianPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.timeoutSeconds = 300;
    RunOutcome cpack =
        runProgram({QR_CPACK_COMMAND, "-G", "DEB", "--config", buildDir() + "/CPackConfig.cmake", "-B", dir / "out"},
                   options);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
    for (const auto& item : std::filesystem::directory_iterator(dir / "out"))
      if (item.path().extension() == ".deb") package = item.path();
    ASSERT_FALSE(package.empty()) << cpack.out;
  }

  std::string field(const std::string& name) {
    RunOutcome outcome = runProgram({"/usr/bin/dpkg-deb", "--field", package, name});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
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
    found.insert(line.substr(line.find("./") + 1));  // a link shows as "path -> target"
  }
  return found;
}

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

TEST_F(DebianPackageTest, ControlFieldsRecommendAnEngineWithoutRequiringOne) {
  EXPECT_EQ(field("Package"), "quorvel-riderize");
  std::string version = buildVersion;
  if (version.rfind('v', 0) == 0) version.erase(0, 1);
  EXPECT_EQ(field("Version"), version);
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_EQ(field("Recommends"), "docker.io | podman");
  std::string depends = field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  for (const char* engine : {"docker", "podman"}) EXPECT_EQ(depends.find(engine), std::string::npos) << depends;
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
}

TEST_F(DebianPackageTest, ShipsTheInstallLayoutUnderUsrInDebianForm) {
  EXPECT_EQ(packagedFilesAndLinks(package), packagedLayout);
}

TEST_F(DebianPackageTest, LintianReportsNoErrorsOrWarnings) {
  if (!fileExists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed";
  RunOptions options;
  options.timeoutSeconds = 300;
  RunOutcome lintian = runProgram({"/usr/bin/lintian", "--no-tag-display-limit", package}, options);
  std::string complaints;
  for (const std::string& line : split(lintian.out))
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) complaints += line + "\n";
  EXPECT_EQ(complaints, "");
}

std::string packageStatus() {
  RunOutcome status = runProgram({"/usr/bin/dpkg-query", "--show", "--showformat=${Status}", "quorvel-riderize"});
  return status.exitCode == 0 ? status.out : "";
}

bool packageIsInstalled() { return packageStatus() == "install ok installed"; }

// Installed, or removed with traces that only a purge takes away.
bool packageIsKnown() {
  std::string status = packageStatus();
  return !status.empty() && status.find("not-installed") == std::string::npos;
}

RunOutcome dpkg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/dpkg"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env["PATH"] = systemPath;
  options.env["DEBIAN_FRONTEND"] = "noninteractive";
  options.timeoutSeconds = 300;
  return runProgram(argv, options);
}

// Purges the package at the end of the test, whatever failed in between.
struct PurgeOnExit {
  ~PurgeOnExit() {
    if (packageIsKnown()) dpkg({"--purge", "quorvel-riderize"});
  }
};

TEST_F(DebianPackageTest, InstallsWithDpkgWorksAndRemovesCleanly) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  if (packageIsKnown() || fileExists("/usr/bin/quorvel-riderize") || fileExists("/usr/bin/quorvel-insights"))
    GTEST_SKIP() << "quorvel-riderize is already installed on this machine; left alone";

  PurgeOnExit purge;
  RunOutcome install = dpkg({"--install", package});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ASSERT_TRUE(packageIsInstalled());

  std::vector<std::string> shipped;
  for (const std::string& entry : packagedLayout) shipped.push_back(entry.substr(0, entry.find(" -> ")));
  for (const std::string& path : shipped) EXPECT_TRUE(fileExists(path)) << path;

  RunOptions withEngine;
  withEngine.env["PATH"] = makeEngineDir(dir) + ":/usr/bin:/bin";
  RunOutcome version = runProgram({"/usr/bin/quorvel-insights", "version"}, withEngine);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, std::string("Version: ") + buildVersion + "\n");

  // A new shell finds the completion without any step of the user's.
  RunOutcome bash = completeInBash("quorvel-insights ru", shellEnvironment(dir, "/usr/local/share:/usr/share", "/usr/bin"));
  EXPECT_EQ(candidates(bash.out), std::vector<std::string>{"run"}) << bash.out << bash.err;
  RunOutcome zsh = runProgram({"/usr/bin/zsh", "-f", "-c",
                               "autoload -Uz compinit; compinit -u -D; print -r -- ${_comps[quorvel-riderize]}"},
                              shellEnvironment(dir, "/usr/share", "/usr/bin"));
  EXPECT_EQ(zsh.out, "_quorvel-insights\n") << zsh.err;

  RunOptions manOptions;
  manOptions.env["MANWIDTH"] = "80";
  manOptions.env["MANPAGER"] = "cat";
  RunOutcome man = runProgram({"/usr/bin/man", "--warnings", "-l", "/usr/share/man/man1/quorvel-insights.1.gz"}, manOptions);
  EXPECT_EQ(man.exitCode, 0);
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("quorvel-insights"), std::string::npos);

  RunOutcome remove = dpkg({"--remove", "quorvel-riderize"});
  ASSERT_EQ(remove.exitCode, 0) << remove.out << remove.err;
  EXPECT_FALSE(packageIsInstalled());
  for (const std::string& path : shipped) EXPECT_FALSE(fileExists(path)) << path << " is left after dpkg --remove";
  EXPECT_FALSE(fileExists("/usr/share/doc/quorvel-riderize"));
}

}  // namespace
