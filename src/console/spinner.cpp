#include "console/spinner.h"

#include "console/output.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace console {

namespace {

constexpr std::chrono::milliseconds frameInterval{100};

// Runs until the flag is cleared, checking it right before every frame so that
// at most the frame already past its check follows a Stop.
void drawFrames(std::shared_ptr<Spinner> spinner) {
  for (;;) {
    for (std::string_view frame : spinner->character) {
      if (!spinner->active.load()) return;
      writeStdout("\r" + std::string(frame) + " Please wait...");
      std::this_thread::sleep_for(frameInterval);
    }
  }
}

}  // namespace

std::shared_ptr<Spinner> NewSpinner() { return std::make_shared<Spinner>(); }

void Start(const std::shared_ptr<Spinner>& spinner) {
  if (spinner->active.exchange(true)) return;
  try {
    std::thread(drawFrames, spinner).detach();
  } catch (const std::system_error&) {
    // Without a thread there is simply no spinner; the work itself goes on.
  }
}

void Stop(Spinner& spinner) {
  spinner.active.store(false);
  spinner.stopChan.posted.exchange(true);
}

}  // namespace console
