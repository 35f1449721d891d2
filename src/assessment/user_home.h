#pragma once

#include <sys/types.h>
#include <string>

namespace assessment {

// The home directory of `uid` from the system user database, or the failure's
// text when it has none.
struct HomeLookup {
  std::string homeDir;
  std::string failure;  // empty on success
};

// Asks every source of the system's name-service configuration (files,
// systemd, LDAP, SSSD, ...) without loading a name-service module into this
// process, which a static binary cannot do: runs the system's getent, found
// at a fixed absolute path (/usr/bin/getent, then /bin/getent). A system
// without getent (a minimal image) has only the password file, which is then
// read directly. Failures: "user: unknown userid N" when no source knows the
// id, else "user: lookup userid N: " and the reason.
HomeLookup lookupHomeDirectory(uid_t uid);

// The two ways of lookupHomeDirectory. `getent passwd <uid>` runs without a
// shell, with standard input from /dev/null; its exit status 2 means "no
// such entry". An entry of more than 1048576 bytes, from either source, is a
// failure ("internal buffer exceeds 1048576 bytes"). Lines of the password
// file that are no entry are passed over; the first entry for `uid` counts.
HomeLookup homeFromGetent(const std::string& getentPath, uid_t uid);
HomeLookup homeFromPasswordFile(const std::string& passwdPath, uid_t uid);

}  // namespace assessment
