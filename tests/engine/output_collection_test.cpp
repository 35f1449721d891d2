// Collection of engine output: the text read from a descriptor comes back
// trimmed exactly as if the whole text had been trimmed at once, however the
// reads split it and whatever its size (the small first block, the switch to
// the large storage, and white space that spans both).
#include "engine/output_collection.h"
#include "engine/subprocess.h"
#include "engine/whitespace_trim.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace {

// Hands `pieces` to readTrimmedOutput so that each read returns exactly one
// piece: a packet socket keeps message boundaries.
std::string collectPieces(const std::vector<std::string>& pieces) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  for (const std::string& piece : pieces)
    EXPECT_EQ(::write(fds[1], piece.data(), piece.size()), ssize_t(piece.size()));
  ::close(fds[1]);
  std::string text = engine::readTrimmedOutput(fds[0]);
  ::close(fds[0]);
  return text;
}

// Writes `text` into a pipe from another thread, in pieces of an odd size so
// that reads end anywhere, while readTrimmedOutput reads the other end.
std::string collectThroughPipe(const std::string& text) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    constexpr size_t piece = 7919;
    for (size_t at = 0; at < text.size(); at += piece) {
      size_t size = std::min(piece, text.size() - at);
      EXPECT_EQ(::write(fds[1], text.data() + at, size), ssize_t(size));
    }
    ::close(fds[1]);
  });
  std::string collected = engine::readTrimmedOutput(fds[0]);
  writer.join();
  ::close(fds[0]);
  return collected;
}

std::string repeat(const std::string& unit, size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// The size of the block readTrimmedOutput fills before it switches to storage
// for large output.
constexpr size_t firstBlock = 64 << 10;

const std::string emSpace = "\xE2\x80\x83";
const std::string noBreakSpace = "\xC2\xA0";

struct PiecesCase {
  const char* label;
  std::vector<std::string> pieces;
  std::string expected;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.label; }

class CollectPieces : public ::testing::TestWithParam<PiecesCase> {};

// Each case runs twice: within the first block, and once more behind a first
// block full of white space, where the front is trimmed read by read.
TEST_P(CollectPieces, TrimsAsTheWholeTextWouldBeTrimmed) {
  std::string whole;
  for (const std::string& piece : GetParam().pieces) whole += piece;
  ASSERT_EQ(std::string(engine::trimUnicodeSpace(whole)), GetParam().expected)
      << "the case itself is wrong";
  EXPECT_EQ(collectPieces(GetParam().pieces), GetParam().expected) << GetParam().label;

  std::vector<std::string> behindFullBlock{std::string(firstBlock, '\n')};
  behindFullBlock.insert(behindFullBlock.end(), GetParam().pieces.begin(), GetParam().pieces.end());
  EXPECT_EQ(collectPieces(behindFullBlock), GetParam().expected)
      << GetParam().label << ", behind a full block";
}

INSTANTIATE_TEST_SUITE_P(
    Splits, CollectPieces,
    ::testing::Values(
        PiecesCase{"nothing", {}, ""},
        PiecesCase{"blank lines only", {"\n\n", " \t\n", "\r\n"}, ""},
        PiecesCase{"leading space in reads of its own", {"  ", "\n", " a b ", " \n"}, "a b"},
        PiecesCase{"inner white space stays", {"a \n", "\n b"}, "a \n\n b"},
        PiecesCase{"a space character split between reads", {" \xE2\x80", "\x80x"}, "x"},
        PiecesCase{"a space split after its first byte", {"\xC2", "\xA0ok\xC2", "\xA0"}, "ok"},
        PiecesCase{"a trailing space split between reads", {"ok\xE3\x80", "\x80"}, "ok"},
        PiecesCase{"a partial character at the end is no space", {" \xE2\x80"}, "\xE2\x80"},
        PiecesCase{"a partial character followed by text",
                   {" \xE2\x80", "A "},
                   "\xE2\x80"
                   "A"},
        PiecesCase{"text shorter than any space character", {" ", "a", " "}, "a"},
        PiecesCase{"two short pieces", {"a", "b"}, "ab"}),
    byLabel);

struct SizeCase {
  const char* label;
  std::string leading;
  std::string body;
  std::string trailing;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class CollectSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CollectSizes, KeepsEveryByteBetweenTheTrimmedEnds) {
  const SizeCase& c = GetParam();
  std::string collected = collectThroughPipe(c.leading + c.body + c.trailing);
  ASSERT_EQ(collected.size(), c.body.size()) << c.label;
  EXPECT_TRUE(collected == c.body) << c.label;
}

// Text that starts and ends with no white space, of `size` bytes.
std::string body(size_t size) {
  std::string line = "begin log line " + emSpace + " with inner space\n";
  std::string text = repeat(line, size / line.size() + 1);
  text.resize(size);
  text.front() = 'b';
  text.back() = 'e';
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CollectSizes,
    ::testing::Values(SizeCase{"just under the first block", "", body(firstBlock - 1), ""},
                      SizeCase{"exactly the first block", "", body(firstBlock), ""},
                      SizeCase{"just over the first block", "", body(firstBlock + 1), ""},
                      SizeCase{"white space around several MiB", "\n\t ", body(5 << 20), " \r\n"},
                      SizeCase{"leading white space longer than the first block",
                               repeat(emSpace, 40000) + noBreakSpace, body(3 << 20),
                               repeat("\n", 200000)},
                      SizeCase{"white space only, longer than the first block",
                               repeat(" " + emSpace, 50000), "", repeat("\n", 100000)},
                      SizeCase{"a space character across the end of the first block",
                               repeat(" ", firstBlock - 1) + emSpace, body(10), ""}),
    byLabel);

// The runner's own pipe: a child writing far more than a pipe holds, with
// white space at both ends, comes back whole and trimmed.
TEST(CollectFromChild, LargeOutputOfAChildIsTrimmedAtBothEnds) {
  engine::ProcessRun run = engine::runProcess(
      "/bin/sh",
      {"sh", "-c", "printf '\\n  '; head -c 20000000 /dev/zero | tr '\\0' x; printf ' \\n\\n'"});
  EXPECT_EQ(run.failure, "");
  ASSERT_EQ(run.output.size(), 20000000u);
  EXPECT_EQ(run.output.find_first_not_of('x'), std::string::npos);
}

}  // namespace
