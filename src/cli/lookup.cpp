/*
 * Finds the command that a list of words selects. lookupCommand repeats findCommandWord on the
 * current command, descends into the matching child and removes its word, until no child matches.
 */
#include "cli/lookup.h"

#include "cli/command.h"

namespace cli {

namespace {

bool namesKnownBoolean(const Flag* flag) {
  return flag != nullptr && flag->kind == FlagKind::Boolean;
}

// Whether the scan takes the word after `word` as its value.
bool takesNextWord(const Command& command, const std::string& word) {
  if (word.starts_with("--")) {
    return word.find('=') == std::string::npos &&
           !namesKnownBoolean(findKnownFlag(command, std::string_view(word).substr(2)));
  }
  return word.size() == 2 && word[0] == '-' && word != "-=" &&
         !namesKnownBoolean(findKnownShorthand(command, word[1]));
}

}  // namespace

std::optional<size_t> findCommandWord(const Command& command,
                                      const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    if (word.empty()) continue;
    if (word[0] != '-') return i;
    // The value is skipped along with its flag: in "-x", "a", "get" with x not a known boolean,
    // the scan stops at index 2.
    if (takesNextWord(command, word)) ++i;
  }
  return std::nullopt;
}

LookupResult lookupCommand(Command& root, std::vector<std::string> words) {
  Command* current = &root;
  while (true) {
    // The scan restarts with each new command, because the flags it knows decide which words count
    // as values.
    std::optional<size_t> at = findCommandWord(*current, words);
    Command* child = at ? findChild(*current, words[*at]) : nullptr;
    if (child == nullptr) {
      LookupResult result{current, std::move(words), std::nullopt};
      // The word is read from result.words because words has been moved from.
      if (at && current == &root) result.unknownCommand = result.words[*at];
      return result;
    }
    child->calledAs = words[*at] == commandName(*child) ? commandName(*child) : child->alias;
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(*at));
    current = child;
  }
}

}  // namespace cli
