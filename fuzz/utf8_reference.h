#pragma once
// A plain UTF-8 decoder written from the encoding rules, for checking the
// shipped text functions against it. Deliberately simple and separate from the
// shipped code, so that both would have to be wrong the same way for a fault
// to slip through.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t invalidSequence = 0xFFFFFFFF;

// Decodes the sequence that starts at the front of `text`; *size is its
// length, or 1 with `invalidSequence` for a byte that starts no valid sequence
// (overlong forms, surrogates and values above U+10FFFF are invalid).
inline char32_t decodeFront(std::string_view text, size_t* size) {
  *size = 1;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return invalidSequence;
  }
  if (text.size() < length) return invalidSequence;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return invalidSequence;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return invalidSequence;
  *size = length;
  return value;
}

inline bool isValidUtf8(std::string_view text) {
  for (size_t size; !text.empty(); text.remove_prefix(size))
    if (decodeFront(text, &size) == invalidSequence) return false;
  return true;
}

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
