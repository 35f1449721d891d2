#pragma once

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
  int exitCode = -1;    // -1 when ended by a signal
  int termSignal = 0;   // the signal that ended it, or 0
};

struct RunOptions {
  // Environment: the test process's own, with these set (an empty optional
  // removes the variable).
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;          // empty: the test's current directory
  std::string stdinText;    // fed to standard input, then closed
  double timeoutSeconds = 120;  // the child is killed after this long
};

RunOutcome runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs the built quorvel-riderize with `args` (program name not included).
RunOutcome runTool(const std::vector<std::string>& args, const RunOptions& options = {});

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
extern const std::string checklistStatusLines;  // heading and closing line, each with its line break
extern const std::string checklistSteps;

// A test name made of a case's label (letters and digits kept, the rest "_").
std::string caseName(const std::string& label);
