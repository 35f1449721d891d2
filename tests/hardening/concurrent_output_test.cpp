// The status log used from several threads while the spinner draws: every
// line arrives whole, none is lost, and standard output holds only frames.
// Run under ThreadSanitizer as well (scripts/sanitize thread), where it is
// the test that gives the logger's lock and the spinner's flag something to do.
#include "console/spinner.h"
#include "console/status_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Points one of the process's standard descriptors at a pipe and collects
// what arrives, until `release` puts the original back.
class CapturedDescriptor {
 public:
  explicit CapturedDescriptor(int fd) : fd_(fd), saved_(::dup(fd)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::dup2(ends[1], fd_);
    ::close(ends[1]);
    reader_ = std::thread([this, readEnd = ends[0]] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
        text_.append(buffer, static_cast<size_t>(n));
      ::close(readEnd);
    });
  }
  ~CapturedDescriptor() { release(); }

  const std::string& release() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
      reader_.join();
    }
    return text_;
  }

 private:
  int fd_;
  int saved_;
  std::thread reader_;
  std::string text_;
};

TEST(ConcurrentOutput, StatusLinesFromManyThreadsStayWholeBesideTheSpinner) {
  constexpr int threads = 4, linesPerThread = 200;
  CapturedDescriptor out(STDOUT_FILENO), err(STDERR_FILENO);

  std::shared_ptr<console::Spinner> spinner = console::NewSpinner();
  console::Start(spinner);
  std::vector<std::thread> loggers;
  for (int t = 0; t < threads; ++t)
    loggers.emplace_back([t] {
      for (int i = 0; i < linesPerThread; ++i) {
        // Every other message brings its own line break, which must not double.
        std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i);
        console::logStatus(i % 2 ? message + "\n" : message);
      }
    });
  for (std::thread& logger : loggers) logger.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a few frames beside the lines
  console::Stop(*spinner);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the last frame has been written

  const std::string frames = out.release();
  std::istringstream lines(err.release());
  std::set<std::string> seen;
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(hasStatusPrefix(line)) << line;
    seen.insert(line.substr(20));
  }
  EXPECT_EQ(count, size_t{threads * linesPerThread});
  EXPECT_EQ(seen.size(), size_t{threads * linesPerThread});
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < linesPerThread; ++i)
      EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i)))
          << t << " " << i;
  EXPECT_FALSE(frames.empty());
  EXPECT_TRUE(std::regex_match(frames, std::regex(R"((\r[|/\\-] Please wait\.\.\.)+)"))) << frames;
}

// A pipe takes a write of more than PIPE_BUF bytes in pieces, and another
// writer's pieces can land between them: only the logger's lock keeps the
// lines of two threads apart.
TEST(ConcurrentOutput, LongStatusLinesFromTwoThreadsNeverTear) {
  constexpr int linesPerThread = 40;
  constexpr size_t messageLength = 256 * 1024;
  CapturedDescriptor err(STDERR_FILENO);
  std::vector<std::thread> loggers;
  for (char fill : {'a', 'b'})
    loggers.emplace_back([fill] {
      for (int i = 0; i < linesPerThread; ++i) console::logStatus(std::string(messageLength, fill));
    });
  for (std::thread& logger : loggers) logger.join();
  std::istringstream lines(err.release());

  std::map<char, int> whole;
  size_t lineNumber = 0;
  for (std::string line; std::getline(lines, line); ++lineNumber) {
    ASSERT_TRUE(hasStatusPrefix(line))
        << "line " << lineNumber << " starts with " << line.substr(0, 40);
    std::string message = line.substr(20);
    bool isWhole = message.size() == messageLength &&
                   message.find_first_not_of(message[0]) == std::string::npos;
    ASSERT_TRUE(isWhole) << "line " << lineNumber << " is torn: " << message.size() << " bytes, '"
                         << message.front() << "' up to byte "
                         << message.find_first_not_of(message[0]);
    ++whole[message[0]];
  }
  EXPECT_EQ(whole['a'], linesPerThread);
  EXPECT_EQ(whole['b'], linesPerThread);
}

}  // namespace
