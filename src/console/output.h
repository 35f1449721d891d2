#pragma once

#include <string_view>

namespace console {

// Unbuffered output: every call hands the whole text to the kernel in one
// write(2) (continued only if the kernel accepts part of it), so lines from
// the spinner thread and the main thread never tear inside each other.
// Text that cannot be written (closed descriptor, broken pipe, full disk)
// is dropped, so that a lost terminal never stops the work; the result
// tells whether all of it arrived (errno then holds the reason), for the
// commands whose output is the whole of their work.

bool writeStdout(std::string_view text);
bool writeStderr(std::string_view text);
bool writeToFd(int fd, std::string_view text);

}  // namespace console
