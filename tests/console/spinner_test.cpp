#include "console/spinner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::array<std::string, 4> expectedFrames = {"\r| Please wait...", "\r/ Please wait...",
                                                   "\r- Please wait...", "\r\\ Please wait..."};

// Standard output redirected into a packet pipe: every write(2) becomes one
// packet, so reading packets shows how the text was cut into writes. The pipe
// is made large enough to hold many seconds of frames unread.
class StdoutCapture {
 public:
  StdoutCapture() {
    int fds[2];
    if (::pipe2(fds, O_DIRECT | O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    readEnd_ = fds[0];
    savedStdout_ = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
  }
  ~StdoutCapture() {
    restore();
    ::close(readEnd_);
  }

  size_t pendingBytes() const {
    int bytes = 0;
    ::ioctl(readEnd_, FIONREAD, &bytes);
    return static_cast<size_t>(bytes);
  }

  // Waits (without asserting on time) until `bytes` bytes stand in the pipe.
  bool waitForBytes(size_t bytes) const {
    for (int tries = 0; tries < 1000 && pendingBytes() < bytes; ++tries)
      std::this_thread::sleep_for(10ms);
    return pendingBytes() >= bytes;
  }

  // Gives standard output back, then returns every write that was captured.
  std::vector<std::string> finish() {
    restore();
    ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
    std::vector<std::string> writes;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
      if (n > 0) {
        writes.emplace_back(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return writes;
    }
  }

 private:
  void restore() {
    if (savedStdout_ < 0) return;
    ::dup2(savedStdout_, STDOUT_FILENO);
    ::close(savedStdout_);
    savedStdout_ = -1;
  }

  int readEnd_ = -1;
  int savedStdout_ = -1;
};

const size_t frameSize = expectedFrames[0].size();

// Every write is one whole frame, and the frames cycle from "|" on.
void expectFrameCycle(const std::vector<std::string>& writes) {
  for (size_t i = 0; i < writes.size(); ++i)
    EXPECT_EQ(writes[i], expectedFrames[i % 4]) << "write " << i;
}

// Long enough for a drawing task that missed the flag to have written its
// last frame; the assertions hold however long it really takes.
void letStragglersFinish() { std::this_thread::sleep_for(350ms); }

size_t totalBytes(const std::vector<std::string>& writes) {
  size_t total = 0;
  for (const std::string& write : writes) total += write.size();
  return total;
}

struct StoppedDrawing {
  bool drew = false;       // the frames asked for appeared before Stop
  size_t bytesAtStop = 0;  // every frame written before Stop, maybe one after
  std::vector<std::string> writes;
};

// Lets a spinner draw `frames` frames, stops it `stops` times, and collects
// everything it wrote.
StoppedDrawing drawAndStop(size_t frames, int stops = 1) {
  StdoutCapture capture;
  StoppedDrawing result;
  std::shared_ptr<console::Spinner> spinner = console::NewSpinner();
  console::Start(spinner);
  result.drew = capture.waitForBytes(frames * frameSize);
  for (int i = 0; i < stops; ++i)
    console::Stop(*spinner);  // a full stop signal must not block a second console::Stop
  result.bytesAtStop = capture.pendingBytes();
  letStragglersFinish();
  result.writes = capture.finish();
  return result;
}

TEST(Spinner, DrawsTheFourFramesInOrderEachInOneWriteStartingWithABar) {
  StoppedDrawing drawing = drawAndStop(9);
  ASSERT_TRUE(drawing.drew);
  ASSERT_GE(drawing.writes.size(), 9u);
  expectFrameCycle(drawing.writes);
}

TEST(Spinner, StopWritesNothingAndAtMostOneFrameFollowsIt) {
  StoppedDrawing drawing = drawAndStop(3);
  ASSERT_TRUE(drawing.drew);
  EXPECT_LE(totalBytes(drawing.writes), drawing.bytesAtStop + frameSize);
  expectFrameCycle(drawing.writes);  // no newline, blank or clearing from Stop
}

TEST(Spinner, ASecondStopReturnsAndChangesNothing) {
  StoppedDrawing drawing = drawAndStop(1, 2);
  ASSERT_TRUE(drawing.drew);
  EXPECT_LE(totalBytes(drawing.writes), drawing.bytesAtStop + frameSize);
  expectFrameCycle(drawing.writes);
}

TEST(Spinner, StopRightAfterStartLeavesNothingOrTheFirstFrame) {
  StdoutCapture capture;
  std::shared_ptr<console::Spinner> spinner = console::NewSpinner();
  console::Start(spinner);
  console::Stop(*spinner);
  letStragglersFinish();
  std::vector<std::string> writes = capture.finish();

  ASSERT_LE(writes.size(), 1u);
  expectFrameCycle(writes);
}

TEST(Spinner, StopWithoutStartWritesNothing) {
  StdoutCapture capture;
  std::shared_ptr<console::Spinner> spinner = console::NewSpinner();
  console::Stop(*spinner);
  letStragglersFinish();
  EXPECT_EQ(capture.finish(), std::vector<std::string>{});
  EXPECT_FALSE(spinner->active);
}

// Start again right after a Stop, while the drawing task still sleeps: one
// task draws on, so the frames keep their cycle (a fresh task may begin at
// "|" again). Two tasks would draw every frame twice: "|", "|", "/", "/", ...
TEST(Spinner, StartAfterStopLeavesOneDrawingTask) {
  StdoutCapture capture;
  std::shared_ptr<console::Spinner> spinner = console::NewSpinner();
  console::Start(spinner);
  ASSERT_TRUE(capture.waitForBytes(frameSize));
  console::Stop(*spinner);
  console::Start(spinner);
  bool drew = capture.waitForBytes(capture.pendingBytes() + 8 * frameSize);
  console::Stop(*spinner);
  letStragglersFinish();
  std::vector<std::string> writes = capture.finish();

  ASSERT_TRUE(drew);
  for (size_t i = 0; i < writes.size(); ++i) {
    ASSERT_NE(std::find(expectedFrames.begin(), expectedFrames.end(), writes[i]),
              expectedFrames.end())
        << "write " << i << " is no frame";
    if (i == 0 || writes[i] == expectedFrames[0]) continue;
    size_t previous = std::find(expectedFrames.begin(), expectedFrames.end(), writes[i - 1]) -
                      expectedFrames.begin();
    EXPECT_EQ(writes[i], expectedFrames[(previous + 1) % 4])
        << "write " << i << " does not follow write " << i - 1;
  }
}

TEST(Spinner, DrawingOutlivesTheOwnersReleaseOfTheSpinner) {
  StdoutCapture capture;
  std::weak_ptr<console::Spinner> watch;
  {
    std::shared_ptr<console::Spinner> spinner = console::NewSpinner();
    watch = spinner;
    console::Start(spinner);
    capture.waitForBytes(2 * frameSize);
    console::Stop(*spinner);
  }  // the owner lets go while the drawing task may be asleep
  for (int tries = 0; tries < 1000 && !watch.expired(); ++tries) std::this_thread::sleep_for(10ms);
  std::vector<std::string> writes = capture.finish();

  // The task held the spinner until its last check of the flag, then let go.
  EXPECT_TRUE(watch.expired());
  ASSERT_GE(writes.size(), 2u);
  expectFrameCycle(writes);
}

}  // namespace
