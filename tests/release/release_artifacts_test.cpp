// What scripts/release leaves in dist/: two tarballs, two Debian packages
// (their contents are checked with the build tree's package, in the
// installation tests), the assessment image of each architecture as an OCI
// archive, and the checksums of all six.

#include "release_artifacts.h"
#include "installed_tree.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <vector>

namespace {

using release::Arch;

std::set<std::string> distEntries() {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(sourceDir() + "/dist"))
    names.insert(item.path().filename());
  return names;
}

TEST(ReleaseArtifacts, DistHoldsTwoTarballsTwoPackagesTwoImagesAndTheirChecksums) {
  const std::set<std::string> expected{release::tarballName(release::amd64) + ".tar.gz",
                                       release::tarballName(release::arm64) + ".tar.gz",
                                       release::debName(release::amd64),
                                       release::debName(release::arm64),
                                       release::imageArchiveName(release::amd64),
                                       release::imageArchiveName(release::arm64),
                                       "SHA256SUMS"};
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

// The image archives: podman builds image/Containerfile for each platform
// (arm64 under qemu) and saves it; scripts/publish-image pushes them.
class ImageArchive : public ::testing::TestWithParam<Arch> {
 protected:
  void SetUp() override {
    archive = release::distPath(release::imageArchiveName(GetParam()));
    ASSERT_TRUE(fileExists(archive)) << archive << " is missing: scripts/release builds it";
  }

  std::vector<std::string> facts() {
    RunOutcome described = release::ociArchive("describe", archive);
    EXPECT_EQ(described.exitCode, 0) << described.err;
    return installed::split(described.out);
  }

  std::string archive;
};

bool hasFact(const std::vector<std::string>& facts, const std::string& fact) {
  return std::find(facts.begin(), facts.end(), fact) != facts.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The image an engine would run: its own platform (an amd64 image under an
// arm64 name would fail on every Graviton host), started by the entrypoint
// the tool relies on, with the database and dashboard ports; layers
// compressed as a registry serves them.
TEST_P(ImageArchive, HoldsOneImageOfItsPlatformAsTheToolStartsIt) {
  std::vector<std::string> lines = facts();
  EXPECT_TRUE(hasFact(lines, "platform linux/" + GetParam().name)) << joined(lines);
  EXPECT_TRUE(hasFact(lines, R"(config Entrypoint ["/usr/local/bin/entrypoint.sh"])"))
      << joined(lines);
  EXPECT_TRUE(hasFact(lines, R"(config ExposedPorts {"9193/tcp": {}, "9194/tcp": {}})"))
      << joined(lines);
  size_t layers = 0;
  for (const std::string& line : lines) {
    if (!line.starts_with("layer-type ")) continue;
    ++layers;
    EXPECT_EQ(line, "layer-type application/vnd.oci.image.layer.v1.tar+gzip");
  }
  EXPECT_GE(layers, 2u) << "a base and the engine's files at least:\n" << joined(lines);
}

// The engine in the archive is the one of these sources, not an image that a
// stale cache or another checkout left behind.
TEST_P(ImageArchive, CarriesTheEngineOfTheseSources) {
  TempDir dir;
  RunOutcome extracted = release::ociArchive("extract", archive, {dir / "root"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  struct Source {
    const char* inRepository;
    const char* inImage;
  };
  const Source sources[] = {
      {"image/quorvel_assess", "usr/lib/quorvel-assess/quorvel_assess"},
      {"image/controls", "usr/share/quorvel-assess/controls"},
      {"image/packages", "usr/share/quorvel-assess/packages"},
      {"image/bin/quorvel-assess", "usr/local/bin/quorvel-assess"},
      {"image/entrypoint.sh", "usr/local/bin/entrypoint.sh"},
  };
  size_t compared = 0;
  for (const Source& source : sources) {
    std::filesystem::path top = sourceDir() + "/" + source.inRepository;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_regular_file(top)) {
      files.push_back("");
    } else {
      for (auto it = std::filesystem::recursive_directory_iterator(top);
           it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == "__pycache__")
          it.disable_recursion_pending();
        else if (it->is_regular_file())
          files.push_back(std::filesystem::relative(it->path(), top));
      }
    }
    for (const auto& file : files) {
      std::filesystem::path inImage = std::filesystem::path(dir / "root") / source.inImage;
      std::string mine = file.empty() ? top : top / file;
      std::string theirs = file.empty() ? inImage : inImage / file;
      ASSERT_TRUE(fileExists(theirs)) << mine << " is not in the image as " << theirs;
      EXPECT_TRUE(readFile(mine) == readFile(theirs)) << theirs << " in the image is not " << mine;
      ++compared;
    }
  }
  EXPECT_GE(compared, std::size(sources)) << "no engine sources found under " << sourceDir();
}

// Python's bytecode records its source file's time, which is the time of the
// checkout: a .pyc among the engine's files would make them differ between
// two checkouts of one commit. The image runs with PYTHONDONTWRITEBYTECODE.
TEST_P(ImageArchive, EngineFilesHoldNoBytecode) {
  for (const std::string& line : facts())
    EXPECT_TRUE(line.find("__pycache__") == std::string::npos &&
                line.find(".pyc ") == std::string::npos)
        << line;
}

// The arm64 image's Debian packages are installed under qemu, but the Python
// modules they byte-compile are compiled natively (scripts/prepare-image-base)
// and must come out as Debian's own scripts make them on amd64: the same
// modules, each for the same Python version, with the same checks against its
// source (the header of the file). A module left uncompiled would be parsed
// again at every start of the engine. The modules named after the platform
// (the build's configuration) are compared by name alone.
std::vector<std::string> bytecodeOf(const Arch& arch, const std::string& triplet,
                                    std::string* why) {
  RunOutcome listed =
      release::ociArchive("bytecode", release::distPath(release::imageArchiveName(arch)));
  if (listed.exitCode != 0) *why = listed.err;
  std::vector<std::string> lines;
  for (std::string line : installed::split(listed.out)) {
    if (size_t at = line.find(triplet); at != std::string::npos)
      line = line.substr(0, at) + "TRIPLET" +
             line.substr(at + triplet.size(), line.find(' ') - at - triplet.size());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(ImageArchives, HoldTheSamePythonBytecodeOnBothPlatforms) {
  std::string why;
  std::vector<std::string> lines[2] = {bytecodeOf(release::amd64, "x86_64-linux-gnu", &why),
                                       bytecodeOf(release::arm64, "aarch64-linux-gnu", &why)};
  ASSERT_EQ(why, "");
  EXPECT_GT(lines[0].size(), 500u) << "the standard library and boto3 are compiled:\n"
                                   << joined(lines[0]);
  std::vector<std::string> onlyAmd64;
  std::vector<std::string> onlyArm64;
  std::set_difference(lines[0].begin(), lines[0].end(), lines[1].begin(), lines[1].end(),
                      std::back_inserter(onlyAmd64));
  std::set_difference(lines[1].begin(), lines[1].end(), lines[0].begin(), lines[0].end(),
                      std::back_inserter(onlyArm64));
  EXPECT_TRUE(onlyAmd64.empty() && onlyArm64.empty())
      << onlyAmd64.size() << " bytecode files only on amd64, or with another header there:\n"
      << joined(onlyAmd64) << onlyArm64.size() << " only on arm64, or with another header there:\n"
      << joined(onlyArm64);
}

INSTANTIATE_TEST_SUITE_P(Arches, ImageArchive, ::testing::Values(release::amd64, release::arm64),
                         [](const ::testing::TestParamInfo<Arch>& info) {
                           return info.param.name;
                         });

}  // namespace
