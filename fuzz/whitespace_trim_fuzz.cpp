// Differential target for the white-space trim of engine output: arbitrary
// bytes (engines print anything, invalid UTF-8 and NUL bytes included) are
// trimmed by the shipped code and by a plain decoder written here from the
// UTF-8 rules, and both must agree. The shipped trim matches byte patterns
// instead of decoding, which is exactly where a mistake would hide.
#include "engine/whitespace_trim.h"
#include "utf8_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The character that ends `text`: the one valid sequence, if any, whose last
// byte is the text's last byte (valid sequences synchronise, so at most one
// length fits).
char32_t decodeBack(std::string_view text, size_t* size) {
  for (size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    size_t decoded;
    char32_t c = decodeFront(text.substr(text.size() - length), &decoded);
    if (c != invalidSequence && decoded == length) {
      *size = length;
      return c;
    }
  }
  *size = 1;
  return invalidSequence;
}

std::string_view referenceTrim(std::string_view text) {
  size_t size;
  while (!text.empty()) {
    char32_t c = decodeFront(text, &size);
    if (c == invalidSequence || !isWhiteSpace(c)) break;
    text.remove_prefix(size);
  }
  while (!text.empty()) {
    char32_t c = decodeBack(text, &size);
    if (c == invalidSequence || !isWhiteSpace(c)) break;
    text.remove_suffix(size);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view trimmed = engine::trimUnicodeSpace(input);
  // A view into the input itself, never a copy or a view elsewhere.
  if (trimmed.data() < input.data() ||
      trimmed.data() + trimmed.size() > input.data() + input.size())
    std::abort();
  std::string_view expected = referenceTrim(input);
  if (trimmed.size() != expected.size()) std::abort();
  if (!trimmed.empty() && trimmed.data() != expected.data()) std::abort();
  return 0;
}
