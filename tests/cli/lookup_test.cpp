/*
 * Feeds lists of words to the command search and checks three results: the command chosen, the
 * words left over for flag parsing and the word reported as unknown. The search runs on a small
 * tree of four commands whose flags differ in kind and reach. Each test builds its own tree,
 * because a search notes the name used in the command and one test adds a flag. The table holds
 * the main rules; two further tests cover what changes between searches.
 */
#include "cli/lookup.h"
#include "cli/command.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

// root (global boolean --debug)
//   run (text --profile, text -p, boolean --force/-f)
//     sub
//   other (second name "alt")
struct LookupTree {
  LookupTree() {
    auto noop = [](Command&, const std::vector<std::string>&) {};
    root.use = "tool";
    // The add functions give back the new flag itself, so its remaining fields are set on the
    // spot.
    cli::addBoolFlag(root, "debug", "").global = true;
    run.use = "run";
    run.handler = noop;
    cli::addTextFlag(run, "profile", "");
    // The letter -p belongs to --project, not to --profile, which has no letter.
    cli::addTextFlag(run, "project", "").shorthand = 'p';
    cli::addBoolFlag(run, "force", "").shorthand = 'f';
    sub.use = "sub";
    sub.handler = noop;
    other.use = "other";
    other.alias = "alt";
    other.handler = noop;
    cli::addCommand(root, run);
    cli::addCommand(run, sub);
    cli::addCommand(root, other);
  }
  Command root, run, sub, other;
};

struct LookupCase {
  const char* label;
  std::vector<std::string> words;
  std::string selected;                // command path
  // Only the words that named a command are taken out; the others keep their order.
  std::vector<std::string> remaining;  // words left for the flag parsing
  // Set only when a word at the root matches no command. Below the root such a word is an ordinary
  // argument and this stays empty.
  std::optional<std::string> unknown;
};

std::ostream& operator<<(std::ostream& out, const LookupCase& c) { return out << c.label; }

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, SelectsTheCommandAndLeavesTheOtherWords) {
  const LookupCase& c = GetParam();
  LookupTree tree;
  cli::LookupResult result = cli::lookupCommand(tree.root, c.words);
  EXPECT_EQ(cli::commandPath(*result.command), c.selected);
  EXPECT_EQ(result.words, c.remaining);
  EXPECT_EQ(result.unknownCommand, c.unknown);
}

// What the search skips depends on the flags known at the current command. At the root --profile
// is unknown, so in {"--profile", "dev", "run"} it takes dev along and run is still found. --debug
// is a known boolean and takes nothing, so in {"--debug", "true", "run"} the word true is tried as
// a command, fails and ends the search with all words left in place. After run its own flags
// count: -f leaves sub to be found, while -p takes sub as its value.
INSTANTIATE_TEST_SUITE_P(
    Quirks, LookupTest,
    ::testing::Values(
        LookupCase{"no words", {}, "tool", {}, std::nullopt},
        LookupCase{"command word", {"run"}, "tool run", {}, std::nullopt},
        LookupCase{"known boolean is skipped alone",
                   {"--debug", "run"},
                   "tool run",
                   {"--debug"},
                   std::nullopt},
        LookupCase{"word with = is skipped alone",
                   {"--profile=x", "run"},
                   "tool run",
                   {"--profile=x"},
                   std::nullopt},
        LookupCase{"unknown long flag takes the next word",
                   {"--profile", "dev", "run"},
                   "tool run",
                   {"--profile", "dev"},
                   std::nullopt},
        LookupCase{"--help takes the next word",
                   {"--help", "run"},
                   "tool",
                   {"--help", "run"},
                   std::nullopt},
        LookupCase{"-h takes the next word", {"-h", "run"}, "tool", {"-h", "run"}, std::nullopt},
        LookupCase{
            "a longer group is skipped alone", {"-hv", "run"}, "tool run", {"-hv"}, std::nullopt},
        LookupCase{"-= is skipped alone", {"-=", "run"}, "tool run", {"-="}, std::nullopt},
        LookupCase{"- is skipped alone", {"-", "run"}, "tool run", {"-"}, std::nullopt},
        LookupCase{"empty word is skipped", {"", "run"}, "tool run", {""}, std::nullopt},
        LookupCase{"-- ends the scan", {"--", "run"}, "tool", {"--", "run"}, std::nullopt},
        LookupCase{"names are case-sensitive", {"Run"}, "tool", {"Run"}, "Run"},
        LookupCase{"no abbreviations", {"ru"}, "tool", {"ru"}, "ru"},
        LookupCase{"unknown word at the root",
                   {"--debug", "true", "run"},
                   "tool",
                   {"--debug", "true", "run"},
                   "true"},
        LookupCase{"second name", {"alt", "x"}, "tool other", {"x"}, std::nullopt},
        LookupCase{"below the root a word is positional",
                   {"run", "bogus"},
                   "tool run",
                   {"bogus"},
                   std::nullopt},
        LookupCase{"nested command", {"run", "sub", "x"}, "tool run sub", {"x"}, std::nullopt},
        LookupCase{"the command's own boolean letter is skipped alone",
                   {"run", "-f", "sub"},
                   "tool run sub",
                   {"-f"},
                   std::nullopt},
        LookupCase{"the command's own text letter takes the next word",
                   {"run", "-p", "sub"},
                   "tool run",
                   {"-p", "sub"},
                   std::nullopt},
        LookupCase{"the command's own boolean is skipped alone",
                   {"run", "--force", "sub"},
                   "tool run sub",
                   {"--force"},
                   std::nullopt},
        LookupCase{"an ancestor's global boolean is known below",
                   {"run", "--debug", "sub"},
                   "tool run sub",
                   {"--debug"},
                   std::nullopt}),
    byLabel);

// In the table {"-h", "run"} stays at the root because -h is unknown there and takes run. Once
// addHelpFlag has made it a known boolean, the same words reach run. Moving that call before or
// after a search therefore changes which command is selected.
TEST(Lookup, FlagsAddedLaterChangeWhatTheScanSkips) {
  LookupTree tree;
  cli::addHelpFlag(tree.root);
  cli::LookupResult result = cli::lookupCommand(tree.root, {"-h", "run"});
  EXPECT_EQ(cli::commandPath(*result.command), "tool run");
  EXPECT_EQ(result.words, std::vector<std::string>{"-h"});
}

// Both words lead to the same command, and calledAs holds the one that was typed. The second
// search on the same tree replaces the value of the first, so read it before searching again.
TEST(Lookup, RemembersWhichNameWasUsed) {
  LookupTree tree;
  EXPECT_EQ(cli::lookupCommand(tree.root, {"alt"}).command->calledAs, "alt");
  EXPECT_EQ(cli::lookupCommand(tree.root, {"other"}).command->calledAs, "other");
}

}  // namespace
