/*
 * Names the current directory, trusting PWD only after comparing it with "." and asking getcwd
 * otherwise.
 */
#include "assessment/working_directory.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace assessment {

namespace {

bool sameFile(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  // Device and inode together identify a directory however its path is spelled; a failed stat
  // counts as different.
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string systemWorkingDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // ERANGE means the buffer was too small, so it doubles from 4096 to 8192 and onwards.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string currentDirectory() {
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/' && sameFile(pwd, ".")) return pwd;
  return systemWorkingDirectory();
}

}  // namespace assessment
