/*
 * Turns arbitrary bytes into printable quoted words for messages. Both quoting functions walk the
 * text one UTF-8 sequence at a time through utf8SequenceLength, which validates and decodes
 * together. quoteTopicList tries the back-quoted form first and falls back to quoteText for words
 * that form cannot hold.
 */
#include "cli/quoting.h"

#include <cstdint>

namespace cli {

namespace {

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF
// included).
size_t utf8SequenceLength(std::string_view text, size_t at, uint32_t& codePoint) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = 0;
  // The smallest code point that needs this length; anything lower is an overlong form, such as C0
  // 80, which decodes to 0.
  uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    // Continuation bytes (0x80 to 0xBF) and leads from 0xF8 up end here.
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

// Writes exactly the given number of digits, highest first, so 0x85 with four digits gives 0085.
void appendHexEscape(std::string& out, const char* prefix, uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// Covers the C0 controls, DEL and the C1 range.
bool isControl(uint32_t codePoint) {
  return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F);
}

bool fitsBackQuotes(std::string_view word) {
  for (size_t at = 0; at < word.size();) {
    uint32_t codePoint = 0;
    size_t length = utf8SequenceLength(word, at, codePoint);
    if (length == 0 || codePoint == '`' || (isControl(codePoint) && codePoint != '\t'))
      return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    uint32_t codePoint = 0;
    size_t length = utf8SequenceLength(text, at, codePoint);
    if (length == 0) {
      // Only the one bad byte is escaped and skipped, so decoding resumes at the very next byte.
      appendHexEscape(out, "\\x", static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    switch (codePoint) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (codePoint < 0x80 && isControl(codePoint))
          appendHexEscape(out, "\\x", codePoint, 2);
        else if (isControl(codePoint))
          appendHexEscape(out, "\\u", codePoint, 4);
        else
          out.append(text, at, length);
    }
    at += length;
  }
  out += '"';
  return out;
}

std::string quoteTopicList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    if (fitsBackQuotes(words[i]))
      out += '`' + words[i] + '`';
    else
      out += quoteText(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace cli
