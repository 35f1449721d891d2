/*
 * Tests the hidden commands that shell completion scripts call to ask for candidates. Each request
 * passes the words typed so far, the last being the unfinished one, and the reply lists one
 * candidate per line on standard output. Tables cover command names, flags and flag values against
 * a sandbox with AWS profiles in both files. Separate tests cover replies without descriptions,
 * the choice of home directory, and that the request commands stay hidden and do not parse the
 * words they are given.
 */
#include "cli_fixture.h"

#include <gtest/gtest.h>

namespace {

// One candidate per line in alphabetical order, with a tab before the description. The request
// commands themselves must not appear. "help" with an empty word gives the same list, since it
// takes a command path.
const std::string rootCandidates =
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "help\tHelp about any command\n"
    "package\tLoad a package ,Allowed values are: vez-orirar, aws-top-10, aws-well-architected\n"
    "run\tRun a container with AWS profile, IAM role and Assessment Package\n"
    "stop\tStop and delete quorvel-insights\n"
    "version\tversion info\n";

const std::string shellCandidates =
    "bash\tGenerate the autocompletion script for bash\n"
    "fish\tGenerate the autocompletion script for fish\n"
    "powershell\tGenerate the autocompletion script for powershell\n"
    "zsh\tGenerate the autocompletion script for zsh\n";

// Values carry no description and are not sorted: vez-orirar comes first.
const std::string packageNames = "vez-orirar\naws-top-10\naws-well-architected\n";

struct RequestCase {
  const char* label;
  std::vector<std::string> words;  // after the request command; the last is being completed
  // Empty when there is nothing to offer, which is still a success: the test expects status 0 and
  // no error text.
  std::string reply;
};

std::ostream& operator<<(std::ostream& out, const RequestCase& c) { return out << c.label; }

// A sandbox whose home holds AWS profiles in both files.
class CompletionRequestTest : public ::testing::TestWithParam<RequestCase> {
 protected:
  // "default" stands in both files and the sso-session section is no profile, so the expected list
  // default, dev, prod, ci shows that names are merged, repeats dropped and other sections
  // ignored.
  CompletionRequestTest() {
    sandbox.writeAwsFiles(
        "[default]\nregion = eu-west-1\n[profile dev]\n[profile prod]\n[sso-session corp]\n",
        "[default]\n[ci]\n");
  }
  CliSandbox sandbox;
};

// Rows without words send the bare request command, which has to answer as if one empty word had
// been given.
TEST_P(CompletionRequestTest, AnswersWithTheCandidates) {
  std::vector<std::string> args{"__complete"};
  args.insert(args.end(), GetParam().words.begin(), GetParam().words.end());
  RunOutcome outcome = sandbox.run(args);
  EXPECT_EQ(outcome.out, GetParam().reply);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(sandbox.engineCalls().empty());
}

// The words before the last decide where to look. --debug is stepped over, so "ve" still completes
// at the root; an unknown command leaves nothing to offer; and "help completion f" searches below
// completion, as "completion f" would.
INSTANTIATE_TEST_SUITE_P(
    Commands, CompletionRequestTest,
    ::testing::Values(
        RequestCase{"nothing typed", {}, rootCandidates},
        RequestCase{"empty word", {""}, rootCandidates},
        RequestCase{"prefix",
                    {"ru"},
                    "run\tRun a container with AWS profile, IAM role and Assessment Package\n"},
        RequestCase{"after --debug", {"--debug", "ve"}, "version\tversion info\n"},
        RequestCase{"no match", {"x"}, ""},
        RequestCase{"after an unknown command", {"bogus", ""}, ""},
        RequestCase{"completion shells", {"completion", ""}, shellCandidates},
        RequestCase{"help takes a command path", {"help", ""}, rootCandidates},
        RequestCase{"help below completion",
                    {"help", "completion", "f"},
                    "fish\tGenerate the autocompletion script for fish\n"},
        RequestCase{"help after a command without sub-commands", {"help", "run", ""}, ""}),
    byLabel);

// Flags are offered once the word starts with a hyphen, minus those already given. An empty word
// after run offers instead the required flags still missing: both at first, just --profile once
// --package=aws-top-10 is there. After "--" no word is a flag any more, so nothing is offered.
INSTANTIATE_TEST_SUITE_P(
    Flags, CompletionRequestTest,
    ::testing::Values(
        RequestCase{"run flags",
                    {"run", "--p"},
                    "--package\tAssessment Package to use\n--profile\tAWS local profile name\n"},
        RequestCase{"every flag of run",
                    {"run", "-"},
                    "--debug\tEnable debug mode\n--help\thelp for run\n--package\tAssessment "
                    "Package to use\n"
                    "--profile\tAWS local profile name\n--role\tIAM role to use\n"},
        RequestCase{"flags already given are left out",
                    {"run", "--profile", "dev", "--p"},
                    "--package\tAssessment Package to use\n"},
        RequestCase{"an empty word after run points at the required flags",
                    {"run", ""},
                    "--package\tAssessment Package to use\n--profile\tAWS local profile name\n"},
        RequestCase{"only the required flags still missing",
                    {"run", "--package=aws-top-10", ""},
                    "--profile\tAWS local profile name\n"},
        RequestCase{"version flags",
                    {"version", "--"},
                    "--debug\tEnable debug mode\n--help\thelp for version\n"},
        RequestCase{"shell command flags",
                    {"completion", "fish", "--n"},
                    "--no-descriptions\tdisable completion descriptions\n"},
        RequestCase{"nothing after --", {"run", "--", ""}, ""},
        RequestCase{"no flags after --", {"run", "--", "-"}, ""}),
    byLabel);

// For a value after "=", the candidate repeats the flag, because it replaces the whole word:
// "--profile=d" gives "--profile=default" and "--profile=dev", while a separate word gets bare
// names. Before the command word, --package gets no values, as the root does not know that flag. A
// "-" after --profile is a value being typed and matches no profile, so no flags are offered. The
// package command completes its first argument only.
INSTANTIATE_TEST_SUITE_P(
    Values, CompletionRequestTest,
    ::testing::Values(
        RequestCase{"package names for --package", {"run", "--package", ""}, packageNames},
        RequestCase{"package names by prefix",
                    {"run", "--package", "aws"},
                    "aws-top-10\naws-well-architected\n"},
        RequestCase{"package names after =",
                    {"run", "--package=aws-w"},
                    "--package=aws-well-architected\n"},
        RequestCase{"package names before the command word", {"--package", "v"}, ""},
        RequestCase{"profiles for --profile", {"run", "--profile", ""}, "default\ndev\nprod\nci\n"},
        RequestCase{
            "profiles after =", {"run", "--profile=d"}, "--profile=default\n--profile=dev\n"},
        RequestCase{"profile value that looks like a flag", {"run", "--profile", "-"}, ""},
        RequestCase{"nothing for --role", {"run", "--role", ""}, ""},
        RequestCase{"nothing for --role after =", {"run", "--role="}, ""},
        RequestCase{"nothing for a boolean after =", {"run", "--debug="}, ""},
        RequestCase{"package names for the package argument", {"package", ""}, packageNames},
        RequestCase{"package argument by prefix", {"package", "vez"}, "vez-orirar\n"},
        RequestCase{"only the first package argument", {"package", "vez-orirar", ""}, ""},
        RequestCase{"nothing after stop", {"stop", ""}, ""},
        RequestCase{"nothing after version", {"version", ""}, ""},
        RequestCase{"nothing after a shell", {"completion", "bash", ""}, ""}),
    byLabel);

// The same candidates in the same order, with the tab and description left off.
TEST(CompletionRequest, TheSecondNameLeavesOutDescriptions) {
  CliSandbox sandbox;
  EXPECT_EQ(sandbox.run({"__completeNoDesc", ""}).out,
            "completion\nhelp\npackage\nrun\nstop\nversion\n");
  EXPECT_EQ(sandbox.run({"__completeNoDesc", "run", "--p"}).out, "--package\n--profile\n");
}

// run mounts the ~/.aws of the home the user database names; HOME may name
// another directory (under sudo it is the invoking user's): its profiles
// would not be there in the container.
TEST(CompletionRequest, OffersTheProfilesOfTheHomeThatRunMounts) {
  CliSandbox sandbox;
  sandbox.writeAwsFiles("[profile mounted]\n", "[mounted-too]\n");
  makeDirectory(sandbox.homeVariable + "/.aws");
  writeFile(sandbox.homeVariable + "/.aws/config", "[profile only-in-home-variable]\n");
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(sandbox.homeVariable), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    // Calls runProgram itself because run() fixes HOME. The words still go through command(),
    // which puts the sandbox's home into the user database. The three rounds set HOME to a
    // directory with a profile of its own, to an empty string, and not at all; the reply must stay
    // the same.
    RunOptions options = sandbox.options();
    options.env["HOME"] = home;
    RunOutcome outcome =
        runProgram(sandbox.command({toolPath(), "__complete", "run", "--profile", ""}), options);
    EXPECT_EQ(outcome.out, "mounted\nmounted-too\n") << "HOME=" << home.value_or("(unset)");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
  }
}

TEST(CompletionRequest, IsHiddenFromListingsAndHelp) {
  CliSandbox sandbox;
  EXPECT_EQ(sandbox.run({}).out.find("__complete"), std::string::npos);
  RunOutcome topic = sandbox.run({"help", "__complete"});
  // rfind with position 0 matches only at the start, so this requires the text to begin with the
  // line without fixing what follows.
  EXPECT_EQ(topic.err.rfind("Unknown help topic [`__complete`]\n", 0), 0u) << topic.err;
}

// Elsewhere these words would stop the tool with an error or print help; --debug=maybe, for one,
// is rejected by run itself. Inside a request they are merely text to complete, so the status
// stays 0 and no usage appears.
TEST(CompletionRequest, WordsThatLookLikeFlagsAreNotParsedAsTheRequestsOwn) {
  CliSandbox sandbox;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"__complete", "--bogus"},
                                               {"__complete", "-h"},
                                               {"__complete", "--help", ""},
                                               {"__complete", "run", "--debug=maybe", ""}}) {
    RunOutcome outcome = sandbox.run(args);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.find("Usage:"), std::string::npos) << outcome.out;
  }
}

}  // namespace
