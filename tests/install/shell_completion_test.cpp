// The installed completion files, loaded by real shells from where they were
// installed, the way a new shell finds them by command name.

#include "installed_tree.h"

#include <algorithm>

namespace {

using namespace installed;

class InstalledCompletionTest : public ::testing::Test {
 protected:
  // The prefix stays /usr while DESTDIR moves the files under stage, hence stage/usr as root.
  // gtest builds a new fixture for each test, so each gets its own install, and a failed one ends
  // the test before its body.
  void SetUp() override {
    RunOutcome install = installBuildTree("/usr", dir / "stage");
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    root = dir / "stage/usr";
  }

  RunOptions shell() { return shellEnvironment(dir, root + "/share", root + "/bin"); }

  TempDir dir;
  std::string root;
};

// `name` ends the gtest name, so it must be unique within the suite. `expected` has to be among
// the candidates offered; others may stand beside it.
struct CompletionCase {
  const char* name;
  const char* shell;
  const char* line;
  const char* expected;
};
// Without this gtest would dump the struct's bytes, which are pointers that can differ from run to
// run.
void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.shell << ": " << c.line; }

class ShellCompletesCommandLine : public InstalledCompletionTest,
                                  public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(ShellCompletesCommandLine, OffersTheExpectedCandidate) {
  const CompletionCase& c = GetParam();
  // Compared as a std::string, since == on two char pointers would compare addresses.
  RunOutcome outcome = std::string(c.shell) == "bash" ? completeInBash(c.line, shell())
                                                      : completeInFish(c.line, shell());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<std::string> offered = candidates(outcome.out);
  EXPECT_NE(std::find(offered.begin(), offered.end(), c.expected), offered.end())
      << c.shell << " completing '" << c.line << "' offered:\n"
      << outcome.out << outcome.err;
  std::string line(c.line);
  // For "quorvel-riderize run --pa" the last blank is at 20, so typed is "--pa".
  std::string typed = line.substr(line.rfind(' ') + 1);
  // rfind from position 0 can match only at the start, so a result of 0 means the candidate begins
  // with typed.
  for (const std::string& word : offered)
    EXPECT_EQ(word.rfind(typed, 0), 0u) << word << " does not start with " << typed;
}

INSTANTIATE_TEST_SUITE_P(
    BashAndFish, ShellCompletesCommandLine,
    ::testing::Values(
        CompletionCase{"BashCommandUnderAliasName", "bash", "quorvel-insights ru", "run"},
        CompletionCase{"BashCommandUnderProgramName", "bash", "quorvel-riderize st", "stop"},
        CompletionCase{"BashFlagOfRun", "bash", "quorvel-riderize run --pa", "--package"},
        CompletionCase{"BashFlagOfRunUnderAliasName", "bash", "quorvel-insights run --pro",
                       "--profile"},
        CompletionCase{"BashShellOfCompletion", "bash", "quorvel-insights completion fi", "fish"},
        CompletionCase{"FishCommandUnderAliasName", "fish", "quorvel-insights ru", "run"},
        CompletionCase{"FishCommandUnderProgramName", "fish", "quorvel-riderize st", "stop"},
        CompletionCase{"FishFlagOfRun", "fish", "quorvel-riderize run --pa", "--package"},
        CompletionCase{"FishFlagOfRunUnderAliasName", "fish", "quorvel-insights run --pro",
                       "--profile"},
        CompletionCase{"FishShellOfCompletion", "fish", "quorvel-insights completion fi", "fish"}),
    [](const auto& info) { return std::string(info.param.name); });

// zsh's compinit binds each function in its fpath to the names on the
// function's #compdef line.
TEST_F(InstalledCompletionTest, ZshBindsBothCommandNamesFromSiteFunctions) {
  // Standing first in fpath, the installed folder wins over another copy of the same function. -u
  // accepts the folders without asking about their ownership, and -D keeps compinit from writing a
  // dump file.
  std::string script = "fpath=(" + root +
                       "/share/zsh/site-functions $fpath); autoload -Uz compinit; compinit -u -D; "
                       "print -r -- \"${_comps[quorvel-insights]} ${_comps[quorvel-riderize]}\"";
  RunOutcome outcome = runProgram({"/usr/bin/zsh", "-f", "-c", script}, shell());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // Both names share one function; an unbound name would print as nothing and fail here.
  EXPECT_EQ(outcome.out, "_quorvel-insights _quorvel-insights\n");
}

}  // namespace
