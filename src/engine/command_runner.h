#pragma once

#include <string>
#include <vector>

namespace engine {

// The global --debug switch: when set, every engine command is echoed on
// standard output with its output and failure.
extern bool debug;

// One operation for the container engine: its words, without the engine's
// own name and without empty words.
using EngineCommand = std::vector<std::string>;

struct CommandResult {
  // After success the engine's trimmed combined output; after a failure
  // "Error: " followed by the failure description.
  std::string Output;
  bool Failed = false;
};

// One attempt: the trimmed combined output, and the failure description
// (empty when the engine exited with status 0).
struct AttemptResult {
  std::string output;
  std::string failure;
};

AttemptResult execCommandOnce(const EngineCommand& command);

// Runs `command` once; with `retry`, a failure is followed at once by a second
// attempt, and a second failure by the container's log request and the setup
// checklist, which ends the process.
CommandResult execCommandInternal(const EngineCommand& command, bool retry);

CommandResult execCommand(const EngineCommand& command);
CommandResult execCommandWithRetry(const EngineCommand& command);

// Prints the setup checklist and ends the process with exit status 1.
[[noreturn]] void printChecklist();

}  // namespace engine
