/*
 * Runs the tool in a sandbox with many command lines and compares its output, error text and exit
 * code with the expected texts. One parameterised test serves all the help pages, and three tables
 * of cases feed it: the root, the commands and the completion commands. Separate tests check the
 * layout of the expected pages themselves, the answer to an unknown help topic and the version
 * line. A new way to reach a page needs only a new row in a table.
 */
#include "build_config.h"
#include "cli_fixture.h"
#include "expected_texts.h"

#include <gtest/gtest.h>

namespace {

struct PageCase {
  const char* label;
  std::vector<std::string> args;
  // A reference, so the page must outlive the case. The constants in `expected` do; a literal
  // given here would make a temporary string that is soon gone.
  const std::string& page;
};

// Lets GoogleTest show the label when a case fails, in place of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PageCase& c) { return out << c.label; }
// GoogleTest allows only letters, digits and underscores in the name of a case, and labels such as
// "--help" hold other characters, so the label goes through caseName first.
std::string pageCaseName(const ::testing::TestParamInfo<PageCase>& info) {
  return caseName(info.param.label);
}

class HelpPageTest : public ::testing::TestWithParam<PageCase> {};

// Every way of asking for a page shows the whole page on standard output,
// nothing on standard error, runs no engine command and exits with 0.
TEST_P(HelpPageTest, ShowsTheWholePage) {
  CliSandbox sandbox;
  RunOutcome outcome = sandbox.run(GetParam().args);
  EXPECT_EQ(outcome.out, GetParam().page);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(sandbox.engineCalls().empty());
}

// In {"-h", "run"} the search for the command takes run for the value of -h, so the root page
// appears and not the page of run. An empty word and a lone "-" are passed over as well. The
// lookup tests show the same rules on a smaller tree.
INSTANTIATE_TEST_SUITE_P(
    Root, HelpPageTest,
    ::testing::Values(
        PageCase{"no words", {}, expected::rootPage},
        PageCase{"one empty word", {""}, expected::rootPage},
        PageCase{"only --debug", {"--debug"}, expected::rootPage},
        PageCase{"-h", {"-h"}, expected::rootPage},
        PageCase{"--help", {"--help"}, expected::rootPage},
        PageCase{"help", {"help"}, expected::rootPage},
        PageCase{"-h before run takes run as its value", {"-h", "run"}, expected::rootPage},
        PageCase{"--help before run takes run as its value", {"--help", "run"}, expected::rootPage},
        PageCase{"-- ends the scan before run", {"--", "run"}, expected::rootPage},
        PageCase{"- alone is no command word", {"-"}, expected::rootPage}),
    pageCaseName);

// Asking for help wins over the other checks: run lacks its required flags, stop has words too
// many and package lacks its argument, yet each shows its page. In "help run extra" the search
// stops at run and ignores the rest. --debug takes no value, so run after it is still found as the
// command.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelpPageTest,
    ::testing::Values(
        PageCase{"run -h", {"run", "-h"}, expected::runPage},
        PageCase{"run --help without required flags", {"run", "--help"}, expected::runPage},
        PageCase{"--debug run --help", {"--debug", "run", "--help"}, expected::runPage},
        PageCase{"help run", {"help", "run"}, expected::runPage},
        PageCase{"help run extra", {"help", "run", "extra"}, expected::runPage},
        PageCase{
            "stop --help despite extra words", {"stop", "a", "b", "--help"}, expected::stopPage},
        PageCase{"help stop", {"help", "stop"}, expected::stopPage},
        PageCase{
            "package --help without its argument", {"package", "--help"}, expected::packagePage},
        PageCase{"help package", {"help", "package"}, expected::packagePage},
        PageCase{"version -h", {"version", "-h"}, expected::versionPage},
        PageCase{"help version", {"help", "version"}, expected::versionPage},
        PageCase{"help help", {"help", "help"}, expected::helpPage},
        PageCase{"help -h", {"help", "-h"}, expected::helpPage}),
    pageCaseName);

// An unknown shell name is not an error: "completion tcsh" gives the same page as completion
// alone. The rows that name a known shell all ask for help, by a flag or by the help command,
// since without that the command does its real work.
INSTANTIATE_TEST_SUITE_P(
    Completion, HelpPageTest,
    ::testing::Values(
        PageCase{"completion alone", {"completion"}, expected::completionPage},
        PageCase{
            "completion with an unknown shell", {"completion", "tcsh"}, expected::completionPage},
        PageCase{"completion --help", {"completion", "--help"}, expected::completionPage},
        PageCase{"help completion", {"help", "completion"}, expected::completionPage},
        PageCase{"completion bash -h", {"completion", "bash", "-h"}, expected::bashPage},
        PageCase{"help completion bash", {"help", "completion", "bash"}, expected::bashPage},
        PageCase{"completion zsh --help", {"completion", "zsh", "--help"}, expected::zshPage},
        PageCase{"completion fish --help", {"completion", "fish", "--help"}, expected::fishPage},
        PageCase{"completion powershell --help",
                 {"completion", "powershell", "--help"},
                 expected::powershellPage}),
    pageCaseName);

TEST(HelpPageLayout, NoLineEndsWithBlanksAndEveryPageEndsWithOneLineBreak) {
  for (const std::string* page :
       {&expected::rootPage, &expected::runPage, &expected::bashPage, &expected::helpPage}) {
    // Must stop the test here, because back() on an empty string is undefined and size() - 2 would
    // wrap around.
    ASSERT_FALSE(page->empty());
    EXPECT_EQ(page->back(), '\n');
    // Two line breaks at the end would mean a blank last line.
    EXPECT_NE(page->substr(page->size() - 2), "\n\n");
    EXPECT_EQ(page->find(" \n"), std::string::npos) << *page;
  }
}

// The message goes to standard error and standard output stays empty, but the exit code is still
// 0.
TEST(HelpTopic, UnknownTopicListsTheWordsAndTheRootUsageWithoutItsHelpFlag) {
  CliSandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The first word decides: foo is no command, so the known word run after it does not help. Words
  // stand in back quotes where they can, even with a raw tab inside. A word with a back quote or a
  // line break gets double quotes instead, and the line break is then written as \n.
  for (const Case& c : std::vector<Case>{
           {{"help", "foo"}, "Unknown help topic [`foo`]\n"},
           {{"help", "foo", "bar"}, "Unknown help topic [`foo` `bar`]\n"},
           {{"help", "foo", "run"}, "Unknown help topic [`foo` `run`]\n"},
           {{"help", "a`b", "tab\there"}, "Unknown help topic [\"a`b\" `tab\there`]\n"},
           {{"help", "new\nline"}, "Unknown help topic [\"new\\nline\"]\n"}}) {
    RunOutcome outcome = sandbox.run(c.args);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.line + expected::rootUsageWithoutHelpFlag);
    EXPECT_EQ(outcome.exitCode, 0);
  }
  EXPECT_TRUE(sandbox.engineCalls().empty());
}

TEST(VersionCommand, PrintsTheBuildVersion) {
  CliSandbox sandbox;
  // The element type of the list is deduced from the first entry alone, which is why only that one
  // spells it out.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"},
                                               {"version", "--debug"},
                                               {"--debug", "version"},
                                               {"version", "--"}}) {
    RunOutcome outcome = sandbox.run(args);
    EXPECT_EQ(outcome.out, std::string("Version: ") + buildVersion + "\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
  }
  EXPECT_TRUE(sandbox.engineCalls().empty());
}

}  // namespace
