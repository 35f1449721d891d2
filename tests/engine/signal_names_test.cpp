/*
 * Checks the wording for signal numbers and for raw wait statuses; the statuses are built from
 * bits, so no child process is needed.
 */
#include "engine/signal_names.h"
#include "engine/subprocess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(SignalNames, NamesTheCommonSignals) {
  EXPECT_EQ(engine::signalName(SIGHUP), "hangup");
  EXPECT_EQ(engine::signalName(SIGKILL), "killed");
  EXPECT_EQ(engine::signalName(SIGSEGV), "segmentation fault");
  EXPECT_EQ(engine::signalName(SIGPIPE), "broken pipe");
  EXPECT_EQ(engine::signalName(SIGTERM), "terminated");
  EXPECT_EQ(engine::signalName(SIGSTKFLT), "stack fault");
  EXPECT_EQ(engine::signalName(SIGSYS), "bad system call");
  EXPECT_EQ(engine::signalName(31), "bad system call");
  EXPECT_EQ(engine::signalName(SIGCHLD), "child exited");
  EXPECT_EQ(engine::signalName(SIGUSR1), "user defined signal 1");
}

// Numbers without a name, including 0 and -1, which are no signals at all, still give a readable
// text.
TEST(SignalNames, NumbersOutsideTheTableAreNamedByNumber) {
  EXPECT_EQ(engine::signalName(0), "signal 0");
  EXPECT_EQ(engine::signalName(32), "signal 32");
  EXPECT_EQ(engine::signalName(34), "signal 34");
  EXPECT_EQ(engine::signalName(-1), "signal -1");
}

// On Linux the exit code sits in bits 8 to 15 and the terminating signal in the low seven bits,
// with 0x80 marking a core dump: SIGSEGV | 0x80 is 11 + 128 = 139. Exit code 0 gives an empty
// text.
TEST(WaitStatus, DescribesExitsAndSignals) {
  EXPECT_EQ(engine::describeWaitStatus(0), "");
  EXPECT_EQ(engine::describeWaitStatus(1 << 8), "exit status 1");
  EXPECT_EQ(engine::describeWaitStatus(255 << 8), "exit status 255");
  EXPECT_EQ(engine::describeWaitStatus(SIGKILL), "signal: killed");
  EXPECT_EQ(engine::describeWaitStatus(SIGSEGV | 0x80), "signal: segmentation fault (core dumped)");
  EXPECT_EQ(engine::describeWaitStatus(40), "signal: signal 40");
}

}  // namespace
