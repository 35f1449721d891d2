/*
 * Pins down the text of a console status line, made of a local-time stamp, the message and a
 * closing line break, under a fixture that fixes the time zone to UTC, and checks that the fatal
 * variant ends the process with status 1.
 */
#include "console/status_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class StatusLineFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer from getenv. hadTz_
    // keeps an unset TZ apart from an empty one.
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(StatusLineFormat, PadsEveryFieldAndAppendsOneLineBreak) {
  // 2026-01-02 03:04:05 UTC
  EXPECT_EQ(console::formatStatusLine("Running Assessment", 1767323045),
            "2026/01/02 03:04:05 Running Assessment\n");
}

TEST_F(StatusLineFormat, KeepsAnExistingTrailingLineBreak) {
  EXPECT_EQ(console::formatStatusLine("done\n", 1767323045), "2026/01/02 03:04:05 done\n");
  EXPECT_EQ(console::formatStatusLine("two\n\n", 1767323045), "2026/01/02 03:04:05 two\n\n");
}

TEST_F(StatusLineFormat, EmptyMessageStillEndsWithALineBreak) {
  EXPECT_EQ(console::formatStatusLine("", 1767323045), "2026/01/02 03:04:05 \n");
}

TEST_F(StatusLineFormat, UsesLocalTime) {
  // POSIX offsets count westwards, so UTC-3 lies ahead of UTC and 03:04:05 reads 06:04:05.
  // TearDown puts the old zone back.
  setenv("TZ", "UTC-3", 1);  // three hours east of UTC
  tzset();
  EXPECT_EQ(console::formatStatusLine("x", 1767323045), "2026/01/02 06:04:05 x\n");
}

TEST(StatusLog, FatalWritesTheLineAndExitsWithOne) {
  EXPECT_EXIT(
      console::logFatal("no container engine detected"), ::testing::ExitedWithCode(1),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} no container engine detected\n$");
}

}  // namespace
