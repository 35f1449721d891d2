// Two release runs give the same artifacts: dist/ of this checkout (ctest's
// release fixture) and a second run of scripts/release in another checkout
// folder of the same sources, made at another time.
//
// The tool's artifacts (tarballs, Debian packages) are compared byte for
// byte, and so are their lines of SHA256SUMS. The image archives are not
// byte-reproducible: apt installs whatever the Debian mirror holds when the
// image is built, and an archive records when it was saved. For them the
// comparison covers what the sources fix: the platform, the configuration
// the image runs with, the layers' media types, and every entry of the
// layers that the Containerfile copies from the repository (the engine, its
// controls, the packages), by content, mode and owner, not time. podman's
// layer cache serves the second run's image builds, so that they are cheap.

#include "installed_tree.h"
#include "release_artifacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

// Clones this checkout's commit into $2 and lays its working tree's changes
// (edited, new and deleted files) over the clone, so that the second folder
// holds the very sources the first release was built from.
const std::string secondCheckoutScript = R"SH(
set -euo pipefail
source=$1 target=$2
git clone --quiet --no-checkout "$source" "$target"
git -C "$target" checkout --quiet --detach "$(git -C "$source" rev-parse HEAD)"
cd "$source"
git ls-files -z --deleted | (cd "$target" && xargs -0 -r rm -f --)
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  if [[ -e $file || -L $file ]]; then printf '%s\0' "$file"; fi
done | tar --null --files-from=- --create --file=- | tar --directory="$target" --extract --file=-
)SH";

// SHA256SUMS without the images' checksums (their names stay).
std::string toolChecksums(const std::string& sums) {
  std::string kept;
  for (const std::string& line : installed::split(sums))
    kept += line.ends_with(".oci.tar") ? line.substr(line.find(' ')) + "\n" : line + "\n";
  return kept;
}

// diff -u of two texts, for the failure message.
std::string differences(const TempDir& dir, const std::string& mine, const std::string& theirs) {
  writeFile(dir / "first run", mine);
  writeFile(dir / "second run", theirs);
  RunOptions inDir;
  inDir.cwd = dir.path();
  return runProgram({"/usr/bin/diff", "-u", "first run", "second run"}, inDir).out;
}

TEST(ReproducibleRelease, ASecondCheckoutFolderBuildsTheSameArtifacts) {
  TempDir dir;
  std::string checkout = dir / "second checkout";
  RunOutcome copy =
      runProgram({"/bin/bash", "-c", secondCheckoutScript, "bash", sourceDir(), checkout});
  ASSERT_EQ(copy.exitCode, 0) << copy.out << copy.err;

  RunOptions options;
  options.timeoutSeconds = 1500;
  RunOutcome second = runProgram({checkout + "/scripts/release"}, options);
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;

  std::set<std::string> compared;
  for (const auto& item : std::filesystem::directory_iterator(sourceDir() + "/dist")) {
    std::string name = item.path().filename();
    std::string other = checkout + "/dist/" + name;
    ASSERT_TRUE(fileExists(other)) << name << " is missing from the second run:\n" << second.err;
    compared.insert(name);
    if (name.ends_with(".oci.tar")) {
      RunOutcome mine = release::ociArchive("describe", item.path());
      RunOutcome theirs = release::ociArchive("describe", other);
      ASSERT_EQ(mine.exitCode, 0) << mine.err;
      ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
      EXPECT_TRUE(mine.out == theirs.out)
          << name << ": the images differ in what the sources fix:\n"
          << differences(dir, mine.out, theirs.out);
    } else if (name == "SHA256SUMS") {
      EXPECT_EQ(toolChecksums(readFile(item.path())), toolChecksums(readFile(other)));
    } else {
      EXPECT_TRUE(readFile(item.path()) == readFile(other))
          << name << " differs between the two runs";
    }
  }
  const std::set<std::string> expected{release::tarballName(release::amd64) + ".tar.gz",
                                       release::tarballName(release::arm64) + ".tar.gz",
                                       release::debName(release::amd64),
                                       release::debName(release::arm64),
                                       release::imageArchiveName(release::amd64),
                                       release::imageArchiveName(release::arm64),
                                       "SHA256SUMS"};
  EXPECT_EQ(compared, expected);
}

}  // namespace
