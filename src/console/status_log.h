#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace console {

// The process-wide status log: "YYYY/MM/DD HH:MM:SS message" lines on
// standard error, local time taken when the line is written, exactly one
// trailing line break, one write per line under the logger's lock.

void logStatus(std::string_view message);

// Writes the status line, then ends the process at once with exit status 1.
// Nothing pending runs: no destructors, no atexit handlers, no spinner stop.
[[noreturn]] void logFatal(std::string_view message);

// The line logStatus would write for `message` at time `when` (exposed for
// tests of the exact format).
std::string formatStatusLine(std::string_view message, std::time_t when);

}  // namespace console
