#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Command;

// The completion scripts the `completion` shell commands write. Each names
// the completion-request command so that `withoutDescriptions` can switch it.
struct ShellScripts {
  std::string_view bash;
  std::string_view zsh;
  std::string_view fish;
  std::string_view powershell;
};

inline constexpr std::string_view completionRequestName = "__complete";
inline constexpr std::string_view completionRequestNoDescName = "__completeNoDesc";

// Gives the root its `help` and `completion` commands (once), and the hidden
// completion-request command when the root-level command word of `words`
// names it.
void addBuiltinCommands(Command& root, const std::vector<std::string>& words,
                        const ShellScripts& scripts);

// The script with its request command switched to the one that leaves the
// descriptions out.
std::string withoutDescriptions(std::string_view script);

}  // namespace cli
