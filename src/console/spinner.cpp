#include "console/spinner.h"

#include "console/output.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace console {

namespace {

constexpr std::chrono::milliseconds frameInterval{100};

// Ends the task when the flag is cleared, and otherwise takes the frame's
// check: under the signal's lock, so that Start and Stop see `drawing` and
// `active` change together.
bool stillActive(Spinner& spinner) {
  std::lock_guard<std::mutex> lock(spinner.stopChan.lock);
  if (spinner.active.load()) return true;
  spinner.drawing = false;
  return false;
}

// Sleeps one frame interval, or less when a stop signal arrives; takes the
// signal out of its slot.
void sleepUnlessStopped(StopSignal& stop) {
  std::unique_lock<std::mutex> lock(stop.lock);
  stop.wake.wait_for(lock, frameInterval, [&stop] { return stop.posted; });
  stop.posted = false;
}

// Checks the flag right before every frame, so that at most the frame
// already past its check follows a Stop. The task holds a reference of its
// own: the spinner outlives an owner that lets go of it while the task sleeps.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void drawFrames(std::shared_ptr<Spinner> spinner) {
  for (;;) {
    for (std::string_view frame : spinner->character) {
      if (!stillActive(*spinner)) return;
      // Appended, not "\r" + ...: GCC 12 at -O3 takes that for an
      // overlapping copy (-Wrestrict) and the release build fails.
      std::string line = "\r";
      line.append(frame).append(" Please wait...");
      writeStdout(line);
      sleepUnlessStopped(spinner->stopChan);
    }
  }
}

}  // namespace

std::shared_ptr<Spinner> NewSpinner() { return std::make_shared<Spinner>(); }

void Start(const std::shared_ptr<Spinner>& spinner) {
  std::lock_guard<std::mutex> lock(spinner->stopChan.lock);
  spinner->active.store(true);
  spinner->stopChan.posted = false;  // a stop from before this start is void
  if (spinner->drawing) return;      // the running task sees the flag set again
  try {
    std::thread(drawFrames, spinner).detach();
    spinner->drawing = true;
  } catch (const std::system_error&) {
    // Without a thread there is simply no spinner; the work itself goes on.
  }
}

void Stop(Spinner& spinner) {
  std::lock_guard<std::mutex> lock(spinner.stopChan.lock);
  spinner.active.store(false);
  if (spinner.stopChan.posted) return;  // the slot is full: nothing to wait for
  spinner.stopChan.posted = true;
  spinner.stopChan.wake.notify_one();
}

}  // namespace console
