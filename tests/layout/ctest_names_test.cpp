#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

// Every test reaches ctest under a readable name that is the same in every
// build, so that `ctest -R` can select it and CI logs can be compared: no
// printed parameter value (byte dumps hold heap addresses), no bare index.

namespace {

TEST(CtestNames, AreReadableAndStable) {
  RunOutcome listing = runProgram({QR_CTEST_COMMAND, "--test-dir", buildDir(), "-N"});
  ASSERT_EQ(listing.exitCode, 0) << listing.out << listing.err;
  const std::regex testLine(R"(^ *Test +#[0-9]+: (.*)$)");
  const std::regex unreadable(R"(GetParam\(\)|TypeParam|byte object|/[0-9]+$)");
  std::istringstream lines(listing.out);
  size_t named = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, testLine)) continue;
    ++named;
    EXPECT_FALSE(std::regex_search(match[1].str(), unreadable)) << match[1].str();
  }
  EXPECT_GT(named, 0u) << listing.out;
}

}  // namespace
