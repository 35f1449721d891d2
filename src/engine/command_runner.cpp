/*
 * Runs container engine commands and turns their outcome into results for callers. Each attempt
 * goes through execCommandOnce, which resolves the engine, runs it and echoes both sides when
 * debug is set. execCommandInternal adds the retry policy on top, and its last resort,
 * printChecklist, does not return. An empty failure text is what marks success throughout.
 */
#include "engine/command_runner.h"

#include "console/output.h"
#include "console/status_log.h"
#include "engine/container_name.h"
#include "engine/engine_selection.h"
#include "engine/path_search.h"
#include "engine/subprocess.h"

#include <unistd.h>
#include <array>
#include <cstdlib>

namespace engine {

bool debug = false;

namespace {

constexpr std::array<const char*, 4> checklist = {
    "Ensure your container daemon is actively running.",
    "Start Quorvel Dideruze by executing 'run assessment'.",
    "Verify AWS credentials are properly set in the current user's ~/.aws directory.",
    "Make sure that your AWS profile is valid and not expired.",
};

// For the debug echo only: words are joined by blanks without quoting, so a word containing a
// blank looks like two.
std::string fullCommand(const EngineCommand& command) {
  std::string text = containerEngine;
  for (const std::string& word : command) {
    text += ' ';
    text += word;
  }
  return text;
}

// The engine is looked up on the PATH afresh for every attempt, exactly as at
// selection, so it may have vanished since.
ProcessRun startEngine(const EngineCommand& command) {
  std::optional<std::string> path = searchPath(containerEngine, std::getenv("PATH"));
  // A missing engine is reported as an ordinary failed attempt with no output, so the retry logic
  // treats it like any other failure.
  if (!path) return {{}, "start " + containerEngine + ": executable file not found in PATH"};
  std::vector<std::string> argv;
  argv.reserve(command.size() + 1);
  // By convention the first argument is the program's own name, while the resolved path is passed
  // separately.
  argv.push_back(containerEngine);
  argv.insert(argv.end(), command.begin(), command.end());
  return runProcess(*path, argv);
}

}  // namespace

AttemptResult execCommandOnce(const EngineCommand& command) {
  if (debug) console::writeStdout("Executing command: " + fullCommand(command) + "\n");
  ProcessRun run = startEngine(command);
  AttemptResult attempt{std::move(run.output), std::move(run.failure)};
  if (debug) {
    console::writeStdout("Command output: " + attempt.output + "\n");
    if (!attempt.failure.empty()) console::writeStdout("Error: " + attempt.failure + "\n");
  }
  return attempt;
}

CommandResult execCommandInternal(const EngineCommand& command, bool retry) {
  AttemptResult first = execCommandOnce(command);
  if (first.failure.empty()) return {std::move(first.output), false};
  // Without retry the engine's output is dropped from the result and only the failure description
  // reaches the caller.
  if (!retry) return {"Error: " + first.failure, true};

  AttemptResult second = execCommandOnce(command);
  if (second.failure.empty()) return {std::move(second.output), false};

  // The log text is not returned; it becomes visible only through the debug echo in
  // execCommandOnce.
  AttemptResult logs = execCommandOnce({"logs", containerName});
  if (!logs.failure.empty() && debug)
    console::writeStdout("Failed to get container logs: " + logs.output + "\n");
  // No return statement is needed after this call, because it ends the process.
  printChecklist();
}

CommandResult execCommand(const EngineCommand& command) {
  return execCommandInternal(command, false);
}

CommandResult execCommandWithRetry(const EngineCommand& command) {
  return execCommandInternal(command, true);
}

void printChecklist() {
  console::logStatus("\xF0\x9F\x93\x8B **Checklist for Ensuring Proper Setup** \xF0\x9F\x93\x8B");
  // The steps go to standard output, while the heading and the closing line go through the status
  // log to standard error.
  for (size_t i = 0; i < checklist.size(); ++i)
    console::writeStdout("\xE2\x9C\x85 **Step " + std::to_string(i + 1) + "**: " + checklist[i] +
                         "\n");
  // Ends the process without flushing stdio buffers; the steps above are already out because
  // writeStdout is unbuffered.
  console::logFatal("Unable to run quorvel insights");
}

}  // namespace engine
