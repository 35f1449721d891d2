// Commands whose output is the whole of their work fail when it is lost: a
// completion script redirected into a file on a full disk must not leave an
// empty file behind a zero exit status. A reader that went away needs no
// word about it, and output nobody asked for (a closed descriptor, the null
// device) is no failure.
#include "stand_in_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace standin;

struct OutputOnlyCommand {
  const char* label;
  std::vector<std::string> words;
};

struct LostOutputCase {
  const char* label;
  Sink out;
  std::string err;  // what standard error must hold
  int exitCode;
};

void PrintTo(const OutputOnlyCommand& c, std::ostream* os) { *os << c.label; }
void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.label; }

class LostOutputTest
    : public ::testing::TestWithParam<std::tuple<OutputOnlyCommand, LostOutputCase>> {};

TEST_P(LostOutputTest, EndsAsTheLossDeserves) {
  const auto& [command, loss] = GetParam();
  StandInEngine engine;
  RunOptions options = engine.options();
  options.out = loss.out;
  RunOutcome r = runTool(command.words, options);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.err, loss.err);
  EXPECT_EQ(r.exitCode, loss.exitCode) << r.err;
  EXPECT_TRUE(engine.calls().empty()) << "no engine command for an output-only command";
}

INSTANTIATE_TEST_SUITE_P(
    OutputOnlyCommands, LostOutputTest,
    ::testing::Combine(
        ::testing::Values(
            OutputOnlyCommand{"version", {"version"}}, OutputOnlyCommand{"rootHelp", {}},
            OutputOnlyCommand{"runHelp", {"run", "--help"}},
            OutputOnlyCommand{"helpCommand", {"help", "stop"}},
            OutputOnlyCommand{"bashScript", {"completion", "bash"}},
            OutputOnlyCommand{"fishScript", {"completion", "fish", "--no-descriptions"}},
            OutputOnlyCommand{"completionRequest", {"__complete", "ru"}}),
        ::testing::Values(LostOutputCase{"FullDisk", Sink::DiskFull,
                                         "Error: write error: No space left on device\n", 1},
                          LostOutputCase{"ReaderGone", Sink::ReaderGone, "", 1},
                          LostOutputCase{"Discarded", Sink::Discarded, "", 0},
                          LostOutputCase{"Closed", Sink::Closed, "", 0})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
    });

TEST(LostOutput, ErrorReportOnAFullStandardErrorStillExitsWithOne) {
  StandInEngine engine;
  RunOptions options = engine.options();
  options.err = Sink::DiskFull;
  RunOutcome r = runTool({"stpo"}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
