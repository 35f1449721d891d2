/*
 * Formats command-line errors as text without writing anything. Both reports begin with errorLine
 * and then add either a hint or the command's usage text.
 */
#include "cli/error_report.h"

#include "cli/command.h"
#include "cli/help_text.h"

namespace cli {

std::string errorLine(std::string_view message) {
  std::string line = "Error: ";
  line += message;
  line += '\n';
  return line;
}

std::string lookupErrorReport(const Command& root, std::string_view message) {
  return errorLine(message) + "Run '" + commandPath(root) + " --help' for usage.\n";
}

std::string usageErrorReport(const Command& command, std::string_view message) {
  return errorLine(message) + usageText(command) + "\n";
}

}  // namespace cli
