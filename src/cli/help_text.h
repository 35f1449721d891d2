#pragma once

#include <string>

namespace cli {

struct Command;

// The usage text: "Usage:" with the use line and/or "<path> [command]", the
// sorted command listing, "Flags:", "Global Flags:" and the closing hint,
// each section only when it has something to say.
std::string usageText(const Command& command);

// The long text (or the short text) without trailing white space and an
// empty line, then the usage text for a command that can run or has
// sub-commands.
std::string helpPage(const Command& command);

}  // namespace cli
