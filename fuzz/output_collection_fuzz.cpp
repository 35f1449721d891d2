// The runner trims engine output while it reads it: white space at the front
// is dropped read by read, so a character can straddle two reads, and the
// first 64 KiB are read apart from the rest. Whatever the bytes and wherever
// the reads split them, the result must equal trimming the whole text at once.
//
// Input: a header of six bytes, then the text's middle. The header picks the
// characters repeated before and after the middle and how often, so that
// white space (or not) runs across the end of the first read at any offset.
#include "engine/output_collection.h"
#include "engine/whitespace_trim.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// White space of every length, a character that is none, an invalid byte and
// a sequence cut short.
constexpr std::string_view paddings[] = {" ", "\n",   "\xC2\xA0", "\xE2\x80\xA8", "\xE3\x80\x80",
                                         "x", "\xFF", "\xE2\x80"};

// `mode` picks a short run (up to 255 characters) or one whose end falls
// within 128 bytes of the first read's end, where the reads split the text.
std::string padding(uint8_t which, uint8_t mode, uint8_t n) {
  std::string_view unit = paddings[which % std::size(paddings)];
  constexpr size_t firstRead = size_t{64} << 10;
  size_t count = mode % 2 == 0 ? n : (firstRead - 128 + n) / unit.size();
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return -1;
  std::string text = padding(data[0], data[1], data[2]);
  text.append(reinterpret_cast<const char*>(data) + 6, size - 6);
  text += padding(data[3], data[4], data[5]);

  static int file = ::memfd_create("engine-output", 0);
  if (::ftruncate(file, 0) != 0 ||
      ::pwrite(file, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ::lseek(file, 0, SEEK_SET) != 0)
    std::abort();
  std::string collected = engine::readTrimmedOutput(file);
  if (collected != engine::trimUnicodeSpace(text)) std::abort();
  return 0;
}
