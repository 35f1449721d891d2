#include "engine/signal_names.h"
#include "engine/subprocess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(SignalNames, NamesTheCommonSignals) {
  EXPECT_EQ(signalName(SIGHUP), "hangup");
  EXPECT_EQ(signalName(SIGKILL), "killed");
  EXPECT_EQ(signalName(SIGSEGV), "segmentation fault");
  EXPECT_EQ(signalName(SIGPIPE), "broken pipe");
  EXPECT_EQ(signalName(SIGTERM), "terminated");
  EXPECT_EQ(signalName(SIGSTKFLT), "stack fault");
  EXPECT_EQ(signalName(SIGSYS), "bad system call");
  EXPECT_EQ(signalName(31), "bad system call");
  EXPECT_EQ(signalName(SIGCHLD), "child exited");
  EXPECT_EQ(signalName(SIGUSR1), "user defined signal 1");
}

TEST(SignalNames, NumbersOutsideTheTableAreNamedByNumber) {
  EXPECT_EQ(signalName(0), "signal 0");
  EXPECT_EQ(signalName(32), "signal 32");
  EXPECT_EQ(signalName(34), "signal 34");
  EXPECT_EQ(signalName(-1), "signal -1");
}

TEST(WaitStatus, DescribesExitsAndSignals) {
  EXPECT_EQ(describeWaitStatus(0), "");
  EXPECT_EQ(describeWaitStatus(1 << 8), "exit status 1");
  EXPECT_EQ(describeWaitStatus(255 << 8), "exit status 255");
  EXPECT_EQ(describeWaitStatus(SIGKILL), "signal: killed");
  EXPECT_EQ(describeWaitStatus(SIGSEGV | 0x80), "signal: segmentation fault (core dumped)");
  EXPECT_EQ(describeWaitStatus(40), "signal: signal 40");
}

}  // namespace
