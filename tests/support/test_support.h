#pragma once

#include <sys/types.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content, int mode = 0644);
void writeExecutable(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDirectory(const std::string& path);

// How a run of a program ended, with its two output streams kept apart.
struct RunOutcome {
  std::string out;
  std::string err;
  int exitCode = -1;   // -1 when ended by a signal
  int termSignal = 0;  // the signal that ended it, or 0
};

// Where a child's standard output or standard error goes.
enum class Sink {
  Captured,            // a pipe read to its end into RunOutcome
  Closed,              // the descriptor is not open at all
  ReaderGone,          // a pipe whose reader is gone before the child starts
  ReaderTakesOneByte,  // a pipe whose reader takes one byte and goes away
  DiskFull,            // /dev/full: every write fails with ENOSPC
  Discarded,           // /dev/null
};

struct RunOptions {
  // Environment: the test process's own, with these set (an empty optional
  // removes the variable).
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;           // empty: the test's current directory
  std::string stdinText;     // fed to standard input, then closed
  bool stdinClosed = false;  // standard input not open at all
  Sink out = Sink::Captured;
  Sink err = Sink::Captured;
  // Signals the child starts with ignored, as a parent that ignores them
  // leaves them (they survive exec). Every other signal starts at its default
  // action, with an empty signal mask.
  std::vector<int> ignoredSignals;
  // The child runs in a process group of its own; after this long the whole
  // group is killed, so that a grandchild holding a pipe cannot keep the test
  // waiting.
  double timeoutSeconds = 120;
};

RunOutcome runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs the built quorvel-riderize with `args` (program name not included).
RunOutcome runTool(const std::vector<std::string>& args, const RunOptions& options = {});

// The user database with another home: /etc/passwd with the home directory
// of `uid` replaced (the test fails when it has no entry).
std::string passwdWithHome(uid_t uid, const std::string& home);
// The command line that runs `argv` in a private mount namespace in which
// /etc/passwd is the file `passwd`, so that tests never touch the machine's
// user database or the real home's files. Only the mount that holds
// /etc/passwd turns private; every other mount keeps its propagation (the
// engines' /run/netns among them). Needs root; with `ownUserNamespace` the
// program gets a user namespace of its own, where it is root, which needs
// none (where the system allows such namespaces).
std::vector<std::string> withPasswdFile(const std::string& passwd,
                                        const std::vector<std::string>& argv,
                                        bool ownUserNamespace = false);

// The built quorvel-riderize, or the binary that QR_TOOL_UNDER_TEST names
// (the arm64 build, for the second run of the integration tests).
std::string toolPath();
std::string sourceDir();
std::string buildDir();

// Removes the "YYYY/MM/DD HH:MM:SS " prefix of every status line, after
// checking that each line of `err` carries one; lines without it are kept as
// they are (help and error text).
std::string stripStatusPrefixes(const std::string& err);
bool hasStatusPrefix(const std::string& line);

// The setup checklist as users see it: the heading and closing status lines
// (without their date and time) and the four steps on standard output.
extern const std::string checklistHeading;
extern const std::string
    checklistStatusLines;  // heading and closing line, each with its line break
extern const std::string checklistSteps;

// A test name made of a case's label (letters and digits kept, the rest "_";
// an empty label is "empty").
std::string caseName(const std::string& label);

// The name generator of a parameterised suite whose cases carry a `label`,
// so that ctest names are readable and the same in every build.
inline constexpr auto byLabel = [](const auto& info) { return caseName(info.param.label); };
// The name generator of a suite whose parameter is a text.
inline constexpr auto byText = [](const auto& info) { return caseName(info.param); };
