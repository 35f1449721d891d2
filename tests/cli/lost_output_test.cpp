// Commands whose output is the whole of their work fail when it is lost: a
// completion script redirected into a file on a full disk must not leave an
// empty file behind a zero exit status.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

struct LostOutputCase {
  const char* label;
  const char* words;  // the tool's words, as the shell would split them
};

class LostOutputTest : public ::testing::TestWithParam<LostOutputCase> {
 protected:
  LostOutputTest() {
    makeDirectory(dir_ / "bin");
    writeExecutable(dir_ / "bin/docker", "#!/bin/sh\necho called >> \"$0.calls\"\n");
  }

  // Runs the tool through a shell so that its standard output can be pointed
  // at a device.
  RunOutcome runWithStdout(const std::string& target) {
    RunOptions options;
    options.env["PATH"] = dir_ / "bin";
    return runProgram({"/bin/sh", "-c", "exec \"$0\" " + std::string(GetParam().words) + " >" + target, toolPath()},
                      options);
  }

  TempDir dir_;
};

TEST_P(LostOutputTest, FullDiskIsAFailureWithTheReason) {
  RunOutcome r = runWithStdout("/dev/full");
  EXPECT_EQ(r.err, "Error: write error: No space left on device\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(fileExists(dir_ / "bin/docker.calls")) << "no engine command for an output-only command";
}

TEST_P(LostOutputTest, DiscardedOutputIsNoFailure) {
  RunOutcome r = runWithStdout("/dev/null");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(OutputOnlyCommands, LostOutputTest,
                         ::testing::Values(LostOutputCase{"version", "version"},
                                           LostOutputCase{"rootHelp", ""},
                                           LostOutputCase{"runHelp", "run --help"},
                                           LostOutputCase{"helpCommand", "help stop"},
                                           LostOutputCase{"bashScript", "completion bash"},
                                           LostOutputCase{"fishScript", "completion fish --no-descriptions"},
                                           LostOutputCase{"completionRequest", "__complete ru"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LostOutput, ErrorReportOnAFullStandardErrorStillExitsWithOne) {
  TempDir dir;
  makeDirectory(dir / "bin");
  writeExecutable(dir / "bin/docker", "#!/bin/sh\n");
  RunOptions options;
  options.env["PATH"] = dir / "bin";
  RunOutcome r = runProgram({"/bin/sh", "-c", "exec \"$0\" stpo 2>/dev/full", toolPath()}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
