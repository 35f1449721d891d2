/*
 * Turns a signal number into readable text through a table looked up by position, with a numbered
 * fallback for the rest.
 */
#include "engine/signal_names.h"

#include <array>

namespace engine {

namespace {
// Position is the key: signal N sits at index N - 1 in Linux numbering, so an inserted or dropped
// entry would misname those after it.
constexpr std::array<const char*, 31> names = {
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};
}  // namespace

std::string signalName(int signalNumber) {
  // Signal 9 reads names[8], "killed"; 0 and 32 fail this check and become "signal 0" and "signal
  // 32".
  if (signalNumber >= 1 && signalNumber <= static_cast<int>(names.size()))
    return names[static_cast<size_t>(signalNumber - 1)];
  return "signal " + std::to_string(signalNumber);
}

}  // namespace engine
