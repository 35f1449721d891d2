#pragma once

#include "cli/command.h"

#include <string>
#include <vector>

namespace cli {

// What the completion scripts ask the tool: `words` is the command line after
// the program name, up to and including the word being completed (which may
// be empty). The answer lists the words that may stand there: sub-commands,
// flags, or a flag's or positional word's values, each starting with what is
// typed so far.
std::vector<Candidate> completionCandidates(Command& root, std::vector<std::string> words);

// One line per candidate: the value, and with descriptions a tab and the
// description's first line.
std::string renderCandidates(const std::vector<Candidate>& candidates, bool withDescriptions);

}  // namespace cli
