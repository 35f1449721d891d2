#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Command;

// Where the command-word scan of `command` stops: the index of the first word
// that is neither a flag nor taken as a flag's value, or nullopt. "--" ends
// the scan. A long flag without "=" and a two-character "-x" take the next
// word with them unless they name a boolean flag the command knows now.
std::optional<size_t> findCommandWord(const Command& command,
                                      const std::vector<std::string>& words);

struct LookupResult {
  Command* command = nullptr;                 // the selected command
  std::vector<std::string> words;             // the words left for its flag parsing
  std::optional<std::string> unknownCommand;  // a root-level word naming no sub-command
};

// Walks from `root` down the sub-commands named by the command words,
// removing each matched word. Only at the root is an unmatched command word
// an error; below it, the word is left as a positional word.
LookupResult lookupCommand(Command& root, std::vector<std::string> words);

}  // namespace cli
