#pragma once

#include <string>
#include <vector>

namespace engine {

// One finished child process: everything it wrote to standard output and
// standard error (one shared pipe, so the order is kept), with Unicode white
// space trimmed at both ends, and how it ended.
struct ProcessRun {
  std::string output;
  // Empty when the program exited with status 0; otherwise "exit status N",
  // "signal: NAME" (with " (core dumped)" when a core was written), a start
  // failure that names the program and the system's reason ("start docker:
  // REASON"), or, for a program that ran but could not be waited for,
  // "wait for docker: REASON".
  std::string failure;
};

// Starts `programPath` with the argument vector `argv` (argv[0] included),
// without a shell, standard input from /dev/null, standard output and standard
// error joined in one pipe, default signal dispositions and an empty signal
// mask (vfork-based: the address space is not copied). Reads the pipe to its
// end while the child runs (see readTrimmedOutput), then reaps the child.
ProcessRun runProcess(const std::string& programPath, const std::vector<std::string>& argv);

// The failure description of a wait status; empty for a zero exit status.
std::string describeWaitStatus(int waitStatus);

}  // namespace engine
