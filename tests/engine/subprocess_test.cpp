// The spawning unit called in this very process, for what only the caller's
// own descriptors can show.
#include "engine/subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes this process's descriptors 0, 1 and 2 until destroyed, keeping
// copies to put back.
class ClosedStandardFds {
 public:
  ClosedStandardFds() {
    for (int fd = 0; fd < 3; ++fd) {
      saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ::close(fd);
    }
  }
  ~ClosedStandardFds() {
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  ClosedStandardFds(const ClosedStandardFds&) = delete;
  ClosedStandardFds& operator=(const ClosedStandardFds&) = delete;

 private:
  int saved_[3];
};

// With 0, 1 and 2 free, the pipe would take their numbers: its ends must be
// moved above them, or the child's standard output ends up closed at exec.
TEST(RunProcess, CallerWithoutStandardDescriptorsStillGetsBothStreams) {
  engine::ProcessRun run;
  {
    ClosedStandardFds closed;
    run = engine::runProcess("/bin/sh",
                             {"sh", "-c", "echo out; echo err >&2; readlink /proc/self/fd/0"});
  }
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.output, "out\nerr\n/dev/null");
}

}  // namespace
