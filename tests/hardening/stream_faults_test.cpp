// The tool's own standard output and standard error closed, cut off by a
// reader that leaves early (`| head -c1`), or on a full disk (/dev/full),
// through the whole run and package workflows: the work is done all the same,
// the report arrives, and the exit status is the one the work earned.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

enum class Sink {
  Captured,    // a pipe the test reads to its end
  Closed,      // the descriptor is not open at all
  HeadOneByte, // a reader that takes one byte and goes away
  ReaderGone,  // a pipe whose reader is gone before the tool starts
  DiskFull,    // /dev/full: every write fails with ENOSPC
};

struct Launch {
  std::string out, err;  // what reached captured streams
  int exitCode = -1;
  int termSignal = 0;
};

// The child's side of one standard stream.
void attachSink(int fd, Sink sink, int pipeWriteEnd) {
  if (sink == Sink::Closed) {
    ::close(fd);
  } else if (sink == Sink::DiskFull) {
    int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, fd);
  } else {
    ::dup2(pipeWriteEnd, fd);
  }
}

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `argv` in the engine's work directory with a small environment (the
// stand-in's PATH, STATE, PWD, and the sanitizer settings of this run), its
// standard input on /dev/null (or closed) and its output streams as given.
// SIGPIPE starts at its default action, as under a shell.
Launch launch(const std::vector<std::string>& argv, const StandInEngine& engine, Sink out, Sink err,
              bool stdinClosed = false) {
  std::vector<std::string> env{"PATH=" + (engine.dir() / "bin"), "STATE=" + engine.dir().path(),
                               "PWD=" + engine.workDir()};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::regex_search(*e, std::regex("^(ASAN|UBSAN|LSAN|TSAN)_OPTIONS="))) env.emplace_back(*e);
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const Sink sinks[2] = {out, err};
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  for (int i = 0; i < 2; ++i) {
    if (sinks[i] == Sink::Closed || sinks[i] == Sink::DiskFull) continue;
    if (::pipe2(pipes[i], O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (sinks[i] == Sink::ReaderGone) {
      ::close(pipes[i][0]);
      pipes[i][0] = -1;
    }
  }

  pid_t pid = ::fork();
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    if (stdinClosed) ::close(STDIN_FILENO);
    attachSink(STDOUT_FILENO, out, pipes[0][1]);
    attachSink(STDERR_FILENO, err, pipes[1][1]);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(engine.workDir().c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }

  Launch result;
  std::string* targets[2] = {&result.out, &result.err};
  for (int i = 0; i < 2; ++i)
    if (pipes[i][1] >= 0) ::close(pipes[i][1]);
  double deadline = now() + 60;
  bool killed = false;
  while (pipes[0][0] >= 0 || pipes[1][0] >= 0) {
    pollfd fds[2];
    int stream[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i)
      if (pipes[i][0] >= 0) fds[count] = {pipes[i][0], POLLIN, 0}, stream[count++] = i;
    int ready = ::poll(fds, count, 200);
    if (!killed && now() > deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << "timed out: " << argv[0];
    }
    if (ready <= 0) continue;
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      int i = stream[k];
      char buffer[65536];
      size_t want = sinks[i] == Sink::HeadOneByte ? 1 : sizeof buffer;
      ssize_t n = ::read(pipes[i][0], buffer, want);
      if (n > 0) targets[i]->append(buffer, static_cast<size_t>(n));
      if ((n < 0 && errno != EINTR) || n == 0 || sinks[i] == Sink::HeadOneByte) {
        ::close(pipes[i][0]);
        pipes[i][0] = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

std::vector<std::string> toolArgs(const std::vector<std::string>& args) {
  std::vector<std::string> argv{toolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Standard output of a workflow holds spinner frames and nothing else.
bool onlySpinnerFrames(const std::string& out) {
  return std::regex_match(out, std::regex(R"((\r[|/\\-] Please wait\.\.\.)*)"));
}

struct Workflow {
  const char* name;
  std::vector<std::string> args;
};

const Workflow runWorkflow{"run", {"run", "--profile", "dev", "--package", "aws-top-10"}};
const Workflow packageWorkflow{"package", {"package", "aws-top-10"}};

struct SinkCase {
  const char* name;
  Sink out;
  Sink err;
  bool stdinClosed = false;
};

class BrokenStandardStreams : public ::testing::TestWithParam<std::tuple<Workflow, SinkCase>> {};

TEST_P(BrokenStandardStreams, WorkIsDoneAndTheReportArrives) {
  const auto& [workflow, sinks] = GetParam();
  // With a slow check run the spinner keeps drawing into the broken stream.
  StandInEngine engine({.check = "if [ -e \"$STATE/slow\" ]; then sleep 0.3; fi"});
  const std::string report = engine.reportPath("aws-top-10");

  // The same command with healthy streams is the yardstick.
  Launch healthy = launch(toolArgs(workflow.args), engine, Sink::Captured, Sink::Captured);
  ASSERT_EQ(healthy.exitCode, 0) << healthy.err;
  ASSERT_EQ(readFile(report), reportContent);
  const std::string healthyCalls = engine.calls();
  ::unlink(report.c_str());
  ::unlink((engine.dir() / "calls").c_str());
  writeFile(engine.dir() / "slow", "");

  Launch broken = launch(toolArgs(workflow.args), engine, sinks.out, sinks.err, sinks.stdinClosed);
  EXPECT_EQ(broken.termSignal, 0);
  EXPECT_EQ(broken.exitCode, 0) << broken.err;
  EXPECT_EQ(engine.calls(), healthyCalls);
  EXPECT_EQ(fileExists(report) ? readFile(report) : "(no report)", reportContent);
  // A stream that still works carries everything it carried before.
  if (sinks.err == Sink::Captured) {
    EXPECT_EQ(stripStatusPrefixes(broken.err), stripStatusPrefixes(healthy.err));
  }
  if (sinks.out == Sink::Captured) {
    EXPECT_TRUE(onlySpinnerFrames(broken.out)) << broken.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStandardStreams,
    ::testing::Combine(::testing::Values(runWorkflow, packageWorkflow),
                       ::testing::Values(SinkCase{"stdout_closed", Sink::Closed, Sink::Captured},
                                         SinkCase{"stdout_reader_leaves", Sink::HeadOneByte, Sink::Captured},
                                         SinkCase{"stdout_reader_gone", Sink::ReaderGone, Sink::Captured},
                                         SinkCase{"stdout_disk_full", Sink::DiskFull, Sink::Captured},
                                         SinkCase{"stderr_closed", Sink::Captured, Sink::Closed},
                                         SinkCase{"stderr_reader_leaves", Sink::Captured, Sink::HeadOneByte},
                                         SinkCase{"stderr_reader_gone", Sink::Captured, Sink::ReaderGone},
                                         SinkCase{"stderr_disk_full", Sink::Captured, Sink::DiskFull},
                                         SinkCase{"both_disk_full", Sink::DiskFull, Sink::DiskFull},
                                         SinkCase{"all_three_closed", Sink::Closed, Sink::Closed, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

struct FailingCase {
  const char* name;
  std::vector<std::string> args;
  Sink out;
  Sink err;
  bool engineCalled;
};

class FailuresWithBrokenStreams : public ::testing::TestWithParam<FailingCase> {};

// Failures keep exit status 1 when nobody can read about them.
TEST_P(FailuresWithBrokenStreams, StillEndWithExitStatusOne) {
  StandInEngine engine({.copy = "echo 'no such file'; exit 1"});
  Launch r = launch(toolArgs(GetParam().args), engine, GetParam().out, GetParam().err);
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(!engine.calls().empty(), GetParam().engineCalled) << engine.calls();
  EXPECT_FALSE(fileExists(engine.reportPath("aws-top-10")));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailuresWithBrokenStreams,
    ::testing::Values(
        FailingCase{"report_not_copied", {"package", "aws-top-10"}, Sink::DiskFull, Sink::DiskFull, true},
        FailingCase{"report_not_copied_readers_gone", {"run", "--profile", "dev", "--package", "aws-top-10"},
                    Sink::ReaderGone, Sink::HeadOneByte, true},
        FailingCase{"invalid_package", {"run", "--profile", "dev", "--package", "nope"}, Sink::Captured,
                    Sink::Closed, false},
        FailingCase{"command_line_error", {"stop", "extra"}, Sink::Closed, Sink::HeadOneByte, false},
        FailingCase{"unknown_command", {"bogus"}, Sink::Captured, Sink::DiskFull, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
