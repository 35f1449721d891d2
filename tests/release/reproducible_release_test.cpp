// Two release runs give byte-identical artifacts: dist/ of this checkout
// (ctest's release fixture) and a second run of scripts/release in another
// checkout folder of the same sources, made at another time.

#include "release_artifacts.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(ReproducibleRelease, ASecondCheckoutFolderBuildsTheSameBytes) {
  TempDir dir;
  std::string checkout = dir / "second checkout";
  RunOutcome copy =
      runProgram({"/bin/bash", "-c", secondCheckoutScript, "bash", sourceDir(), checkout});
  ASSERT_EQ(copy.exitCode, 0) << copy.out << copy.err;

  RunOptions options;
  options.timeoutSeconds = 1500;
  RunOutcome second = runProgram({checkout + "/scripts/release"}, options);
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;

  size_t compared = 0;
  for (const auto& item : std::filesystem::directory_iterator(sourceDir() + "/dist")) {
    std::string name = item.path().filename();
    std::string other = checkout + "/dist/" + name;
    ASSERT_TRUE(fileExists(other)) << name << " is missing from the second run:\n" << second.err;
    EXPECT_TRUE(readFile(item.path()) == readFile(other))
        << name << " differs between the two runs";
    ++compared;
  }
  EXPECT_EQ(compared, 5u) << "dist/ should hold two tarballs, two packages and SHA256SUMS";
}

}  // namespace
