#pragma once

#include <string_view>

// Unbuffered output: every call hands the whole text to the kernel in one
// write(2) (continued only if the kernel accepts part of it), so lines from
// the spinner thread and the main thread never tear inside each other.
// Text that cannot be written (closed descriptor, broken pipe, full disk)
// is dropped silently.

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
void writeToFd(int fd, std::string_view text);
