#pragma once

#include "engine/command_runner.h"

#include <string>
#include <string_view>

namespace assessment {

// The failure description of a failed command ("exit status 1", ...), without
// the "Error: " that the runner puts in front of it.
inline std::string failureDescription(const engine::CommandResult& result) {
  constexpr std::string_view prefix = "Error: ";
  std::string_view text = result.Output;
  if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return std::string(text);
}

}  // namespace assessment
