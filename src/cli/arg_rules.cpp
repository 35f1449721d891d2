/*
 * Checks a command's positional words and its required flags, returning a message on failure and
 * nothing on success. Both functions only read the Command, so the flags' `changed` marks must be
 * set before checkRequiredFlags is called.
 */
#include "cli/arg_rules.h"

#include "cli/command.h"
#include "cli/quoting.h"

#include <algorithm>
#include <string_view>

namespace cli {

std::optional<std::string> checkArgRule(const Command& command,
                                        const std::vector<std::string>& positional) {
  const ArgRule& rule = command.args;
  size_t count = positional.size();
  auto bound = static_cast<size_t>(rule.bound);
  switch (rule.kind) {
    case ArgRule::Kind::Any:
      return std::nullopt;
    case ArgRule::Kind::Exactly:
      if (count == bound) return std::nullopt;
      return "accepts " + std::to_string(bound) + " arg(s), received " + std::to_string(count);
    case ArgRule::Kind::AtLeast:
      if (count >= bound) return std::nullopt;
      return "requires at least " + std::to_string(bound) + " arg(s), only received " +
             std::to_string(count);
    case ArgRule::Kind::NoneAsUnknownCommand:
      if (count == 0) return std::nullopt;
      // Only the first word is named, however many were given.
      return "unknown command " + quoteText(positional[0]) + " for " +
             quoteText(commandPath(command));
  }
  return std::nullopt;
}

std::optional<std::string> checkRequiredFlags(const Command& command) {
  std::vector<std::string_view> missing;
  for (const Flag& flag : command.flags) {
    if (flag.required && !flag.changed) missing.push_back(flag.name);
  }
  for (const Flag* flag : inheritedFlags(command)) {
    if (flag->required && !flag->changed) missing.push_back(flag->name);
  }
  if (missing.empty()) return std::nullopt;
  // Own flags were gathered before inherited ones, so a single sort over both gives the ascending
  // order.
  std::sort(missing.begin(), missing.end());
  // The outer quotes are added here and after the loop, the inner ones between names: b and a give
  // "a", "b".
  std::string message = "required flag(s) \"";
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) message += "\", \"";
    message += missing[i];
  }
  message += "\" not set";
  return message;
}

}  // namespace cli
