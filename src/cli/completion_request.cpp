/*
 * Works out which words may stand at the end of a partly typed command line. completionCandidates
 * splits off the word being typed, looks up the command and lets scanLine replay the earlier
 * words, which records pending values, flags already given and positional words. That state
 * decides whether flag values, flag names or positional words are offered, and withPrefix then
 * filters them. Nothing is stored in the flags themselves, so a half-typed line sets no bound
 * variable. renderCandidates turns the answer into the lines the shell scripts read.
 */
#include "cli/completion_request.h"

#include "cli/lookup.h"

#include <algorithm>
#include <optional>
#include <set>

namespace cli {

namespace {

// What the words before the one being completed leave open.
struct LineState {
  const Flag* awaitingValue = nullptr;  // a text flag whose value comes next
  bool awaitingUnknownValue = false;    // a flag the command does not know, taken to want a value
  bool flagsEnded = false;              // "--" was given
  std::vector<std::string> positional;
  // The views come from Flag::name, not from the scanned words, so they don't depend on the words
  // staying alive.
  std::set<std::string_view> givenFlags;
};

// "--name" or "--name=value".
void scanLongFlag(const Command& command, const std::string& word, LineState& state) {
  size_t equals = word.find('=');
  // For "--role=x" the equals sign is at 6, so 4 characters from position 2 give "role".
  std::string_view name = std::string_view(word).substr(
      2, equals == std::string::npos ? std::string::npos : equals - 2);
  const Flag* flag = findKnownFlag(command, name);
  if (flag == nullptr) {
    // The tool takes the next word as this flag's value, so nothing fits there.
    state.awaitingUnknownValue = equals == std::string::npos;
    return;
  }
  state.givenFlags.insert(flag->name);
  if (flag->kind == FlagKind::Text && equals == std::string::npos) state.awaitingValue = flag;
}

// A group of one-letter flags: a text flag takes the rest of the word, or the
// next word when it stands last.
void scanShorthandGroup(const Command& command, const std::string& word, LineState& state) {
  for (size_t at = 1; at < word.size() && word[at] != '='; ++at) {
    const Flag* flag = findKnownShorthand(command, word[at]);
    // An unknown letter ends the scan of this word; unlike an unknown long flag, it does not claim
    // the next word as a value.
    if (flag == nullptr) return;
    state.givenFlags.insert(flag->name);
    if (flag->kind != FlagKind::Text) continue;
    // Only a text flag in last place waits for the next word; otherwise the rest of this word is
    // its value.
    if (at + 1 == word.size()) state.awaitingValue = flag;
    return;
  }
}

LineState scanLine(const Command& command, const std::vector<std::string>& words) {
  LineState state;
  for (const std::string& word : words) {
    // This test comes first because a pending value swallows the next word whatever it looks like,
    // even "--". The parser takes values the same way.
    if (state.awaitingValue != nullptr || state.awaitingUnknownValue) {
      state.awaitingValue = nullptr;
      state.awaitingUnknownValue = false;
    } else if (state.flagsEnded || word == "-" || !word.starts_with("-")) {
      state.positional.push_back(word);
    } else if (word == "--") {
      state.flagsEnded = true;
    } else if (word.starts_with("--")) {
      scanLongFlag(command, word, state);
    } else {
      scanShorthandGroup(command, word, state);
    }
  }
  return state;
}

// Filters on the bare value first and only then puts `lead` in front. With typed "d" and lead
// "--profile=", a candidate "dev" becomes "--profile=dev", which replaces the whole word on the
// line.
std::vector<Candidate> withPrefix(std::vector<Candidate> candidates, std::string_view typed,
                                  std::string_view lead) {
  std::vector<Candidate> matching;
  for (Candidate& candidate : candidates) {
    if (!candidate.value.starts_with(typed)) continue;
    candidate.value.insert(0, lead);
    matching.push_back(std::move(candidate));
  }
  return matching;
}

std::vector<Candidate> flagValues(const Flag& flag, std::string_view typed, std::string_view lead) {
  if (flag.completeValue == nullptr) return {};
  return withPrefix(flag.completeValue(), typed, lead);
}

// The pointers refer into the commands' flag vectors, so no flag may be added while the result is
// in use.
std::vector<const Flag*> allFlags(const Command& command) {
  std::vector<const Flag*> flags;
  for (const Flag& flag : command.flags) flags.push_back(&flag);
  for (const Flag* flag : inheritedFlags(command)) flags.push_back(flag);
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return flags;
}

// Leaves out flags already given on the line. With requiredOnly it also leaves out those the
// command can do without.
std::vector<Candidate> flagNames(const Command& command, const LineState& state,
                                 bool requiredOnly) {
  std::vector<Candidate> names;
  for (const Flag* flag : allFlags(command)) {
    if (state.givenFlags.contains(flag->name) || (requiredOnly && !flag->required)) continue;
    names.push_back({"--" + std::string(flag->name), flag->usage});
  }
  return names;
}

std::vector<Candidate> subCommandNames(const Command& command) {
  std::vector<Candidate> names;
  for (const Command* child : command.children) {
    if (isListed(*child))
      names.push_back({std::string(commandName(*child)), std::string(child->shortText)});
  }
  std::sort(names.begin(), names.end(),
            [](const Candidate& a, const Candidate& b) { return a.value < b.value; });
  return names;
}

std::vector<Candidate> positionalValues(Command& root, const Command& command,
                                        const LineState& state) {
  // Listed sub-commands take precedence: a command that has them never gets as far as its own
  // completeArgs.
  if (hasListedChildren(command)) return subCommandNames(command);
  if (command.builtin == Builtin::Help) {
    // `help` takes a command path: offer what the words so far lead to.
    LookupResult topic = lookupCommand(root, state.positional);
    return topic.unknownCommand ? std::vector<Candidate>{} : subCommandNames(*topic.command);
  }
  if (command.completeArgs != nullptr) return command.completeArgs(state.positional);
  return {};
}

}  // namespace

std::vector<Candidate> completionCandidates(Command& root, std::vector<std::string> words) {
  // The last word is the one being typed and is removed from the words to look up; an empty list
  // counts as an empty typed word.
  std::string typed = words.empty() ? std::string() : words.back();
  if (!words.empty()) words.pop_back();
  LookupResult found = lookupCommand(root, std::move(words));
  if (found.unknownCommand || found.command->disableFlagParsing) return {};
  Command& command = *found.command;
  // Runs before any flag pointer is collected, since adding a flag may move the others, and lets
  // --help be offered too.
  addHelpFlag(command);
  LineState state = scanLine(command, found.words);
  // Pending values are settled before the dash test, so a typed word starting with "-" is still
  // completed as a value.
  if (state.awaitingUnknownValue) return {};
  if (state.awaitingValue != nullptr) return flagValues(*state.awaitingValue, typed, "");
  // After "--" a word with a leading dash is positional, so no flags are offered for it.
  if (!state.flagsEnded && typed.starts_with("-")) {
    size_t equals = typed.find('=');
    if (equals == std::string::npos) return withPrefix(flagNames(command, state, false), typed, "");
    // Only the long form completes a value after "="; a single-dash word containing "=" gets no
    // candidates.
    const Flag* flag =
        typed.starts_with("--") ? findKnownFlag(command, typed.substr(2, equals - 2)) : nullptr;
    if (flag == nullptr || flag->kind != FlagKind::Text) return {};
    return flagValues(*flag, typed.substr(equals + 1), typed.substr(0, equals + 1));
  }
  std::vector<Candidate> values = withPrefix(positionalValues(root, command, state), typed, "");
  // Where no word fits, point the user at the flags the command still needs.
  if (values.empty() && typed.empty() && !state.flagsEnded)
    values = flagNames(command, state, true);
  return values;
}

std::string renderCandidates(const std::vector<Candidate>& candidates, bool withDescriptions) {
  std::string out;
  for (const Candidate& candidate : candidates) {
    // Newline and tab separate the parts of the output, so a value containing either could not be
    // read back and is skipped.
    if (candidate.value.find_first_of("\n\t") != std::string::npos) continue;
    out += candidate.value;
    std::string_view description = candidate.description;
    description = description.substr(0, description.find('\n'));
    if (withDescriptions && !description.empty()) {
      out += '\t';
      // Tabs in a description become blanks, so the only tab on a line is the one after the value.
      for (char c : description) out += c == '\t' ? ' ' : c;
    }
    out += '\n';
  }
  return out;
}

}  // namespace cli
