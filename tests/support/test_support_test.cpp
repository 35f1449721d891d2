// The harness itself: a program that overruns its time is ended with all it
// started, and the helpers never wait for ever on a child they cannot reap.
#include "test_support.h"
#include "stand_in_engine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

// Whether `pid` has ended (a zombie waiting for its new parent counts).
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  if (!std::getline(stat, fields)) return true;
  size_t state = fields.rfind(')');
  return state == std::string::npos || fields.compare(state + 2, 1, "Z") == 0;
}

TEST(RunProgram, TimeOutEndsTheGrandchildrenThatHoldTheOutput) {
  TempDir dir;
  const std::string pidFile = dir / "grandchild";
  // The grandchild holds standard output for two seconds, then lets go of it
  // and lives on: only a kill of the whole group ends it with the time-out.
  const std::string script =
      "sh -c 'echo $$ > \"$0\"; sleep 2; exec sleep 60 >/dev/null 2>&1' \"$0\" &\n"
      "exec sleep 60\n";
  RunOptions options;
  options.timeoutSeconds = 0.5;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    runProgram({"/bin/sh", "-c", script, pidFile}, options);
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("timed out: /bin/sh"),
            std::string::npos)
      << failures.GetTestPartResult(0).message();

  std::string text = readFile(pidFile);
  ASSERT_FALSE(text.empty()) << "the grandchild never started";
  pid_t grandchild = std::stoi(text);
  // The kill has been sent; the dead grandchild may still wait to be reaped.
  for (int tries = 0; tries < 500 && !processEnded(grandchild); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool ended = processEnded(grandchild);
  if (!ended) ::kill(grandchild, SIGKILL);
  EXPECT_TRUE(ended) << "the grandchild outlived the time-out";
}

// With SIGCHLD ignored the system reaps children itself and waitpid fails.
TEST(StandInEngine, CoreDumpProbeReturnsWhenItsChildCannotBeWaitedFor) {
  TempDir dir;
  EXPECT_EXIT(
      {
        ::alarm(20);  // a probe that loops for ever ends here
        std::signal(SIGCHLD, SIG_IGN);
        standin::systemWritesCore(dir.path());
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
