/*
 * Checks how words from the user are quoted for messages, with one table for a single text and one
 * for a list of topic words. A text always gets double quotes and escapes. In a list each word
 * gets back quotes where possible and falls back to the double-quoted form otherwise.
 */
#include "cli/quoting.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  const char* label;
  // A std::string and not a char pointer, so that a text can hold a zero byte.
  std::string text;
  std::string quoted;
};
// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// QuoteCase.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.label; }

class QuoteTextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTextTest, WritesTheDoubleQuotedForm) {
  EXPECT_EQ(cli::quoteText(GetParam().text), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuoteTextTest,
    ::testing::Values(QuoteCase{"empty", "", "\"\""}, QuoteCase{"plain", "stpo", "\"stpo\""},
                      QuoteCase{"blank", "a b", "\"a b\""},
                      QuoteCase{"double quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
                      QuoteCase{"backslash", "C:\\dir", "\"C:\\\\dir\""},
                      QuoteCase{"tab", "a\tb", "\"a\\tb\""},
                      QuoteCase{"line breaks", "a\nb\r", "\"a\\nb\\r\""},
                      QuoteCase{"other C escapes", "\a\b\f\v", "\"\\a\\b\\f\\v\""},
                      QuoteCase{"nul", std::string("nul\0x", 5), "\"nul\\x00x\""},
                      QuoteCase{"escape", "esc\x1b", "\"esc\\x1b\""},
                      QuoteCase{"delete", "del\x7f", "\"del\\x7f\""},
                      QuoteCase{"valid UTF-8 stays", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
                      QuoteCase{"three-byte sequence", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
                      QuoteCase{"not UTF-8", "bad\xff", "\"bad\\xff\""},
                      QuoteCase{"sequence cut short", "cut\xc3", "\"cut\\xc3\""},
                      QuoteCase{"overlong form", "\xc0\xaf", "\"\\xc0\\xaf\""},
                      QuoteCase{"first surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
                      QuoteCase{"last surrogate", "\xed\xbf\xbf", "\"\\xed\\xbf\\xbf\""},
                      QuoteCase{"just below the surrogates", "\xed\x9f\xbf", "\"\xed\x9f\xbf\""},
                      QuoteCase{"just above the surrogates", "\xee\x80\x80", "\"\xee\x80\x80\""},
                      QuoteCase{"last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
                      QuoteCase{"past the last code point", "\xf4\x90\x80\x80",
                                "\"\\xf4\\x90\\x80\\x80\""},
                      QuoteCase{"C1 control", "\xc2\x85", "\"\\u0085\""}),
    byLabel);

struct TopicCase {
  const char* label;
  std::vector<std::string> words;
  std::string list;
};
void PrintTo(const TopicCase& c, std::ostream* os) { *os << c.label; }

class TopicListTest : public ::testing::TestWithParam<TopicCase> {};

TEST_P(TopicListTest, BackQuotesEachWordWhereItCan) {
  EXPECT_EQ(cli::quoteTopicList(GetParam().words), GetParam().list);
}

// The form is chosen for each word on its own: in {"new\nline", "ok"} only the first gets double
// quotes. A tab stays raw between back quotes, whereas quoteText writes it as \t. No words give
// "[]" and one empty word gives "[``]", so the two can be told apart.
INSTANTIATE_TEST_SUITE_P(
    Lists, TopicListTest,
    ::testing::Values(TopicCase{"no words", {}, "[]"}, TopicCase{"one word", {"foo"}, "[`foo`]"},
                      TopicCase{"two words", {"foo", "bar"}, "[`foo` `bar`]"},
                      TopicCase{"empty word", {""}, "[``]"},
                      TopicCase{"double quotes", {"say \"hi\""}, "[`say \"hi\"`]"},
                      TopicCase{"tab", {"tab\there"}, "[`tab\there`]"},
                      TopicCase{"back quote", {"a`b"}, "[\"a`b\"]"},
                      TopicCase{"line break", {"new\nline", "ok"}, "[\"new\\nline\" `ok`]"},
                      TopicCase{"not UTF-8", {"bad\xff"}, "[\"bad\\xff\"]"},
                      TopicCase{"surrogate", {"\xed\xa0\x80"}, "[\"\\xed\\xa0\\x80\"]"}),
    byLabel);

}  // namespace
