/*
 * Proposes sub-command names for a mistyped word and formats them as a message block.
 * suggestCommands compares lower-cased copies by edit distance or prefix, and suggestionBlock lays
 * out the names it returns.
 */
#include "cli/suggestions.h"

#include "cli/command.h"

#include <algorithm>
#include <numeric>

namespace cli {

namespace {

constexpr size_t suggestionDistance = 2;

// Changes ASCII letters only; other bytes stay as they are, whatever the locale.
std::string lowerCase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

size_t levenshteinDistance(std::string_view from, std::string_view to) {
  // One row of the classic table is enough: row[j] is the distance between
  // the first i bytes of `from` and the first j bytes of `to`.
  std::vector<size_t> row(to.size() + 1);
  // Reaching the first j bytes of the target from an empty text takes j insertions.
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= from.size(); ++i) {
    // Holds the previous row's value at j - 1, which the update of row[j - 1] has overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      size_t above = row[j];
      size_t substitution = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[to.size()];
}

std::vector<std::string_view> suggestCommands(const Command& parent, std::string_view word) {
  std::string typed = lowerCase(word);
  std::vector<std::string_view> names;
  for (const Command* child : parent.children) {
    if (!isListed(*child) || child->builtin == Builtin::Help) continue;
    std::string name = lowerCase(commandName(*child));
    // Swapped letters cost two substitutions, so "stauts" still finds "status". An empty word is a
    // prefix of every name.
    if (levenshteinDistance(typed, name) <= suggestionDistance || name.starts_with(typed))
      names.push_back(commandName(*child));
  }
  return names;
}

std::string suggestionBlock(const std::vector<std::string_view>& names) {
  if (names.empty()) return {};
  std::string block = "\n\nDid you mean this?\n";
  for (std::string_view name : names) {
    block += '\t';
    block += name;
    block += '\n';
  }
  return block;
}

}  // namespace cli
