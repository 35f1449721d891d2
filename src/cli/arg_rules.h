#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Command;

// The command's argument rule applied to its positional words: nothing when
// they pass, else the rule's message.
std::optional<std::string> checkArgRule(const Command& command,
                                        const std::vector<std::string>& positional);

// The message naming every required flag of the command that was not given
// (names in ascending order), or nothing.
std::optional<std::string> checkRequiredFlags(const Command& command);

}  // namespace cli
