#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The double-quoted form of a word used in error messages: a backslash before
// every double quote and backslash, control characters as backslash escapes
// (a tab as \t), bytes that are not valid UTF-8 as \x followed by two hex digits.
std::string quoteText(std::string_view text);

// The list form of the "Unknown help topic" line: "[", the words separated by
// blanks, each in back quotes, "]". A word that back quotes cannot hold (a back
// quote, a control character other than tab, invalid UTF-8) is written as by
// quoteText instead.
std::string quoteTopicList(const std::vector<std::string>& words);

}  // namespace cli
