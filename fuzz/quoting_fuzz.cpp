// The quoted forms that command-line errors put around a user's words: the
// double-quoted form and the bracketed list of the unknown-help-topic line.
// Whatever the words hold, a quoted word must read back as exactly that word,
// hold no raw control character that would act on the user's terminal, be
// valid UTF-8, and in the list, take back quotes exactly when they can hold
// the word.
#include "cli/quoting.h"
#include "utf8_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// No raw control character and nothing that is not UTF-8.
bool isSafeToShow(std::string_view text, bool allowTab) {
  for (size_t size; !text.empty(); text.remove_prefix(size)) {
    char32_t c = decodeFront(text, &size);
    if (c == invalidSequence || (isControl(c) && !(allowTab && c == '\t'))) return false;
  }
  return true;
}

std::optional<unsigned> hexValue(std::string_view digits) {
  unsigned value = 0;
  for (char d : digits) {
    value <<= 4;
    if (d >= '0' && d <= '9')
      value |= static_cast<unsigned>(d - '0');
    else if (d >= 'a' && d <= 'f')
      value |= static_cast<unsigned>(d - 'a' + 10);
    else if (d >= 'A' && d <= 'F')
      value |= static_cast<unsigned>(d - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// Reads one double-quoted word at the front of `text`, with the escapes a
// reader of such words knows; removes it from `text`. Nothing on failure.
std::optional<std::string> readDoubleQuoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string word;
  size_t at = 1;
  while (at < text.size()) {
    char c = text[at++];
    if (c == '"') {
      text.remove_prefix(at);
      return word;
    }
    if (c != '\\') {
      word += c;
      continue;
    }
    if (at >= text.size()) return std::nullopt;
    char e = text[at++];
    switch (e) {
      case '"':
        word += '"';
        break;
      case '\\':
        word += '\\';
        break;
      case 'a':
        word += '\a';
        break;
      case 'b':
        word += '\b';
        break;
      case 'f':
        word += '\f';
        break;
      case 'n':
        word += '\n';
        break;
      case 'r':
        word += '\r';
        break;
      case 't':
        word += '\t';
        break;
      case 'v':
        word += '\v';
        break;
      case 'x':
      case 'u':
      case 'U': {
        size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        if (at + digits > text.size()) return std::nullopt;
        std::optional<unsigned> value = hexValue(text.substr(at, digits));
        if (!value) return std::nullopt;
        at += digits;
        if (e == 'x')
          word += static_cast<char>(*value);
        else if (*value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF))
          return std::nullopt;
        else
          appendUtf8(word, *value);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

void checkQuoteText(std::string_view input) {
  std::string quoted = cli::quoteText(input);
  require(isSafeToShow(quoted, false));
  std::string_view rest = quoted;
  std::optional<std::string> word = readDoubleQuoted(rest);
  require(word && rest.empty() && *word == input);
}

bool fitsBackQuotes(std::string_view word) {
  return word.find('`') == std::string_view::npos && isSafeToShow(word, true);
}

void checkTopicList(const std::vector<std::string>& words) {
  std::string list = cli::quoteTopicList(words);
  std::string_view rest = list;
  require(rest.starts_with('[') && rest.ends_with(']'));
  rest = rest.substr(1, rest.size() - 2);
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      require(rest.starts_with(' '));
      rest.remove_prefix(1);
    }
    if (rest.starts_with('`')) {
      size_t close = rest.find('`', 1);
      require(close != std::string_view::npos);
      require(rest.substr(1, close - 1) == words[i]);
      require(isSafeToShow(words[i], true));
      rest.remove_prefix(close + 1);
    } else {
      std::optional<std::string> word = readDoubleQuoted(rest);
      require(word && *word == words[i]);
      // Back quotes are left only for words they cannot show safely.
      require(!fitsBackQuotes(words[i]));
    }
  }
  require(rest.empty());
}

}  // namespace

// The input is the text for the double-quoted form and, split at NUL bytes
// (a command line cannot hold them), the words of the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  checkQuoteText(input);
  std::vector<std::string> words;
  if (!input.empty()) {
    for (size_t start = 0;;) {
      size_t end = input.find('\0', start);
      words.emplace_back(input.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  checkTopicList(words);
  return 0;
}
