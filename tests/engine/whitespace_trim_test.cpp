/*
 * Runs engine::trimUnicodeSpace over a table of UTF-8 inputs, each with the exact bytes that must
 * remain once both ends are trimmed.
 */
#include "engine/whitespace_trim.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TrimCase {
  const char* label;
  std::string input;
  std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.label; }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// The result becomes a std::string, which compares by length and content, so NUL bytes count like
// any others.
TEST_P(TrimTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(std::string(engine::trimUnicodeSpace(GetParam().input)), GetParam().expected)
      << GetParam().label;
}

using namespace std::string_literals;

// A space is trimmed only in its complete, shortest encoding: "\xC2\xA0" goes, while a lone
// "\xA0", a cut-off "\xC2" and the overlong "\xC0\xA0" are text and stop the trim. In "x \xC2" the
// space therefore stays, being inside the text. The NUL case needs the s suffix on both strings:
// as plain literals they would end at their first NUL, leaving " " as the input and "" as the
// expected text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(
        TrimCase{"empty", "", ""}, TrimCase{"blank lines only", " \n\n\t \r\n", ""},
        TrimCase{"ascii both ends", "\n  abc def \t\n", "abc def"},
        TrimCase{"inner white space kept", " a\n\n b ", "a\n\n b"},
        TrimCase{"vertical tab and form feed", "\v\fx\f\v", "x"},
        TrimCase{"no-break space", "\xC2\xA0x\xC2\xA0", "x"},
        TrimCase{"next line U+0085", "\xC2\x85x\xC2\x85", "x"},
        TrimCase{"ogham space mark", "\xE1\x9A\x80x", "x"},
        TrimCase{"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x85", "x"},
        TrimCase{"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
        TrimCase{"narrow no-break and math space", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
        TrimCase{"ideographic space", "\xE3\x80\x80x\xE3\x80\x80", "x"},
        TrimCase{"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        TrimCase{"byte order mark is not white space", "\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
        TrimCase{"invalid byte stops the left trim", " \xFF a ", "\xFF a"},
        TrimCase{"invalid byte stops the right trim", " a \xFF ", "a \xFF"},
        TrimCase{"lone continuation byte is no white space", "\xA0 x \xA0", "\xA0 x \xA0"},
        TrimCase{"truncated no-break space at the end", "x \xC2", "x \xC2"},
        TrimCase{"overlong space is no white space", "\xC0\xA0x", "\xC0\xA0x"},
        TrimCase{"NUL bytes are kept", " \0x\0 "s, "\0x\0"s},
        TrimCase{"multi-byte text inside kept", " h\xC3\xA9llo w\xC3\xB6rld ",
                 "h\xC3\xA9llo w\xC3\xB6rld"}),
    byLabel);

}  // namespace
