#pragma once

// The one stand-in container engine of the test suites: a bash script named
// like an engine on an absolute PATH directory of its own, found by the tool
// exactly as a real engine is. It records every call, can mark each call on
// the tool's standard error (so that engine calls and status lines share one
// timeline), and by default behaves as a healthy engine holding a list of
// containers. A test changes what one operation answers, how long it takes,
// or replaces the operation's behaviour by a shell snippet of its own.
//
// Operations are told apart by the call's first word, and for `exec` by the
// script it carries: "probe" (the readiness test), "restart" (the Steampipe
// service), "check" (the check run), any other exec is "exec".
//
// Its files live in a scratch directory:
//   bin/<name>        the engine (one script, under every name installed)
//   scenario/         its state; STATE in the engine's environment names it
//     calls           every call: one word per line, then "-- end of call --"
//     containers      "id name" per container, in creation order
//   work/             the tool's working directory (also PWD), where reports land

#include "test_support.h"

#include <string>
#include <vector>

namespace standin {

using EngineCall = std::vector<std::string>;

// One answer of an operation: the exit status, and the output, in which
// printf's %b escapes are allowed ("1\n").
struct Answer {
  int status = 0;
  std::string output;
};

// Whether the engine writes "[engine OP]" to the tool's standard error
// before each answer, so that tests can read calls and status lines as one
// timeline. Off where standard error must hold the tool's text alone.
enum class Calls { Unmarked, MarkedOnStderr };

class StandInEngine {
 public:
  explicit StandInEngine(Calls calls = Calls::Unmarked, const std::string& name = "docker");

  // The same engine under another name in the same directory.
  void installAs(const std::string& name);
  // Puts `content` in place of the engine named `name`: for engines that the
  // system cannot start.
  void replaceWith(const std::string& content, const std::string& name = "docker");

  // The answers of one operation, in call order; the last one repeats.
  void answer(const std::string& operation, const std::vector<Answer>& answers);
  // Sleeps `seconds` (a sleep(1) argument) before answering `operation`.
  void delay(const std::string& operation, const std::string& seconds);
  // Runs the shell `snippet` for `operation` instead of the engine's own
  // behaviour ("any": for every operation without a snippet of its own). The
  // snippet sees the call's words as "$@", PATH=/usr/bin:/bin and STATE; its
  // last status is the engine's exit status.
  void behave(const std::string& operation, const std::string& snippet);
  void addContainer(const std::string& id, const std::string& name);
  // "id name" of every container the stand-in holds, in creation order.
  std::vector<std::string> containers() const;
  std::vector<EngineCall> calls() const;

  std::string binDir() const { return dir_ / "bin"; }
  std::string workDir() const { return dir_ / "work"; }
  // A file in the scenario directory (STATE), for snippets' own state.
  std::string statePath(const std::string& name) const { return dir_ / ("scenario/" + name); }
  std::string reportPath(const std::string& package) const {
    return workDir() + "/" + package + ".csv";
  }
  const TempDir& dir() const { return dir_; }

  // The tool's environment: only the stand-in's directory on the PATH, STATE,
  // and the work directory as the current directory and PWD.
  RunOptions options() const;

 private:
  TempDir dir_;
};

// What the stand-in's copy writes into the report file it is given.
std::string reportFrom(const std::string& package);

// The words of each line of `text`.
std::vector<std::string> lines(const std::string& text);

// Standard error as one timeline: status lines without their date and time
// (each must carry one) and the stand-in's "[engine OP]" marks between them.
std::vector<std::string> timeline(const std::string& err);

// Standard output without the spinner: whatever is not a frame. Frames must
// be whole and follow each other in drawing order.
std::string withoutFrames(const std::string& out, size_t* frameCount = nullptr);
// Whether standard output holds spinner frames and nothing else.
bool onlySpinnerFrames(const std::string& out);

// The current user's home directory in the user database.
std::string homeDirectory();

// Whether this system writes a core image for a shell that raises its core
// limit and kills itself with SIGSEGV in `dir`, as the crashing snippets do:
// the tool must report " (core dumped)" exactly when the system says so.
bool systemWritesCore(const std::string& dir);

// The engine calls the workflows make, word for word.
extern const EngineCall listing;
extern const EngineCall probe;
extern const EngineCall logsRequest;
EngineCall removal(const std::vector<std::string>& ids);
EngineCall restart(const std::string& package);
EngineCall check(const std::string& package);
EngineCall copy(const std::string& package);
EngineCall start(const std::string& home, const std::vector<std::string>& entrypointArgs);

extern const std::string dashboardLine;
std::string invalidPackageLine(const std::string& value);

// The tool as shipped but with a short readiness pause.
RunOutcome runQuickPauseTool(const std::vector<std::string>& args, const RunOptions& options);
// The real command runner from the command line (tests/engine/runner_driver.cpp).
RunOutcome driveRunner(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace standin
