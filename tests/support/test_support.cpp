#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

TempDir::TempDir() {
  char templ[] = "/tmp/qr-test-XXXXXX";
  char* made = ::mkdtemp(templ);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& content, int mode) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

void writeExecutable(const std::string& path, const std::string& content) {
  // Write to a new name and rename, so that a script being replaced while a
  // previous copy still runs never hits "text file busy".
  std::string temp = path + ".new";
  writeFile(temp, content, 0755);
  std::filesystem::rename(temp, path);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void makeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

std::string toolPath() { return QR_BINARY_PATH; }
std::string sourceDir() { return QR_SOURCE_DIR; }
std::string buildDir() { return QR_BUILD_DIR; }

namespace {

std::vector<std::string> buildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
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

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

RunOutcome runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> envText = buildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  RunOutcome outcome;
  size_t written = 0;
  int inFd = inPipe[1];
  if (options.stdinText.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  double deadline = monotonicSeconds() + options.timeoutSeconds;
  bool killed = false;
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(count), 200);
    if (!killed && monotonicSeconds() > deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << "timed out: " << argv[0];
    }
    if (ready <= 0) continue;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t n = ::write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == options.stdinText.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& target = fds[i].fd == outFd ? outcome.out : outcome.err;
      if (n > 0) {
        target.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.termSignal = WTERMSIG(status);
  return outcome;
}

RunOutcome runTool(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{toolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

bool hasStatusPrefix(const std::string& line) {
  // "YYYY/MM/DD HH:MM:SS " — 20 characters.
  if (line.size() < 20) return false;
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

std::string stripStatusPrefixes(const std::string& err) {
  std::string result;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    result += hasStatusPrefix(line) ? line.substr(20) : line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string caseName(const std::string& label) {
  std::string name;
  for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

const std::string checklistHeading = "\xF0\x9F\x93\x8B **Checklist for Ensuring Proper Setup** \xF0\x9F\x93\x8B";
const std::string checklistStatusLines = checklistHeading + "\nUnable to run quorvel insights\n";
const std::string checklistSteps =
    "\xE2\x9C\x85 **Step 1**: Ensure your container daemon is actively running.\n"
    "\xE2\x9C\x85 **Step 2**: Start Quorvel Dideruze by executing 'run assessment'.\n"
    "\xE2\x9C\x85 **Step 3**: Verify AWS credentials are properly set in the current user's ~/.aws directory.\n"
    "\xE2\x9C\x85 **Step 4**: Make sure that your AWS profile is valid and not expired.\n";
