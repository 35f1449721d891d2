#pragma once

#include <string>
#include <sys/types.h>

namespace assessment {

// The home directory of `uid` from the system user database (every source of
// the name-service configuration), or the failure's text when it has none.
struct HomeLookup {
  std::string homeDir;
  std::string failure;  // empty on success
};

// Asks getpwuid_r with a buffer that starts small and doubles while it is too
// small, up to 1048576 bytes.
HomeLookup lookupHomeDirectory(uid_t uid);

}  // namespace assessment
