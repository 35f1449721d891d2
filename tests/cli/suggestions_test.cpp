#include "cli/command.h"
#include "cli/suggestions.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

struct DistanceCase {
  std::string from, to;
  size_t distance;
};

class LevenshteinTest : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(LevenshteinTest, CountsSingleByteEdits) {
  const DistanceCase& c = GetParam();
  EXPECT_EQ(cli::levenshteinDistance(c.from, c.to), c.distance);
  EXPECT_EQ(cli::levenshteinDistance(c.to, c.from), c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, LevenshteinTest,
    ::testing::Values(DistanceCase{"", "", 0}, DistanceCase{"", "run", 3}, DistanceCase{"run", "run", 0},
                      DistanceCase{"stpo", "stop", 2},       // a transposition is two edits
                      DistanceCase{"rop", "run", 2}, DistanceCase{"rop", "stop", 2},
                      DistanceCase{"true", "run", 2}, DistanceCase{"hlep", "help", 2},
                      DistanceCase{"kitten", "sitting", 3},
                      DistanceCase{"\xc3\xa9", "e", 2}));    // bytes, not characters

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
    help.handler = nullptr;
    help.builtin = Builtin::Help;
    hidden.hidden = true;
    grouping.handler = nullptr;  // no handler and nothing listed below it
  }
  static Command named(std::string_view use) {
    Command command;
    command.use = use;
    return command;
  }
  Command root = named("tool");
  Command run = named("run"), stop = named("stop"), package = named("package [name]"), version = named("version");
  Command help = named("help [command]"), hidden = named("secret"), grouping = named("group");
};

TEST_F(SuggestionTest, SuggestsCloseOrPrefixedNamesInTheOrderAdded) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(cli::suggestCommands(root, "stpo"), Names{"stop"});
  EXPECT_EQ(cli::suggestCommands(root, "rop"), (Names{"run", "stop"}));
  EXPECT_EQ(cli::suggestCommands(root, "ver"), Names{"version"});
  EXPECT_EQ(cli::suggestCommands(root, "RUN"), Names{"run"});
  EXPECT_EQ(cli::suggestCommands(root, "PACK"), Names{"package"});
  EXPECT_EQ(cli::suggestCommands(root, "sto"), Names{"stop"});
  EXPECT_EQ(cli::suggestCommands(root, "xyzzy"), Names{});
}

TEST_F(SuggestionTest, NeverSuggestsHelpHiddenOrUnlistedCommands) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(cli::suggestCommands(root, "hlep"), Names{});
  EXPECT_EQ(cli::suggestCommands(root, "he"), Names{});
  EXPECT_EQ(cli::suggestCommands(root, "secre"), Names{});
  EXPECT_EQ(cli::suggestCommands(root, "grou"), Names{});
}

TEST(SuggestionBlock, ListsEachNameOnATabbedLine) {
  EXPECT_EQ(cli::suggestionBlock({}), "");
  EXPECT_EQ(cli::suggestionBlock({"run", "stop"}), "\n\nDid you mean this?\n\trun\n\tstop\n");
}

}  // namespace
