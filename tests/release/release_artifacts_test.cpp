// What scripts/release leaves in dist/: two tarballs, two Debian packages
// (their contents are checked with the build tree's package, in the
// installation tests) and the checksums of all four.

#include "release_artifacts.h"
#include "installed_tree.h"

#include <filesystem>
#include <set>

namespace {

using release::Arch;

std::set<std::string> distEntries() {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(sourceDir() + "/dist"))
    names.insert(item.path().filename());
  return names;
}

TEST(ReleaseArtifacts, DistHoldsTwoTarballsTwoPackagesAndTheirChecksums) {
  const std::set<std::string> expected{release::tarballName(release::amd64) + ".tar.gz",
                                       release::tarballName(release::arm64) + ".tar.gz",
                                       release::debName(release::amd64),
                                       release::debName(release::arm64), "SHA256SUMS"};
  EXPECT_EQ(distEntries(), expected);
}

TEST(ReleaseArtifacts, ChecksumsCoverEveryArtifactAndMatchIt) {
  RunOptions inDist;
  inDist.cwd = sourceDir() + "/dist";
  RunOutcome check =
      runProgram({"/usr/bin/sha256sum", "--check", "--strict", "SHA256SUMS"}, inDist);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  std::set<std::string> checked;
  for (const std::string& line : installed::split(check.out)) {
    EXPECT_TRUE(line.ends_with(": OK")) << line;
    checked.insert(line.substr(0, line.rfind(": ")));
  }
  std::set<std::string> artifacts = distEntries();
  artifacts.erase("SHA256SUMS");
  EXPECT_EQ(checked, artifacts);
}

class ReleaseTarball : public ::testing::TestWithParam<Arch> {};

TEST_P(ReleaseTarball, UnpacksIntoOneFolderHoldingTheInstallTree) {
  TempDir dir;
  std::string tarOutput;
  std::string folder = release::unpackTarball(GetParam(), dir.path(), &tarOutput);
  ASSERT_FALSE(folder.empty()) << tarOutput;
  std::set<std::string> top;
  for (const auto& item : std::filesystem::directory_iterator(dir.path()))
    top.insert(item.path().filename());
  EXPECT_EQ(top, std::set<std::string>{release::tarballName(GetParam())});
  installed::expectExactLayout(folder);
  EXPECT_EQ(release::elfMachine(folder + "/bin/quorvel-riderize"), GetParam().machine);
}

// Whoever unpacks it, as whatever user, gets files of root's with the same
// time, so the archive's bytes depend on nothing but its contents.
TEST_P(ReleaseTarball, ListsEveryEntryWithRootAsOwnerAndOneTime) {
  RunOutcome listing =
      runProgram({"/bin/tar", "--list", "--verbose", "--numeric-owner", "--full-time", "--gzip",
                  "--file", release::distPath(release::tarballName(GetParam()) + ".tar.gz")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> times;
  for (const std::string& line : installed::split(listing.out)) {
    std::vector<std::string> words;
    for (const std::string& word : installed::split(line, ' '))
      if (!word.empty()) words.push_back(word);
    ASSERT_GE(words.size(), 6u) << line;
    EXPECT_EQ(words[1], "0/0") << line;
    times.insert(words[3] + " " + words[4]);
  }
  EXPECT_EQ(times.size(), 1u) << listing.out;
}

INSTANTIATE_TEST_SUITE_P(Arches, ReleaseTarball, ::testing::Values(release::amd64, release::arm64),
                         [](const ::testing::TestParamInfo<Arch>& info) {
                           return info.param.name;
                         });

}  // namespace
