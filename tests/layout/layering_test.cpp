/*
 * Runs the layering script as a separate program and judges it by its exit code and printed text.
 * The real source tree has to pass with 0. The other tests build a small throwaway src/, plant one
 * offence in it and expect 1 with a message that names the file.
 */
#include "test_support.h"

#include <gtest/gtest.h>

// The folders under src/ form layers (see ARCHITECTURE.md); scripts/check-layering
// is the rule's only statement, so these tests check the real tree and that
// the check notices a broken include.

namespace {

std::string checker() { return sourceDir() + "/scripts/check-layering"; }

TEST(Layering, TheSourceTreeFollowsTheRule) {
  RunOutcome outcome = runProgram({checker(), sourceDir() + "/src"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

struct BrokenInclude {
  const char* label;
  std::string file;     // under the fake src/
  std::string include;  // what that file includes
};

void PrintTo(const BrokenInclude& c, std::ostream* os) { *os << c.label; }

class LayeringViolation : public ::testing::TestWithParam<BrokenInclude> {};

TEST_P(LayeringViolation, IsReportedWithItsLine) {
  const BrokenInclude& c = GetParam();
  TempDir tree;
  makeDirectory(tree / "src");
  for (const char* folder : {"console", "engine", "assessment", "cli", "app"})
    makeDirectory(tree / ("src/" + std::string(folder)));
  // A harmless file beside the broken one; the exact comparison of the output below fails if it is
  // reported too.
  writeFile(tree / "src/console/output.h", "#pragma once\n");
  writeFile(tree / ("src/" + c.file),
            "#pragma once\n\n#include <string>\n#include \"" + c.include + "\"\n");

  RunOutcome outcome = runProgram({checker(), tree / "src"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
  // The layer is the part of the path before the first slash: console/spinner.h gives
  // "console/spinner.h:4: console must not include "engine/command_runner.h"".
  EXPECT_EQ(outcome.out, c.file + ":4: " + c.file.substr(0, c.file.find('/')) +
                             " must not include \"" + c.include + "\"\n")
      << outcome.err;
}

// Four folders take a turn as the offender, cli twice: once towards engine, once towards app.
INSTANTIATE_TEST_SUITE_P(
    EveryLayer, LayeringViolation,
    ::testing::Values(
        BrokenInclude{"ConsoleReachingUp", "console/spinner.h", "engine/command_runner.h"},
        BrokenInclude{"EngineReachingUp", "engine/subprocess.cpp", "assessment/user_home.h"},
        BrokenInclude{"AssessmentIntoCommandLine", "assessment/workflows.cpp", "cli/command.h"},
        BrokenInclude{"CommandLineIntoEngine", "cli/execute.cpp", "engine/command_runner.h"},
        BrokenInclude{"CommandLineIntoProgram", "cli/command.h", "app/command_tree.h"}),
    [](const ::testing::TestParamInfo<BrokenInclude>& info) {
      return std::string(info.param.label);
    });

TEST(Layering, AFileOutsideTheKnownFoldersIsReported) {
  TempDir tree;
  makeDirectory(tree / "src");
  makeDirectory(tree / "src/misc");
  writeFile(tree / "src/misc/helper.h", "#pragma once\n");
  RunOutcome outcome = runProgram({checker(), tree / "src"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
  // Only part of the output is matched, so text around this message does not matter.
  EXPECT_NE(outcome.out.find("misc/helper.h: not in a known folder"), std::string::npos)
      << outcome.out;
}

}  // namespace
