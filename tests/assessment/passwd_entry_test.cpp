/*
 * Checks how one passwd line is turned into a user id and a home directory. A table of labelled
 * lines goes through parsePasswdLine, and for each accepted line passwdLineUid must give the same
 * id. A separate test gives passwdLineUid lines that are cut short, where it has to tell a
 * finished id from one that may go on.
 */
#include "assessment/passwd_entry.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace assessment;

struct LineCase {
  const char* label;
  std::string line;
  std::optional<uid_t> uid;  // empty: no entry
  // Compared only when uid is set; rejected lines leave it empty.
  std::string home;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct, so it must stay in the namespace of LineCase.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class PasswdLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(PasswdLines, ParseIntoUserIdAndHome) {
  std::optional<PasswdEntry> entry = parsePasswdLine(GetParam().line);
  // Has to be an ASSERT: on a mismatch the test stops here, before either optional is dereferenced
  // below.
  ASSERT_EQ(entry.has_value(), GetParam().uid.has_value()) << GetParam().line;
  // Rejected lines stop here without a look at passwdLineUid, which also accepts a line that ends
  // before its home field, such as "ann:x:1000:".
  if (!entry) return;
  EXPECT_EQ(entry->uid, *GetParam().uid);
  EXPECT_EQ(entry->home, GetParam().home);
  EXPECT_EQ(passwdLineUid(GetParam().line), GetParam().uid);
}

// The limits in the table: six fields are enough and five are not; 4294967295 is the largest
// 32-bit id and 4294967296 is one too many. Blanks before the name are skipped, but blanks in the
// home are kept, even at its end.
INSTANTIATE_TEST_SUITE_P(
    Lines, PasswdLines,
    ::testing::Values(
        LineCase{"plain", "ann:x:1000:1000:Ann:/home/ann:/bin/bash", 1000, "/home/ann"},
        LineCase{"home with blanks", "ann:x:1000:1000:Ann A.:/srv/my home/ann :/bin/sh", 1000,
                 "/srv/my home/ann "},
        LineCase{"no shell field", "ann:x:1000:1000::/home/ann", 1000, "/home/ann"},
        LineCase{"empty home", "ann:x:1000:1000:::/bin/sh", 1000, ""},
        LineCase{"colon in the shell field", "ann:x:1000:1000::/home/ann:/bin/sh:x", 1000,
                 "/home/ann"},
        LineCase{"blanks before the name", " \tann:x:7:7::/home/ann:/bin/sh", 7, "/home/ann"},
        LineCase{"largest user id", "top:x:4294967295:1::/top:/bin/sh", 4294967295u, "/top"},
        LineCase{"user id zero", "root:x:0:0:root:/root:/bin/bash", 0, "/root"},
        LineCase{"empty line", "", {}, ""}, LineCase{"only blanks", "  \t ", {}, ""},
        LineCase{"comment", "#ann:x:1000:1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"compatibility include", "+ann:x:1000:1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"compatibility exclude", "-ann:x:1000:1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"five fields", "ann:x:1000:1000:gecos", {}, ""},
        LineCase{"no separators", "garbage line", {}, ""},
        LineCase{"empty user id", "ann:x::1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"signed user id", "ann:x:+1000:1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"blank in the user id", "ann:x: 1000:1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"user id beyond the range", "ann:x:4294967296:1::/home/ann:/bin/sh", {}, ""},
        LineCase{"letters in the user id", "ann:x:10a0:1000::/home/ann:/bin/sh", {}, ""},
        LineCase{"empty group id", "ann:x:1000::g:/home/ann:/bin/sh", {}, ""},
        LineCase{"letters in the group id", "ann:x:1000:staff::/home/ann:/bin/sh", {}, ""}),
    byLabel);

// The start of a line too long to keep still tells whose entry it is.
TEST(PasswdLineUid, ReadsTheUserIdFromTheStartOfALine) {
  EXPECT_EQ(passwdLineUid("ann:x:1000:1000::/h/" + std::string(100, 'x')), 1000u);
  // The colon after 1000 closes the id, so nothing further is needed.
  EXPECT_EQ(passwdLineUid("ann:x:1000:"), 1000u);
  // Without that colon, 1000 could be the first digits of 10005.
  EXPECT_EQ(passwdLineUid("ann:x:1000"), std::nullopt)
      << "cut before the group id: not known to be complete";
  EXPECT_EQ(passwdLineUid("ann:x:"), std::nullopt);
}

}  // namespace
