/*
 * Splits one password-file line into views of its fields without copying any text. Both entry
 * points skip leading blanks and cut fields off the front with nextField, which keeps its place in
 * `rest` and `more`. parsePasswdLine first lets passwdLineUid judge the start of the line, then
 * cuts the same line again from its beginning.
 */
#include "assessment/passwd_entry.h"

#include <charconv>
#include <limits>

namespace assessment {

namespace {

std::string_view skipLeadingBlanks(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// Cuts the next ':'-separated field off the front of `rest`; the last field
// runs to the end. Empty optional when no field is left.
std::optional<std::string_view> nextField(std::string_view& rest, bool& more) {
  // `more` tells an empty last field from no field at all: "a:" gives "a", then "", then nothing.
  if (!more) return std::nullopt;
  size_t colon = rest.find(':');
  std::string_view field = rest.substr(0, colon);
  more = colon != std::string_view::npos;
  rest = more ? rest.substr(colon + 1) : std::string_view();
  return field;
}

static_assert(sizeof(gid_t) == sizeof(uid_t), "group ids are parsed as user ids");

// A plain decimal number within uid_t's range.
std::optional<uid_t> parseUid(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: with a 32-bit uid_t, 4294967296 would wrap to 0, the id of
  // root, so it is refused here.
  if (error != std::errc() || end != text.data() + text.size() ||
      value > std::numeric_limits<uid_t>::max())
    return std::nullopt;
  return static_cast<uid_t>(value);
}

bool isEntryStart(std::string_view line) {
  return !line.empty() && line.front() != '#' && line.front() != '+' && line.front() != '-';
}

}  // namespace

std::optional<uid_t> passwdLineUid(std::string_view line) {
  std::string_view rest = skipLeadingBlanks(line);
  if (!isEntryStart(rest)) return std::nullopt;
  bool more = true;
  std::optional<std::string_view> name = nextField(rest, more);
  std::optional<std::string_view> password = nextField(rest, more);
  std::optional<std::string_view> uid = nextField(rest, more);
  if (!name || !password || !uid || !more) return std::nullopt;  // a gid must follow
  return parseUid(*uid);
}

std::optional<PasswdEntry> parsePasswdLine(std::string_view line) {
  std::optional<uid_t> uid = passwdLineUid(line);
  if (!uid) return std::nullopt;
  std::string_view rest = skipLeadingBlanks(line);
  bool more = true;
  // The shell is not needed, so six fields are enough; fields[5] ends at the next colon or at the
  // end of the line.
  std::string_view fields[6];
  for (std::string_view& field : fields) {
    std::optional<std::string_view> next = nextField(rest, more);
    if (!next) return std::nullopt;
    field = *next;
  }
  if (!parseUid(fields[3])) return std::nullopt;  // the group id
  return PasswdEntry{fields[0], *uid, fields[5]};
}

}  // namespace assessment
