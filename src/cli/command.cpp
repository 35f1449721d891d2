/*
 * Builds the command tree and answers questions about it. Commands are linked both ways by raw
 * pointers, so a linked command must stay alive and at the same address while the tree is in use;
 * only those added through addOwnedCommand are kept alive by their parent. Flag lookup starts at
 * the command and climbs the parent links, while listing checks descend through the children.
 * Flags live by value in a vector, so adding one to a command can invalidate pointers and
 * references to its earlier flags.
 */
#include "cli/command.h"

#include <algorithm>

namespace cli {

void addCommand(Command& parent, Command& child) {
  child.parent = &parent;
  parent.children.push_back(&child);
}

Command& addOwnedCommand(Command& parent, std::unique_ptr<Command> child) {
  // The reference is taken before the move empties `child`; the command itself stays where it was
  // allocated.
  Command& added = *child;
  parent.owned.push_back(std::move(child));
  addCommand(parent, added);
  return added;
}

namespace {

Flag& addFlag(Command& command, std::string_view name, FlagKind kind, std::string usage) {
  // The returned reference holds only until the next flag is added to the same command, since the
  // vector may then reallocate.
  Flag& flag = command.flags.emplace_back();
  flag.name = name;
  flag.kind = kind;
  flag.usage = std::move(usage);
  return flag;
}

}  // namespace

Flag& addBoolFlag(Command& command, std::string_view name, std::string usage, bool* bound) {
  Flag& flag = addFlag(command, name, FlagKind::Boolean, std::move(usage));
  flag.boundBool = bound;
  // The variable's current value becomes the flag's starting value, so both agree before anything
  // is parsed.
  if (bound != nullptr) flag.boolValue = *bound;
  return flag;
}

Flag& addTextFlag(Command& command, std::string_view name, std::string usage, std::string* bound) {
  Flag& flag = addFlag(command, name, FlagKind::Text, std::move(usage));
  flag.boundText = bound;
  if (bound != nullptr) flag.textValue = *bound;
  return flag;
}

bool markFlagRequired(Command& command, std::string_view name) {
  for (Flag& flag : command.flags) {
    if (flag.name == name) {
      flag.required = true;
      return true;
    }
  }
  return false;
}

std::string_view commandName(const Command& command) {
  // Without a blank, find returns npos and the whole use line is the name; "package
  // [package_name]" gives "package".
  return command.use.substr(0, command.use.find(' '));
}

std::string commandPath(const Command& command) {
  if (command.parent == nullptr) return std::string(commandName(command));
  std::string path = commandPath(*command.parent);
  path += ' ';
  path += commandName(command);
  return path;
}

const Command& rootOf(const Command& command) {
  const Command* current = &command;
  while (current->parent != nullptr) current = current->parent;
  return *current;
}

bool hasHandler(const Command& command) {
  return static_cast<bool>(command.handler) || command.builtin != Builtin::None;
}

bool isListed(const Command& command) {
  // Hiding a command also keeps its whole subtree out of listings, yet findChild still finds it by
  // name.
  return !command.hidden && (hasHandler(command) || hasListedChildren(command));
}

bool hasListedChildren(const Command& command) {
  return std::any_of(command.children.begin(), command.children.end(),
                     [](const Command* child) { return isListed(*child); });
}

Command* findChild(const Command& command, std::string_view word) {
  for (Command* child : command.children) {
    // Without the check for an empty alias, an empty word would match the first child that has no
    // alias.
    if (commandName(*child) == word || (!child->alias.empty() && child->alias == word))
      return child;
  }
  return nullptr;
}

namespace {

// Own flags match whether global or not; ancestors are then searched nearest first and offer only
// global flags. The first match wins, so a nearer flag shadows a farther one.
template <typename Match>
const Flag* findKnown(const Command& command, Match matches) {
  for (const Flag& flag : command.flags) {
    if (matches(flag)) return &flag;
  }
  for (const Command* ancestor = command.parent; ancestor != nullptr; ancestor = ancestor->parent) {
    for (const Flag& flag : ancestor->flags) {
      if (flag.global && matches(flag)) return &flag;
    }
  }
  return nullptr;
}

}  // namespace

const Flag* findKnownFlag(const Command& command, std::string_view name) {
  return findKnown(command, [name](const Flag& flag) { return flag.name == name; });
}

const Flag* findKnownShorthand(const Command& command, char letter) {
  return findKnown(command, [letter](const Flag& flag) {
    // A shorthand of 0 means none, so a zero byte in the input must not match it.
    return flag.shorthand != 0 && flag.shorthand == letter;
  });
}

// The parser sets values on flags that belong to the command's ancestors too,
// so the mutable forms hand out the same flags without a copy.
Flag* findKnownFlag(Command& command, std::string_view name) {
  return const_cast<Flag*>(findKnownFlag(static_cast<const Command&>(command), name));
}

Flag* findKnownShorthand(Command& command, char letter) {
  return const_cast<Flag*>(findKnownShorthand(static_cast<const Command&>(command), letter));
}

std::vector<const Flag*> inheritedFlags(const Command& command) {
  std::vector<const Flag*> inherited;
  for (const Command* ancestor = command.parent; ancestor != nullptr; ancestor = ancestor->parent) {
    for (const Flag& flag : ancestor->flags) {
      // Comparing addresses drops a global flag that is shadowed by a flag of the same name on the
      // command or a nearer ancestor.
      if (flag.global && findKnownFlag(command, flag.name) == &flag) inherited.push_back(&flag);
    }
  }
  return inherited;
}

void addHelpFlag(Command& command) {
  for (const Flag& flag : command.flags) {
    if (flag.name == "help") return;
  }
  std::string usage = "help for ";
  usage += commandName(command);
  addBoolFlag(command, "help", std::move(usage)).shorthand = 'h';
}

bool helpRequested(const Command& command) {
  for (const Flag& flag : command.flags) {
    // Looks at the command's own flags only, so addHelpFlag has to run before parsing for the
    // request to be seen here.
    if (flag.name == "help") return flag.boolValue;
  }
  return false;
}

}  // namespace cli
