#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Command;

struct FlagParseResult {
  std::vector<std::string> positional;
  std::optional<std::string> error;  // the first flag error; parsing stops there
};

// Parses `words` against the flags `command` knows (its own, its help flag,
// its ancestors' global flags), storing each value given and marking the flag
// changed. "--" ends the flags; "-" alone is a positional word. A command
// with flag parsing disabled takes every word as positional.
FlagParseResult parseFlags(Command& command, const std::vector<std::string>& words);

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
std::optional<bool> parseBooleanText(std::string_view text);

}  // namespace cli
