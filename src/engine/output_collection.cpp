#include "engine/output_collection.h"

#include "engine/whitespace_trim.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string_view>

namespace engine {

namespace {

// Nearly every engine command prints a few lines, which fit in this block.
constexpr size_t firstBlockSize = size_t{64} << 10;
// Past the first block, each read takes up to this much: large enough to keep
// the number of reads low, small enough that the bytes just made room for are
// still in the cache when the read fills them.
constexpr size_t largeReadSize = size_t{128} << 10;
// The longest white-space character is three bytes long in UTF-8.
constexpr size_t longestSpaceLength = 3;
// Kept free of the reservation, so that the request, with the allocator's
// own header, stays within what the kernel's overcommit check accepts.
constexpr size_t reservationMargin = size_t{1} << 20;

ssize_t readSome(int fd, char* into, size_t size) {
  while (true) {
    ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads until `size` bytes have arrived or the input has ended; returns how
// many arrived.
size_t readUpTo(int fd, char* into, size_t size) {
  size_t used = 0;
  while (used < size) {
    ssize_t n = readSome(fd, into + used, size - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  return used;
}

// Reads once into the unused room of `text`, which must have at least `size`
// bytes of it, so the string never moves here. Growing the string before the
// read also faults its new pages in out here, not inside the read, where the
// engine's writes to the pipe would wait for them. False at the end of the
// input or on a read error.
bool readMore(int fd, std::string& text, size_t size) {
  size_t used = text.size();
  text.resize(used + size);
  ssize_t n = readSome(fd, text.data() + used, size);
  text.resize(used + static_cast<size_t>(std::max<ssize_t>(n, 0)));
  return n > 0;
}

#if defined(__SANITIZE_ADDRESS__)
#define QR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QR_ADDRESS_SANITIZER 1
#endif
#endif

// All the memory the machine could ever give this output: the largest
// reservation worth asking for.
size_t memorySize() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  size_t total = (static_cast<size_t>(info.totalram) + info.totalswap) * info.mem_unit;
  size_t largest = total > reservationMargin ? total - reservationMargin : 0;
#ifdef QR_ADDRESS_SANITIZER
  // AddressSanitizer writes the whole shadow of a large block, an eighth of
  // its size, when the block is made and again when it is freed: gigabytes
  // per collection on a machine with much memory, most of the sanitizer
  // suite's time. Its builds reserve at most 1 GiB and double beyond it.
  largest = std::min(largest, size_t{1} << 30);
#endif
  return largest;
}

// Large outputs fill huge pages: one page fault and one page clearing per
// 2 MiB rather than per 4 KiB, which is most of the cost of taking in hundreds
// of megabytes. Only advice; a kernel without huge pages ignores it.
void adviseHugePages(std::string& text) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  char* base = text.data();
  const auto address = reinterpret_cast<uintptr_t>(base);
  const uintptr_t begin = (address + text.size() + page - 1) / page * page;
  const uintptr_t end = (address + text.capacity()) / page * page;
  if (end > begin) ::madvise(base + (begin - address), end - begin, MADV_HUGEPAGE);
}

// Makes room once the storage is full. The first time, the string reserves the
// address space for as much output as memory could hold: a reservation costs
// no memory until pages are written, and a string that never needs more room
// is never copied. Where the system refuses that much address space (strict
// overcommit, an address-space limit), ever smaller reservations are tried
// before falling back to ordinary doubling.
void makeRoom(std::string& text) {
  const size_t doubled = 2 * text.capacity();
  for (size_t size = memorySize(); size > doubled; size /= 2) {
    try {
      text.reserve(size);
      adviseHugePages(text);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  text.reserve(doubled);
}

// Removes the white space at the front of `text`. True once the front is
// settled: it begins with a character that no further input can turn into
// white space. Until then `text` holds at most a partial character, so the
// bytes moved here never exceed one read.
bool dropLeadingSpace(std::string& text) {
  std::string_view kept = trimUnicodeSpace(text);
  text.erase(0, static_cast<size_t>(kept.data() - text.data()));
  return text.size() >= longestSpaceLength;
}

// Removes the white space at the end by shortening the string in place. The
// front holds none by then: dropLeadingSpace has removed it read by read.
void dropTrailingSpace(std::string& text) {
  std::string_view kept = trimUnicodeSpace(text);
  text.resize(static_cast<size_t>(kept.data() + kept.size() - text.data()));
}

}  // namespace

std::string readTrimmedOutput(int fd) {
  // The first block is read on the stack: the output of a typical command is
  // then copied once, at its final size, and no heap pages are touched for it.
  char firstBlock[firstBlockSize];
  size_t used = readUpTo(fd, firstBlock, firstBlockSize);
  if (used < firstBlockSize) return std::string(trimUnicodeSpace({firstBlock, used}));

  std::string text;
  makeRoom(text);
  text.append(firstBlock, used);
  bool frontSettled = dropLeadingSpace(text);
  while (true) {
    if (text.size() == text.capacity()) makeRoom(text);
    if (!readMore(fd, text, std::min(largeReadSize, text.capacity() - text.size()))) break;
    if (!frontSettled) frontSettled = dropLeadingSpace(text);
  }
  dropTrailingSpace(text);
  return text;
}

}  // namespace engine
