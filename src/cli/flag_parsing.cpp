/*
 * Sorts a command's words into flag values and positional words. parseFlags walks them with one
 * shared WordCursor, so a flag that needs a value can take the next word before the loop sees it.
 * Long flags and groups of one-letter flags have their own parsers, which both store through
 * setText and setBoolean. These update the flag, its bound variable and `changed` together. The
 * first error stops the walk, but values stored before it remain.
 */
#include "cli/flag_parsing.h"

#include "cli/command.h"
#include "cli/quoting.h"

#include <array>

namespace cli {

namespace {

// Refers to the caller's words without copying them, so they must outlive the cursor. Call take
// only while hasMore is true.
struct WordCursor {
  const std::vector<std::string>& words;
  size_t next = 0;
  [[nodiscard]] bool hasMore() const { return next < words.size(); }
  const std::string& take() { return words[next++]; }
};

// Gives "-h, --help" for a flag with a shorthand and "--role" for one without.
std::string displayName(const Flag& flag) {
  std::string name;
  if (flag.shorthand != 0) {
    name += '-';
    name += flag.shorthand;
    name += ", ";
  }
  name += "--";
  name += flag.name;
  return name;
}

void setText(Flag& flag, std::string_view value) {
  flag.textValue = value;
  if (flag.boundText != nullptr) *flag.boundText = flag.textValue;
  flag.changed = true;
}

void setBoolean(Flag& flag, bool value) {
  flag.boolValue = value;
  if (flag.boundBool != nullptr) *flag.boundBool = value;
  flag.changed = true;
}

std::optional<std::string> setBooleanText(Flag& flag, std::string_view text) {
  std::optional<bool> value = parseBooleanText(text);
  if (!value) {
    return "invalid argument " + quoteText(text) + " for " + quoteText(displayName(flag)) +
           " flag: cannot convert " + quoteText(text) + " to a boolean: invalid syntax";
  }
  setBoolean(flag, *value);
  return std::nullopt;
}

std::optional<std::string> parseLongFlag(Command& command, const std::string& word,
                                         WordCursor& cursor) {
  // Reading word[2] relies on parseFlags passing only words longer than two characters. Words such
  // as "---x" and "--=x" are rejected here.
  if (word[2] == '-' || word[2] == '=') return "bad flag syntax: " + word;
  size_t equals = word.find('=');
  std::string_view name = std::string_view(word).substr(
      2, equals == std::string::npos ? std::string::npos : equals - 2);
  Flag* flag = findKnownFlag(command, name);
  if (flag == nullptr) return "unknown flag: --" + std::string(name);
  if (equals != std::string::npos) {
    std::string_view value = std::string_view(word).substr(equals + 1);
    // An empty value, as in "--debug=", is an error for a boolean flag, while a text flag accepts
    // it as empty text.
    if (flag->kind == FlagKind::Boolean) return setBooleanText(*flag, value);
    setText(*flag, value);
  } else if (flag->kind == FlagKind::Boolean) {
    // A boolean flag never takes the next word: in "--debug false" the flag is true and "false"
    // becomes positional.
    setBoolean(*flag, true);
  } else if (cursor.hasMore()) {
    // The next word is taken even if it looks like a flag, so "--role --debug" sets the role to
    // "--debug".
    setText(*flag, cursor.take());
  } else {
    return "flag needs an argument: " + word;
  }
  return std::nullopt;
}

// Bytes of the character that starts at `at` (a whole UTF-8 sequence, so an
// error never cuts a character in two).
size_t letterLength(const std::string& word, size_t at) {
  // Plain char may be signed, and bytes from 0x80 up would then be negative and fail the
  // comparisons below.
  auto lead = static_cast<unsigned char>(word[at]);
  // The lead byte tells the length: 0xC3, which starts "é", lies between 0xC0 and 0xE0 and gives
  // 2. The next line caps it for a sequence cut short by the end of the word.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, word.size() - at);
}

std::optional<std::string> parseShorthandGroup(Command& command, const std::string& word,
                                               WordCursor& cursor) {
  for (size_t at = 1; at < word.size();) {
    size_t length = letterLength(word, at);
    // A shorthand is a single char, so a longer character cannot match one and is reported whole
    // as unknown.
    Flag* flag = length == 1 ? findKnownShorthand(command, word[at]) : nullptr;
    if (flag == nullptr) {
      return "unknown shorthand flag: '" + word.substr(at, length) + "' in -" + word.substr(at);
    }
    bool valueFollows = at + 1 < word.size() && word[at + 1] == '=';
    if (flag->kind == FlagKind::Boolean) {
      // With "=" the rest of the word is the boolean's value and the group ends: "-h=false" sets
      // help to false.
      if (valueFollows) return setBooleanText(*flag, std::string_view(word).substr(at + 2));
      setBoolean(*flag, true);
      ++at;
      continue;
    }
    // A one-letter text flag takes the rest of the word, or the next word.
    if (valueFollows) {
      setText(*flag, std::string_view(word).substr(at + 2));
    } else if (at + 1 < word.size()) {
      // For a text flag with the letter p, "-pdev" and "-p=dev" both store "dev".
      setText(*flag, std::string_view(word).substr(at + 1));
    } else if (cursor.hasMore()) {
      setText(*flag, cursor.take());
    } else {
      return "flag needs an argument: '" + word.substr(at, 1) + "' in -" + word.substr(at);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Accepts just these spellings, case included, so "tRUE", "yes" and empty text give nullopt.
std::optional<bool> parseBooleanText(std::string_view text) {
  static constexpr std::array<std::string_view, 6> truths = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> falsities = {"0",     "f",     "F",
                                                                "FALSE", "false", "False"};
  for (std::string_view truth : truths) {
    if (text == truth) return true;
  }
  for (std::string_view falsity : falsities) {
    if (text == falsity) return false;
  }
  return std::nullopt;
}

FlagParseResult parseFlags(Command& command, const std::vector<std::string>& words) {
  FlagParseResult result;
  if (command.disableFlagParsing) {
    result.positional = words;
    return result;
  }
  WordCursor cursor{words};
  while (cursor.hasMore()) {
    const std::string& word = cursor.take();
    // The first "--" is dropped and everything after it is positional, even words with a leading
    // dash.
    if (word == "--") {
      while (cursor.hasMore()) result.positional.push_back(cursor.take());
      break;
    }
    // A lone "-" fails both dash tests and is kept as a positional word.
    if (word.size() > 2 && word.starts_with("--")) {
      result.error = parseLongFlag(command, word, cursor);
    } else if (word.size() >= 2 && word[0] == '-') {
      result.error = parseShorthandGroup(command, word, cursor);
    } else {
      result.positional.push_back(word);
    }
    if (result.error) break;
  }
  return result;
}

}  // namespace cli
