#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string_view>

namespace console {

// A one-slot signal that carries no data: the first post fills the slot,
// later posts find it full and return at once. Nothing takes signals out.
struct StopSignal {
  std::atomic<bool> posted{false};
};

// A text spinner on standard output: while active, a background drawing task
// rewrites the start of the current line with the next frame every 100 ms.
// The owner and the drawing task share the spinner, so it stays valid after
// the owner releases it while the task is still asleep.
struct Spinner {
  std::atomic<bool> active{false};
  StopSignal stopChan;
  std::array<std::string_view, 4> character{"|", "/", "-", "\\"};
};

// A spinner that is not drawing yet.
std::shared_ptr<Spinner> NewSpinner();

// Sets `active` and starts the detached drawing task, which writes its first
// frame at once. A spinner that is already active is left as it is.
void Start(const std::shared_ptr<Spinner>& spinner);

// Clears `active` and posts the stop signal; writes and erases nothing and
// never waits. At most one frame may still follow; a second Stop does nothing.
void Stop(Spinner& spinner);

}  // namespace console
