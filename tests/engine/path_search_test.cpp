/*
 * Lays out small directory trees, points a PATH string at them and checks which entry
 * engine::searchPath returns. The table cases share one parameterized test, which creates the
 * layout, enters its root so that relative entries resolve there, searches, and goes back before
 * it compares. Separate tests cover symbolic links and a null PATH.
 */
#include "engine/path_search.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A PATH layout: the directories are created under a temporary root; each
// entry of `files` is "dir/name:kind" with kind x (executable), r (not
// executable) or d (a directory of that name).
struct PathCase {
  const char* label;
  std::vector<std::string> files;
  std::string path;  // "{root}" is replaced by the temporary root
  const char* name;
  std::optional<std::string> expected;  // relative to the root, or none
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

// Each pass replaces the first "{root}" still left and searches again from the start, so
// "{root}/a:{root}/b" gets both. The root itself must not contain "{root}", or the loop would not
// end.
std::string expand(std::string text, const std::string& root) {
  for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

class PathSearchTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSearchTest, FindsTheQualifyingEntry) {
  const PathCase& c = GetParam();
  TempDir root;
  for (const std::string& layoutEntry : c.files) {
    // The last two characters are the colon and the kind: "a/docker:x" gives the file "a/docker"
    // and the kind 'x'.
    std::string file = layoutEntry.substr(0, layoutEntry.size() - 2);
    char kind = layoutEntry.back();
    std::string full = root / file;
    // The parent directory has to exist before the entry can be created in it; for "docker:x" that
    // parent is the root itself.
    makeDirectory(full.substr(0, full.rfind('/')));
    if (kind == 'd')
      makeDirectory(full);
    else
      writeFile(full, "#!/bin/sh\n", kind == 'x' ? 0755 : 0644);
  }
  // Relative entries are resolved against the current directory.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(root.path().c_str()), 0);
  std::optional<std::string> found =
      engine::searchPath(c.name, expand(c.path, root.path()).c_str());
  // The current directory belongs to the whole process, so it is put back before the result is
  // checked, and a failed check cannot leave later tests in the temporary root.
  ASSERT_EQ(chdir(saved), 0);
  if (c.expected)
    EXPECT_EQ(found, root / *c.expected) << c.label;
  else
    EXPECT_EQ(found, std::nullopt) << c.label;
}

// A refusal is not a miss. In ":{root}/b" the empty entry finds docker in the current directory,
// and the search ends with nothing although b/docker qualifies. In "a:.:{root}/b" the relative
// entries hold no docker, so the search goes on and returns b/docker.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PathSearchTest,
    ::testing::Values(
        PathCase{"empty PATH", {"a/docker:x"}, "", "docker", std::nullopt},
        PathCase{"single hit", {"a/docker:x"}, "{root}/a", "docker", "a/docker"},
        PathCase{"first of two hits",
                 {"a/docker:x", "b/docker:x"},
                 "{root}/a:{root}/b",
                 "docker",
                 "a/docker"},
        PathCase{"directory passed over",
                 {"a/docker:d", "b/docker:x"},
                 "{root}/a:{root}/b",
                 "docker",
                 "b/docker"},
        PathCase{"non-executable passed over",
                 {"a/docker:r", "b/docker:x"},
                 "{root}/a:{root}/b",
                 "docker",
                 "b/docker"},
        PathCase{"missing directory passed over",
                 {"b/docker:x"},
                 "{root}/nope:{root}/b",
                 "docker",
                 "b/docker"},
        PathCase{"empty entry is the current directory and refuses",
                 {"docker:x", "b/docker:x"},
                 ":{root}/b",
                 "docker",
                 std::nullopt},
        PathCase{
            "dot entry refuses", {"docker:x", "b/docker:x"}, ".:{root}/b", "docker", std::nullopt},
        PathCase{"relative directory refuses",
                 {"a/docker:x", "b/docker:x"},
                 "a:{root}/b",
                 "docker",
                 std::nullopt},
        PathCase{"trailing empty entry after a miss refuses",
                 {"docker:x"},
                 "{root}/b:",
                 "docker",
                 std::nullopt},
        PathCase{"relative entry without a hit is passed over",
                 {"b/docker:x"},
                 "a:.:{root}/b",
                 "docker",
                 "b/docker"},
        PathCase{"name not present", {"a/podman:x"}, "{root}/a", "docker", std::nullopt}),
    byLabel);

// A hit is reported under the link's own path, not its target's. A link whose target does not
// exist counts as no hit.
TEST(PathSearch, FollowsSymbolicLinks) {
  TempDir root;
  makeDirectory(root / "bin");
  writeFile(root / "real", "#!/bin/sh\n", 0755);
  ASSERT_EQ(symlink((root / "real").c_str(), (root / "bin/docker").c_str()), 0);
  ASSERT_EQ(symlink((root / "missing").c_str(), (root / "bin/podman").c_str()), 0);
  EXPECT_EQ(engine::searchPath("docker", (root / "bin").c_str()), root / "bin/docker");
  EXPECT_EQ(engine::searchPath("podman", (root / "bin").c_str()), std::nullopt);
}

TEST(PathSearch, NullPathFindsNothing) {
  EXPECT_EQ(engine::searchPath("sh", nullptr), std::nullopt);
}

}  // namespace
