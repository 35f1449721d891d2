#include "assessment/user_home.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <vector>

namespace assessment {

namespace {
constexpr size_t initialBufferSize = 1024;
constexpr size_t maxBufferSize = 1048576;
}  // namespace

HomeLookup lookupHomeDirectory(uid_t uid) {
  const std::string id = std::to_string(uid);
  std::vector<char> buffer(initialBufferSize);
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE) {
      if (buffer.size() * 2 > maxBufferSize)
        return {{}, "user: lookup userid " + id + ": internal buffer exceeds " +
                        std::to_string(maxBufferSize) + " bytes"};
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) return {{}, "user: lookup userid " + id + ": " + std::strerror(rc)};
    if (result == nullptr) return {{}, "user: unknown userid " + id};
    return {entry.pw_dir, {}};
  }
}

}  // namespace assessment
