#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Command;

// The least number of single-byte insertions, deletions and substitutions
// that turn `from` into `to`.
size_t levenshteinDistance(std::string_view from, std::string_view to);

// Names of the sub-commands of `parent` that a mistyped `word` may have meant:
// within distance 2 or starting with the word, both compared lower-cased, in
// the order the sub-commands were added. Hidden commands and "help" are never
// suggested.
std::vector<std::string_view> suggestCommands(const Command& parent, std::string_view word);

// "\n\nDid you mean this?\n" and a tab-indented line per name, or nothing.
std::string suggestionBlock(const std::vector<std::string_view>& names);

}  // namespace cli
