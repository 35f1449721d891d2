/*
 * Builds the plain text shown for a command's usage and help. usageText collects the sections that
 * apply and joins them, and helpPage puts the description in front of that text. The section
 * helpers each return finished text ending in a line break and only read the command tree, so they
 * can be called in any order.
 */
#include "cli/help_text.h"

#include "cli/command.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace cli {

namespace {

constexpr size_t minimumNameColumn = 11;
constexpr size_t flagColumnGap = 3;

// Returns a view into the argument, so the result must be used while the original text is alive.
// Text of white space alone gives an empty view.
std::string_view trimTrailingSpace(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\n\r\v\f");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool hasVisibleFlags(const Command& command) {
  return !command.flags.empty() || !inheritedFlags(command).empty();
}

std::string useLineInUsage(const Command& command) {
  std::string line;
  if (command.parent != nullptr) line = commandPath(*command.parent) + " ";
  line += command.use;
  // The hint is left out when the use text already carries it, so it cannot appear twice.
  bool suffix = !command.noFlagsHint && hasVisibleFlags(command) &&
                command.use.find("[flags]") == std::string_view::npos;
  if (suffix) line += " [flags]";
  return line;
}

std::string usageSection(const Command& command) {
  std::string section = "Usage:\n";
  if (hasHandler(command)) section += "  " + useLineInUsage(command) + "\n";
  if (hasListedChildren(command)) section += "  " + commandPath(command) + " [command]\n";
  return section;
}

std::string commandListing(const Command& command) {
  size_t width = minimumNameColumn;
  // Unlisted children count towards the width too, so a long hidden name widens the column. No
  // listed name can exceed the width, which keeps the subtraction below from wrapping around.
  for (const Command* child : command.children) width = std::max(width, commandName(*child).size());
  std::vector<const Command*> listed;
  for (const Command* child : command.children) {
    if (isListed(*child)) listed.push_back(child);
  }
  std::sort(listed.begin(), listed.end(),
            [](const Command* a, const Command* b) { return commandName(*a) < commandName(*b); });
  std::string section = "Available Commands:\n";
  for (const Command* child : listed) {
    std::string_view name = commandName(*child);
    section += "  ";
    section += name;
    // A four-letter name in the minimum column of 11 gets 11 - 4 + 1 = 8 blanks; the longest name
    // still gets one.
    section.append(width - name.size() + 1, ' ');
    section += child->shortText;
    section += '\n';
  }
  return section;
}

// Both prefixes are eight characters long, so the long names line up with or without a shorthand.
std::string flagLeftPart(const Flag& flag) {
  std::string left =
      flag.shorthand != 0 ? std::string("  -") + flag.shorthand + ", --" : "      --";
  left += flag.name;
  if (flag.kind == FlagKind::Text) left += " string";
  return left;
}

std::string flagListing(std::string_view heading, std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  size_t widest = 0;
  for (const Flag* flag : flags) widest = std::max(widest, flagLeftPart(*flag).size());
  std::string section(heading);
  section += '\n';
  for (const Flag* flag : flags) {
    std::string line = flagLeftPart(*flag);
    // If the left parts are 12 and 13 characters long, widest is 13 and they get 4 and 3 blanks.
    line.append(widest + flagColumnGap - line.size(), ' ');
    line += flag->usage;
    // Without the trim, a flag with no usage text would end in its padding.
    section += trimTrailingSpace(line);
    section += '\n';
  }
  return section;
}

}  // namespace

std::string usageText(const Command& command) {
  std::vector<std::string> sections;
  sections.push_back(usageSection(command));
  bool listsChildren = hasListedChildren(command);
  if (listsChildren) sections.push_back(commandListing(command));
  if (!command.flags.empty()) {
    std::vector<const Flag*> local;
    for (const Flag& flag : command.flags) local.push_back(&flag);
    sections.push_back(flagListing("Flags:", std::move(local)));
  }
  if (std::vector<const Flag*> inherited = inheritedFlags(command); !inherited.empty())
    sections.push_back(flagListing("Global Flags:", std::move(inherited)));
  if (listsChildren)
    sections.push_back("Use \"" + commandPath(command) +
                       " [command] --help\" for more information about a command.\n");
  std::string text;
  // Sections already end in a line break, so one more between two of them makes an empty line.
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) text += '\n';
    text += sections[i];
  }
  return text;
}

std::string helpPage(const Command& command) {
  std::string page;
  std::string_view description =
      trimTrailingSpace(command.longText.empty() ? command.shortText : command.longText);
  if (!description.empty()) {
    page += description;
    page += "\n\n";
  }
  if (hasHandler(command) || !command.children.empty()) page += usageText(command);
  return page;
}

}  // namespace cli
