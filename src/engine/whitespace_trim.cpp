#include "engine/whitespace_trim.h"

#include <array>

namespace engine {

namespace {

// The UTF-8 encodings of the White_Space code points above U+007F. Every one
// is a complete, valid sequence, so matching these bytes exactly is the same
// as decoding and asking whether the code point is white space.
constexpr std::array<std::string_view, 18> multiByteSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view ideographicSpace = "\xE3\x80\x80";

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Length of the white-space character at the start of `text`, or 0.
size_t leadingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.front())) return 1;
  for (std::string_view space : multiByteSpaces)
    if (text.starts_with(space)) return space.size();
  if (text.starts_with(ideographicSpace)) return ideographicSpace.size();
  return 0;
}

// Length of the white-space character at the end of `text`, or 0. A suffix
// that matches one of the sequences is exactly what a UTF-8 decoder reading
// backwards would find there: the sequence's lead byte is the nearest
// non-continuation byte.
size_t trailingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.back())) return 1;
  for (std::string_view space : multiByteSpaces)
    if (text.ends_with(space)) return space.size();
  if (text.ends_with(ideographicSpace)) return ideographicSpace.size();
  return 0;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view text) {
  while (size_t n = leadingSpaceLength(text)) text.remove_prefix(n);
  while (size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

}  // namespace engine
