#pragma once

#include <string>
#include <string_view>

namespace cli {

struct Command;

// The report of a failed command-word lookup: the "Error:" line and a hint
// that points to the root's --help.
std::string lookupErrorReport(const Command& root, std::string_view message);

// The report of every later error: the "Error:" line, the usage text of the
// selected command and an empty line.
std::string usageErrorReport(const Command& command, std::string_view message);

// "Error: <message>\n", the line the final error check writes once more.
std::string errorLine(std::string_view message);

}  // namespace cli
