#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>

namespace console {

// A one-slot signal that carries no data: the first post fills the slot and
// wakes the drawing task, later posts find it full and return at once. The
// drawing task empties the slot when it wakes.
struct StopSignal {
  std::mutex lock;
  std::condition_variable wake;
  bool posted = false;
};

// A text spinner on standard output: while active, a background drawing task
// rewrites the start of the current line with the next frame every 100 ms.
// The owner and the drawing task share the spinner, so it stays valid after
// the owner releases it while the task is still asleep.
struct Spinner {
  std::atomic<bool> active{false};
  StopSignal stopChan;
  std::array<std::string_view, 4> character{"|", "/", "-", "\\"};
  // Whether a drawing task is running for this spinner (guarded by
  // stopChan.lock), so that at most one ever draws for it.
  bool drawing = false;
};

// A spinner that is not drawing yet.
std::shared_ptr<Spinner> NewSpinner();

// Sets `active` and, unless this spinner's drawing task is still running,
// starts a detached one, which writes its first frame at once. A task that a
// Stop has not yet ended goes on drawing instead of a second one starting.
void Start(const std::shared_ptr<Spinner>& spinner);

// Clears `active` and posts the stop signal, which wakes the drawing task so
// that it ends at once; writes and erases nothing and never waits. At most one
// frame may still follow (the one whose check of `active` came before); a
// second Stop does nothing.
void Stop(Spinner& spinner);

}  // namespace console
