#include "console/output.h"

#include <unistd.h>
#include <cerrno>

namespace console {

bool writeToFd(int fd, std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE, EBADF, ENOSPC, ...: the text is lost, the work goes on
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool writeStdout(std::string_view text) { return writeToFd(STDOUT_FILENO, text); }
bool writeStderr(std::string_view text) { return writeToFd(STDERR_FILENO, text); }

}  // namespace console
