#include "cli/quoting.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  std::string text;
  std::string quoted;
};

class QuoteTextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTextTest, WritesTheDoubleQuotedForm) { EXPECT_EQ(cli::quoteText(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Texts, QuoteTextTest,
    ::testing::Values(QuoteCase{"", "\"\""}, QuoteCase{"stpo", "\"stpo\""},
                      QuoteCase{"a b", "\"a b\""},
                      QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                      QuoteCase{"C:\\dir", "\"C:\\\\dir\""},
                      QuoteCase{"a\tb", "\"a\\tb\""},
                      QuoteCase{"a\nb\r", "\"a\\nb\\r\""},
                      QuoteCase{"\a\b\f\v", "\"\\a\\b\\f\\v\""},
                      QuoteCase{std::string("nul\0x", 5), "\"nul\\x00x\""},
                      QuoteCase{"esc\x1b", "\"esc\\x1b\""},
                      QuoteCase{"del\x7f", "\"del\\x7f\""},
                      QuoteCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},          // valid UTF-8 stays
                      QuoteCase{"\xe2\x82\xac", "\"\xe2\x82\xac\""},         // three-byte sequence
                      QuoteCase{"bad\xff", "\"bad\\xff\""},                 // not UTF-8
                      QuoteCase{"cut\xc3", "\"cut\\xc3\""},                 // sequence cut short
                      QuoteCase{"\xc0\xaf", "\"\\xc0\\xaf\""},              // overlong form
                      QuoteCase{"\xc2\x85", "\"\\u0085\""}));               // C1 control

struct TopicCase {
  std::vector<std::string> words;
  std::string list;
};

class TopicListTest : public ::testing::TestWithParam<TopicCase> {};

TEST_P(TopicListTest, BackQuotesEachWordWhereItCan) { EXPECT_EQ(cli::quoteTopicList(GetParam().words), GetParam().list); }

INSTANTIATE_TEST_SUITE_P(
    Lists, TopicListTest,
    ::testing::Values(TopicCase{{}, "[]"}, TopicCase{{"foo"}, "[`foo`]"}, TopicCase{{"foo", "bar"}, "[`foo` `bar`]"},
                      TopicCase{{""}, "[``]"},
                      TopicCase{{"say \"hi\""}, "[`say \"hi\"`]"},
                      TopicCase{{"tab\there"}, "[`tab\there`]"},
                      TopicCase{{"a`b"}, "[\"a`b\"]"},
                      TopicCase{{"new\nline", "ok"}, "[\"new\\nline\" `ok`]"},
                      TopicCase{{"bad\xff"}, "[\"bad\\xff\"]"}));

}  // namespace
