/*
 * Prepares signals and descriptors 0 to 2 for later output.
 */
#include "console/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace console {

void protectStandardOutput() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open takes the lowest free number, usually fd itself; otherwise dup2 moves it there.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace console
