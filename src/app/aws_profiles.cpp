/*
 * Finds AWS profile names by reading two files under a home directory and picking out their
 * section headers. Each file is read whole and cut into lines, and its header names are filtered
 * by that file's own rule; the two lists are then merged without duplicates, config names first.
 * The views passed between the helpers point into the file's text, so names are copied into
 * strings before that text goes away.
 */
#include "app/aws_profiles.h"

#include "assessment/user_home.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace app {

namespace {

std::string_view trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The trimmed text between "[" and "]" of each section header line.
std::vector<std::string_view> sectionNames(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // The last line may lack a newline: end is then npos, the substr above takes all that is left,
    // and text is emptied so that the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      names.push_back(trim(line.substr(1, line.size() - 2)));
  }
  return names;
}

void addUnique(std::vector<std::string>& names, std::string_view name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
    names.emplace_back(name);
}

// A missing or unreadable file simply offers no profiles.
std::string readWholeFile(const std::string& path) {
  std::string content;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char chunk[8192];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    // A read interrupted by a signal is tried again; after any other error, what was read so far
    // is kept.
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

std::vector<std::string> profileNamesFromConfig(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view section : sectionNames(text)) {
    if (section == "default") {
      addUnique(names, section);
    } else if (section.starts_with("profile ") || section.starts_with("profile\t")) {
      // Both prefixes are 8 characters long. "profile  dev" with two spaces leaves " dev", which
      // trim turns into "dev".
      addUnique(names, trim(section.substr(8)));
    }
  }
  return names;
}

std::vector<std::string> profileNamesFromCredentials(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view section : sectionNames(text)) addUnique(names, section);
  return names;
}

// The home that run mounts, so that the profiles offered are the ones the
// container will see; HOME may name another directory (under sudo, say).
std::string userHomeDirectory() { return assessment::lookupHomeDirectory(::getuid()).homeDir; }

std::vector<std::string> awsProfileNames(const std::string& home) {
  if (home.empty()) return {};
  std::vector<std::string> names = profileNamesFromConfig(readWholeFile(home + "/.aws/config"));
  for (const std::string& name :
       profileNamesFromCredentials(readWholeFile(home + "/.aws/credentials")))
    addUnique(names, name);
  return names;
}

}  // namespace app
