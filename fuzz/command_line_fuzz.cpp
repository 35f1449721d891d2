// Arbitrary command lines through the whole command-line unit: the tool's own
// command tree, the command-word lookup, flag parsing, argument rules,
// required flags, help pages, error reports and the built-in commands, with a
// recording stand-in in place of the program's handlers. The input is the
// argument vector, its words separated by NUL bytes (a command line cannot
// hold one). What the tool would write is captured from the very function
// that writes it.
#include "app/command_tree.h"
#include "app/completion_scripts.h"
#include "cli/builtin_commands.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "cli/help_text.h"
#include "cli/lookup.h"
#include "engine/command_runner.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> splitWords(std::string_view input) {
  std::vector<std::string> words;
  if (input.empty()) return words;
  for (size_t start = 0;;) {
    size_t end = input.find('\0', start);
    words.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) return words;
    start = end + 1;
  }
}

struct HandlerCall {
  std::string command;
  std::vector<std::string> positional;
};

// Two memory files stand in for standard output and standard error while
// the result is written, so that the check sees the bytes a user would.
struct CapturedStreams {
  int out = ::memfd_create("stdout", 0);
  int err = ::memfd_create("stderr", 0);
};

std::string drain(int fd) {
  std::string text;
  off_t size = ::lseek(fd, 0, SEEK_END);
  text.resize(static_cast<size_t>(size));
  require(::pread(fd, text.data(), text.size(), 0) == size);
  require(::ftruncate(fd, 0) == 0);
  ::lseek(fd, 0, SEEK_SET);
  return text;
}

struct Written {
  std::string out, err;
  int status;
};

Written writeCaptured(const cli::ExecutionResult& result) {
  static CapturedStreams streams;
  int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
  ::dup2(streams.out, STDOUT_FILENO);
  ::dup2(streams.err, STDERR_FILENO);
  int status = writeExecutionResult(result);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  return {drain(streams.out), drain(streams.err), status};
}

void collectCommands(const cli::Command& command, std::vector<const cli::Command*>& all) {
  all.push_back(&command);
  for (const cli::Command* child : command.children) collectCommands(*child, all);
}

size_t countOccurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Asked before the execution: parsing changes what the tree knows (help
// flags), and with it what a second look-up would select.
bool selectsCompletion(cli::Command& root, const std::vector<std::string>& words) {
  addBuiltinCommands(root, words, app::completionScripts());
  cli::LookupResult found = lookupCommand(root, words);
  return found.command != nullptr && (found.command->builtin == cli::Builtin::CompletionScript ||
                                      found.command->builtin == cli::Builtin::CompletionRequest);
}

void checkError(const Written& written, const std::string& message, bool handlerRan) {
  const std::string line = "Error: " + message + "\n";
  require(!handlerRan);
  require(written.out.empty());
  require(written.err.starts_with(line) && written.err.ends_with(line));
  require(written.err.size() >= 2 * line.size());
  require(countOccurrences(written.err, line) == 2);
}

void checkSuccess(const cli::Command& root, bool completion, const Written& written,
                  bool handlerRan) {
  if (handlerRan) {
    // The handler writes for itself; the unit adds nothing around it.
    require(written.out.empty() && written.err.empty());
    return;
  }
  if (!written.err.empty()) {
    // The only report without an error: the help command's unknown topic.
    require(written.err.starts_with("Unknown help topic [") && written.out.empty());
    return;
  }
  if (completion) return;
  // Otherwise a help page, and nothing after it: the whole of standard
  // output is the page of one of the tree's commands.
  std::vector<const cli::Command*> all;
  collectCommands(root, all);
  require(std::any_of(all.begin(), all.end(),
                      [&](const cli::Command* c) { return helpPage(*c) == written.out; }));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Completion of --profile reads the user's AWS profiles; keep it away from
  // the machine's files.
  ::setenv("HOME", "/nonexistent", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words =
      splitWords(std::string_view(reinterpret_cast<const char*>(data), size));
  if (words.size() > 64) return -1;

  engine::debug = false;
  app::CommandTree tree;
  buildCommandTree(tree);
  std::vector<HandlerCall> calls;
  for (cli::Command* command : tree.rootCmd.children) {
    require(static_cast<bool>(command->handler));
    command->handler = [&calls](cli::Command& self, const std::vector<std::string>& positional) {
      calls.push_back({std::string(commandName(self)), positional});
    };
  }

  bool completion = selectsCompletion(tree.rootCmd, words);
  cli::ExecutionResult result = execute(tree.rootCmd, words, app::completionScripts());
  Written written = writeCaptured(result);

  require(calls.size() <= 1);
  bool handlerRan = !calls.empty();
  require(written.status == (result.error ? 1 : 0));
  if (result.error)
    checkError(written, *result.error, handlerRan);
  else
    checkSuccess(tree.rootCmd, completion, written, handlerRan);

  if (handlerRan) {
    // Positional words are words of the command line, never pieces of them.
    for (const std::string& word : calls.front().positional)
      require(std::find(words.begin(), words.end(), word) != words.end());
    // run only runs with both required flags given.
    if (calls.front().command == "run") {
      const std::string& profile = tree.runFlags.ProfileName;
      const std::string& package = tree.runFlags.ModName;
      auto given = [&](std::string_view flag, const std::string& value) {
        return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
          return w == "--" + std::string(flag) || w == "--" + std::string(flag) + "=" + value;
        });
      };
      require(given("profile", profile) && given("package", package));
    }
  }
  return 0;
}
