#pragma once

#include "cli/builtin_commands.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Command;

// What the execution of a command line leaves for the caller to write. The
// selected command's handler runs inside `execute` and writes for itself;
// everything the command-line unit produces (help pages, reports, scripts,
// completion candidates) comes back here instead.
struct ExecutionResult {
  std::string out;                   // for standard output
  std::string err;                   // for standard error: the error report
  std::optional<std::string> error;  // the message of a command-line error
  [[nodiscard]] int exitStatus() const { return error ? 1 : 0; }
};

// Selects the command that `words` name below `root`, parses its flags,
// checks its positional words and required flags, and runs its handler (or
// shows its help). The first failing step ends the execution.
ExecutionResult execute(Command& root, const std::vector<std::string>& words,
                        const ShellScripts& scripts);

// Writes what the execution left (standard output, then standard error) and,
// after a command-line error, the "Error:" line once more. Returns the exit
// status, 1 also when standard output could not take what was left for it.
int writeExecutionResult(const ExecutionResult& result);

}  // namespace cli
