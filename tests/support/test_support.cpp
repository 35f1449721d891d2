/*
 * Creates and reads test files, and runs programs as child processes with a chosen environment,
 * streams, signals and time limit. runProgram() builds the environment, makes pipes for the sinks
 * that need one, forks, then feeds and drains the pipes in one poll loop before it collects the
 * exit status. A time-out is recorded as a test failure and not thrown, and the outcome gathered
 * so far is still returned. The remaining functions prepare a substitute user database and bring
 * output text into a form that tests can compare.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char templ[] = "/tmp/qr-test-XXXXXX";
  char* made = ::mkdtemp(templ);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& content, int mode) {
  {
    // The inner block closes the stream, and so flushes it, before the mode is set. The chmod
    // makes the mode exact, whatever the umask.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

void writeExecutable(const std::string& path, const std::string& content) {
  // Write to a new name and rename, so that a script being replaced while a
  // previous copy still runs never hits "text file busy".
  std::string temp = path + ".new";
  // The mode is set under the temporary name, so the final name does not appear before the file is
  // complete and executable.
  writeFile(temp, content, 0755);
  std::filesystem::rename(temp, path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link with a missing target counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void makeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

std::string toolPath() {
  const char* other = std::getenv("QR_TOOL_UNDER_TEST");
  // A variable that is set but empty counts as unset.
  return other != nullptr && *other != '\0' ? other : QR_BINARY_PATH;
}
std::string sourceDir() { return QR_SOURCE_DIR; }
std::string buildDir() { return QR_BUILD_DIR; }

namespace {

// Merges through a map, so each name occurs once and the options win over the inherited value. An
// option without a value erases the variable.
std::vector<std::string> buildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // The split is at the first '=', so "A=b=c" is the name A with the value "b=c".
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : env) result.push_back(name + "=" + value);
  return result;
}

// The monotonic clock keeps a deadline valid when the system time is changed during a run.
double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

namespace {

// The child's side of one output stream; `pipeWriteEnd` for the pipe sinks.
void attachSink(int fd, Sink sink, int pipeWriteEnd) {
  // Runs in the child between fork and exec, for output and error in turn.
  switch (sink) {
    case Sink::Closed:
      ::close(fd);
      return;
    case Sink::DiskFull:
    case Sink::Discarded: {
      int file = ::open(sink == Sink::DiskFull ? "/dev/full" : "/dev/null", O_WRONLY);
      ::dup2(file, fd);
      // open takes the lowest free number. If that is fd itself, dup2 changes nothing and closing
      // would lose the stream. With standard input closed it can be 0, and closing it keeps
      // standard input closed for the program.
      if (file != fd) ::close(file);
      return;
    }
    // The three pipe sinks share this branch. The pipe was made close-on-exec, but the copy from
    // dup2 is not, so it stays open in the program.
    default:
      ::dup2(pipeWriteEnd, fd);
  }
}

// Has to name the same sinks that reach the default branch of attachSink(), or that branch would
// copy a descriptor of -1.
bool hasPipe(Sink sink) {
  return sink == Sink::Captured || sink == Sink::ReaderGone || sink == Sink::ReaderTakesOneByte;
}

}  // namespace

// Throws when a pipe cannot be made; time-outs and wait errors become test failures. argv must
// hold at least the program, whose path is used as it stands, without a PATH search. A relative
// path is resolved after the change to options.cwd.
RunOutcome runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  // envp points into these strings, so they must stay alive and unchanged until the child has
  // called execve.
  std::vector<std::string> envText = buildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  // Standard input, output and error: pipe ends [stream][0 read, 1 write].
  const Sink sinks[2] = {options.out, options.err};
  int inPipe[2];
  // -1 marks an end that does not exist or is already closed; the clean-up and the poll loop below
  // rely on it.
  int outPipes[2][2] = {{-1, -1}, {-1, -1}};
  if (::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  for (int i = 0; i < 2; ++i) {
    if (!hasPipe(sinks[i])) continue;
    if (::pipe2(outPipes[i], O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Closing the read end before the fork makes even the child's first write meet a broken pipe.
    // The -1 also keeps the stream out of the poll loop.
    if (sinks[i] == Sink::ReaderGone) {
      ::close(outPipes[i][0]);
      outPipes[i][0] = -1;
    }
  }

  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(inPipe[0], STDIN_FILENO);
    if (options.stdinClosed) ::close(STDIN_FILENO);
    attachSink(STDOUT_FILENO, options.out, outPipes[0][1]);
    attachSink(STDERR_FILENO, options.err, outPipes[1][1]);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Comes after the reset of SIGPIPE, so that a test can list SIGPIPE here and have it stay
    // ignored.
    for (int sig : options.ignoredSignals) signal(sig, SIG_IGN);
    // Whatever the test process inherited stays out of the child, so that
    // tests can count the descriptors a program hands on.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execve(args[0], args.data(), envp.data());
    // _exit skips the exit handlers and stream buffers copied from the test process. The codes
    // follow the shell: 126 when the directory cannot be entered, 127 when the program cannot be
    // started.
    _exit(127);
  }
  // Also here, so that the group exists before any kill below.
  ::setpgid(pid, pid);
  ::close(inPipe[0]);
  // While the parent holds a write end, its own reads would not see the end of the stream, even
  // after the child is gone.
  for (auto& ends : outPipes)
    if (ends[1] >= 0) ::close(ends[1]);

  RunOutcome outcome;
  std::string* targets[2] = {&outcome.out, &outcome.err};
  size_t written = 0;
  int inFd = inPipe[1];
  // With nothing to feed, closing at once lets the child read end of file. Otherwise the
  // descriptor is non-blocking, so a child that does not read cannot hold up the draining of its
  // output.
  if (options.stdinText.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  double deadline = monotonicSeconds() + options.timeoutSeconds;
  bool killed = false;
  // Runs until both output streams are finished. Input still unwritten by then is dropped.
  while (outPipes[0][0] >= 0 || outPipes[1][0] >= 0) {
    pollfd fds[3];
    // Maps a poll slot to its stream: 0 for output, 1 for error, -1 for input. With output
    // finished and input pending, the slots hold 1 and -1.
    int stream[3];
    int count = 0;
    for (int i = 0; i < 2; ++i)
      if (outPipes[i][0] >= 0) fds[count] = {outPipes[i][0], POLLIN, 0}, stream[count++] = i;
    if (inFd >= 0) fds[count] = {inFd, POLLOUT, 0}, stream[count++] = -1;
    // The limit of 200 ms brings the loop back to the deadline check even when the child is
    // silent.
    int ready = ::poll(fds, static_cast<nfds_t>(count), 200);
    if (!killed && monotonicSeconds() > deadline) {
      ::kill(-pid, SIGKILL);
      // The loop goes on after the kill to drain what is left; the flag keeps the failure from
      // being recorded twice.
      killed = true;
      ADD_FAILURE() << "timed out: " << argv[0];
    }
    if (ready <= 0) continue;
    for (int k = 0; k < count; ++k) {
      // Not limited to POLLIN, because a hang-up or error is reported without being asked for and
      // must reach the read that closes the stream.
      if (fds[k].revents == 0) continue;
      if (stream[k] < 0) {
        ssize_t n =
            ::write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        // A write may take part of the text; the next one starts at this offset.
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == options.stdinText.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      int i = stream[k];
      char buffer[65536];
      size_t want = sinks[i] == Sink::ReaderTakesOneByte ? 1 : sizeof buffer;
      ssize_t n = ::read(outPipes[i][0], buffer, want);
      if (n > 0) targets[i]->append(buffer, static_cast<size_t>(n));
      // End of file, a real error or the single permitted byte ends the stream. After that byte
      // the closed pipe makes the child's later writes fail.
      if ((n < 0 && errno != EINTR) || n == 0 || sinks[i] == Sink::ReaderTakesOneByte) {
        ::close(outPipes[i][0]);
        outPipes[i][0] = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  // The streams may be done (or never captured) while the child still runs:
  // the time-out holds for the wait as well.
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which leaves room for the deadline check between
    // short sleeps.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "cannot wait for " << argv[0] << ": " << std::strerror(errno);
      return outcome;
    }
    if (!killed && monotonicSeconds() > deadline) {
      ::kill(-pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << "timed out: " << argv[0];
    }
    ::usleep(1000);
  }
  // One of the two applies and the other field keeps its default: a run killed at its deadline has
  // exitCode -1 and termSignal 9.
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.termSignal = WTERMSIG(status);
  return outcome;
}

RunOutcome runTool(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{toolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

// Rewrites the sixth field of the first entry whose third field is the user id, and copies the
// other lines as they are. For 1000 and /tmp/h, "u:x:1000:1000::/home/u:/bin/sh" becomes
// "u:x:1000:1000::/tmp/h:/bin/sh".
std::string passwdWithHome(uid_t uid, const std::string& home) {
  std::istringstream lines(readFile("/etc/passwd"));
  std::string result;
  bool replaced = false;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() == 7 && fields[2] == std::to_string(uid) && !replaced) {
      fields[5] = home;
      line = fields[0];
      for (size_t i = 1; i < fields.size(); ++i) line += ":" + fields[i];
      replaced = true;
    }
    result += line + "\n";
  }
  if (!replaced) ADD_FAILURE() << "/etc/passwd has no entry for user id " << uid;
  return result;
}

std::vector<std::string> withPasswdFile(const std::string& passwd,
                                        const std::vector<std::string>& argv,
                                        bool ownUserNamespace) {
  // set -e stops before the program starts if a mount fails. The shift drops the file name so that
  // "$@" is just argv, and exec lets the program's own exit status or signal reach the caller.
  const std::string script =
      "set -e\n"
      "/bin/mount --make-private \"$(/usr/bin/findmnt -n -o TARGET -T /etc/passwd)\"\n"
      "/bin/mount --bind \"$1\" /etc/passwd\n"
      "shift\n"
      "exec \"$@\"\n";
  std::vector<std::string> command{"/usr/bin/unshare", "--mount", "--propagation", "unchanged"};
  if (ownUserNamespace) command.push_back("--map-root-user");
  // The word after the script becomes $0, which makes passwd $1.
  command.insert(command.end(), {"/bin/sh", "-c", script, "sh", passwd});
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

bool hasStatusPrefix(const std::string& line) {
  // "YYYY/MM/DD HH:MM:SS " — 20 characters.
  if (line.size() < 20) return false;
  // A 'd' stands for any digit and other characters for themselves. Ranges are not checked, so a
  // month of 99 passes.
  const char* shape = "dddd/dd/dd dd:dd:dd ";
  for (size_t i = 0; i < 20; ++i) {
    if (shape[i] == 'd') {
      if (line[i] < '0' || line[i] > '9') return false;
    } else if (line[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// Line breaks are kept, and a last line without one is handled too. Taking 20 characters off is
// possible because hasStatusPrefix() has already refused shorter lines.
std::string stripStatusPrefixes(const std::string& err) {
  std::string result;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    std::string line =
        err.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    result += hasStatusPrefix(line) ? line.substr(20) : line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

// "aws-top-10" becomes "aws_top_10". Labels that differ only in replaced characters, such as "a-b"
// and "a_b", give the same name, and GoogleTest needs distinct names within a suite.
std::string caseName(const std::string& label) {
  if (label.empty()) return "empty";
  std::string name;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

const std::string checklistHeading =
    "\xF0\x9F\x93\x8B **Checklist for Ensuring Proper Setup** \xF0\x9F\x93\x8B";
// Has to stay below checklistHeading: objects in one source file are initialised in the order of
// their definitions.
const std::string checklistStatusLines = checklistHeading + "\nUnable to run quorvel insights\n";
const std::string checklistSteps =
    "\xE2\x9C\x85 **Step 1**: Ensure your container daemon is actively running.\n"
    "\xE2\x9C\x85 **Step 2**: Start Quorvel Dideruze by executing 'run assessment'.\n"
    "\xE2\x9C\x85 **Step 3**: Verify AWS credentials are properly set in the current user's ~/.aws "
    "directory.\n"
    "\xE2\x9C\x85 **Step 4**: Make sure that your AWS profile is valid and not expired.\n";
