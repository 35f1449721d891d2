#include "engine/path_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace engine {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0) return true;
  // Some sandboxes do not implement the effective-id check; fall back to the
  // permission bits there.
  if (errno == ENOSYS || errno == EPERM) return (info.st_mode & 0111) != 0;
  return false;
}

}  // namespace

std::optional<std::string> searchPath(std::string_view name, const char* pathValue) {
  if (pathValue == nullptr || *pathValue == '\0') return std::nullopt;
  std::string_view rest(pathValue);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string dir = entry.empty() ? std::string(".") : std::string(entry);
    std::string candidate = dir + "/" + std::string(name);
    if (isExecutableFile(candidate)) {
      if (dir.front() == '/') return candidate;
      return std::nullopt;  // found through a relative entry: refused
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace engine
