#pragma once

#include <sys/types.h>
#include <optional>
#include <string_view>

namespace assessment {

// One line of the password-file format, "name:password:uid:gid:gecos:home:shell",
// as /etc/passwd holds it and `getent passwd` prints it. The views point into
// the parsed line.
struct PasswdEntry {
  std::string_view name;
  uid_t uid = 0;
  std::string_view home;
};

// The entry on `line` (without its line break). Empty for a line that is no
// entry: blank, a comment, a "+"/"-" compatibility line, fewer than six
// fields, or a user or group id that is not a plain decimal number of
// uid_t's range.
// Blanks and tabs before the name are skipped; the home directory is taken
// as it stands, blanks included.
std::optional<PasswdEntry> parsePasswdLine(std::string_view line);

// The user id of the entry that `line` starts, read from the first three
// fields only, so that it also works on the start of a line too long to keep.
std::optional<uid_t> passwdLineUid(std::string_view line);

}  // namespace assessment
