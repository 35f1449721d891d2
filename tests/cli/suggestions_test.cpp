/*
 * Checks the "Did you mean this?" help for mistyped commands in three steps: the edit distance
 * between two names, the choice of names from a command tree and the text block that lists them.
 * The fixture builds a tree with ordinary commands and with three that must not be suggested. Its
 * order matters, since suggestions come in the order the commands were added.
 */
#include "cli/suggestions.h"
#include "cli/command.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

struct DistanceCase {
  const char* label;
  std::string from, to;
  size_t distance;
};
void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.label; }

class LevenshteinTest : public ::testing::TestWithParam<DistanceCase> {};

// The distance must be the same in both directions, so each pair is tried both ways.
TEST_P(LevenshteinTest, CountsSingleByteEdits) {
  const DistanceCase& c = GetParam();
  EXPECT_EQ(cli::levenshteinDistance(c.from, c.to), c.distance);
  EXPECT_EQ(cli::levenshteinDistance(c.to, c.from), c.distance);
}

// From rop to run two letters are replaced; from rop to stop one is added and one replaced. From
// kitten to sitting two are replaced and one added. The last pair compares two bytes with one: one
// replaced and one removed make 2, although a reader sees a single character.
INSTANTIATE_TEST_SUITE_P(
    Pairs, LevenshteinTest,
    ::testing::Values(DistanceCase{"both empty", "", "", 0},
                      DistanceCase{"one empty", "", "run", 3},
                      DistanceCase{"equal", "run", "run", 0},
                      DistanceCase{"transposition is two edits", "stpo", "stop", 2},
                      DistanceCase{"rop to run", "rop", "run", 2},
                      DistanceCase{"rop to stop", "rop", "stop", 2},
                      DistanceCase{"true to run", "true", "run", 2},
                      DistanceCase{"hlep to help", "hlep", "help", 2},
                      DistanceCase{"kitten to sitting", "kitten", "sitting", 3},
                      DistanceCase{"bytes not characters", "\xc3\xa9", "e", 2}),
    byLabel);

// A root with the tool's sub-commands in the tool's order, plus a hidden one
// and a built-in help, to see what is never suggested.
class SuggestionTest : public ::testing::Test {
 protected:
  SuggestionTest() {
    auto noop = [](Command&, const std::vector<std::string>&) {};
    for (cli::Command* command : {&run, &stop, &package, &version, &help, &hidden, &grouping}) {
      command->handler = noop;
      cli::addCommand(root, *command);
    }
    // These changes come after addCommand, so the tests rely on the root seeing the members
    // themselves and not copies of them.
    help.handler = nullptr;
    help.builtin = Builtin::Help;
    hidden.hidden = true;
    grouping.handler = nullptr;  // no handler and nothing listed below it
  }
  // The name is the first word of the use line: "package [name]" is suggested as "package".
  static Command named(std::string_view use) {
    Command command;
    command.use = use;
    return command;
  }
  Command root = named("tool");
  Command run = named("run"), stop = named("stop"), package = named("package [name]"),
          version = named("version");
  Command help = named("help [command]"), hidden = named("secret"), grouping = named("group");
};

// A distance of 2 is still close enough: rop is that far from both run and stop. "ver" is four
// letters short of version but matches as its beginning. Case is ignored, as RUN and PACK show,
// and "sto", which is both close to stop and its beginning, yields it once.
TEST_F(SuggestionTest, SuggestsCloseOrPrefixedNamesInTheOrderAdded) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(cli::suggestCommands(root, "stpo"), Names{"stop"});
  // The outer parentheses keep the macro from taking the comma between the names as the end of an
  // argument.
  EXPECT_EQ(cli::suggestCommands(root, "rop"), (Names{"run", "stop"}));
  EXPECT_EQ(cli::suggestCommands(root, "ver"), Names{"version"});
  EXPECT_EQ(cli::suggestCommands(root, "RUN"), Names{"run"});
  EXPECT_EQ(cli::suggestCommands(root, "PACK"), Names{"package"});
  EXPECT_EQ(cli::suggestCommands(root, "sto"), Names{"stop"});
  EXPECT_EQ(cli::suggestCommands(root, "xyzzy"), Names{});
}

// Each word would match by the rules above: hlep is two edits from help, and the others are the
// beginning of a name. So an empty result can only come from the command being left out.
TEST_F(SuggestionTest, NeverSuggestsHelpHiddenOrUnlistedCommands) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(cli::suggestCommands(root, "hlep"), Names{});
  EXPECT_EQ(cli::suggestCommands(root, "he"), Names{});
  EXPECT_EQ(cli::suggestCommands(root, "secre"), Names{});
  EXPECT_EQ(cli::suggestCommands(root, "grou"), Names{});
}

// No names give an empty text, with no heading. Otherwise the block opens with two line breaks,
// which end the message before it and leave a blank line, and it closes with a line break of its
// own.
TEST(SuggestionBlock, ListsEachNameOnATabbedLine) {
  EXPECT_EQ(cli::suggestionBlock({}), "");
  EXPECT_EQ(cli::suggestionBlock({"run", "stop"}), "\n\nDid you mean this?\n\trun\n\tstop\n");
}

}  // namespace
