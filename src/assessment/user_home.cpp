/*
 * Finds a user's home directory by numeric id, from the output of an installed getent or else by
 * scanning the password file. Both ways judge lines with parsePasswdLine and take the first entry
 * whose id matches. Success and failure both travel back in a HomeLookup; the caller decides what
 * a failure means.
 */
#include "assessment/user_home.h"

#include "assessment/passwd_entry.h"
#include "engine/subprocess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace assessment {

namespace {

constexpr size_t maxEntryBytes = 1048576;
constexpr const char* getentPaths[] = {"/usr/bin/getent", "/bin/getent"};
constexpr const char* passwordFile = "/etc/passwd";
// getent's exit status when the database has no entry for the key.
constexpr const char* getentNotFound = "exit status 2";

HomeLookup unknown(uid_t uid) { return {{}, "user: unknown userid " + std::to_string(uid)}; }

HomeLookup lookupFailure(uid_t uid, const std::string& reason) {
  return {{}, "user: lookup userid " + std::to_string(uid) + ": " + reason};
}

HomeLookup tooLarge(uid_t uid) {
  return lookupFailure(uid, "internal buffer exceeds " + std::to_string(maxEntryBytes) + " bytes");
}

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

bool isRegularFile(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Reads `fd` line by line and hands each line (without its line break) to
// `onLine`, with `cut` set for a line longer than maxEntryBytes, which is
// handed over only up to that length. Stops early when `onLine` returns true.
// Returns the error number of a failed read, or 0.
template <typename OnLine>
int forEachLine(int fd, OnLine onLine) {
  // `line` and `cut` outlive a single block, so a line that spans two reads is joined before it is
  // handed over.
  std::string line;
  bool cut = false;
  char block[65536];
  for (;;) {
    ssize_t count = ::read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) {
      // The last line may lack its line break and would otherwise be lost.
      if (!line.empty() || cut) onLine(line, cut);
      return 0;
    }
    std::string_view rest(block, static_cast<size_t>(count));
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view piece = rest.substr(0, end);
      // `line` never grows past maxEntryBytes, so this cannot wrap. With 1048570 bytes held and a
      // piece of 10, room is 6: six bytes are appended and `cut` is set. Later pieces of that line
      // find no room and are dropped.
      size_t room = maxEntryBytes - line.size();
      if (piece.size() > room) cut = true;
      line.append(piece.substr(0, room));
      if (end == std::string_view::npos) break;
      if (onLine(line, cut)) return 0;
      line.clear();
      cut = false;
      rest.remove_prefix(end + 1);
    }
  }
}

}  // namespace

HomeLookup homeFromGetent(const std::string& getentPath, uid_t uid) {
  const std::string id = std::to_string(uid);
  engine::ProcessRun run = engine::runProcess(getentPath, {getentPath, "passwd", id});
  // This must come before the general handling of exit statuses, which would report a missing user
  // as a failed lookup.
  if (run.failure == getentNotFound) return unknown(uid);
  // Only a run that ended with an exit status or a signal has its output looked at; other failure
  // texts are passed on as they stand.
  bool ran = run.failure.empty() || run.failure.starts_with("exit status ") ||
             run.failure.starts_with("signal: ");
  if (!ran) return lookupFailure(uid, run.failure);
  if (run.output.size() > maxEntryBytes) return tooLarge(uid);
  std::string command = getentPath + " passwd " + id;
  if (!run.failure.empty()) {
    std::string_view said = firstLine(run.output);
    return lookupFailure(
        uid, command + ": " + run.failure + (said.empty() ? "" : ": " + std::string(said)));
  }
  // Standard error shares the pipe, so a module's complaint may come first.
  std::string_view rest = run.output;
  while (!rest.empty()) {
    std::optional<PasswdEntry> entry = parsePasswdLine(firstLine(rest));
    if (entry && entry->uid == uid) return {std::string(entry->home), {}};
    // The extra 1 steps over the line break. A last line without one would make the step too long
    // for remove_prefix, so min limits it to what is left.
    rest.remove_prefix(std::min(rest.size(), firstLine(rest).size() + 1));
  }
  return lookupFailure(uid, command + ": no entry for the user id in its output");
}

HomeLookup homeFromPasswordFile(const std::string& passwdPath, uid_t uid) {
  int fd = ::open(passwdPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lookupFailure(uid, "open " + passwdPath + ": " + std::strerror(errno));
  HomeLookup result = unknown(uid);
  int readError = forEachLine(fd, [&](const std::string& line, bool cut) {
    // The start of a cut line can still show whose entry it is. Another user's overlong line is
    // passed over; only the wanted user's ends the search as too large.
    if (cut) {
      if (passwdLineUid(line) != uid) return false;
      result = tooLarge(uid);
      return true;
    }
    std::optional<PasswdEntry> entry = parsePasswdLine(line);
    if (!entry || entry->uid != uid) return false;
    result = {std::string(entry->home), {}};
    return true;
  });
  ::close(fd);
  // A failed read outranks the "unknown" result, because the entry may be in the part that was not
  // read.
  if (readError != 0)
    return lookupFailure(uid, "read " + passwdPath + ": " + std::strerror(readError));
  return result;
}

HomeLookup lookupHomeDirectory(uid_t uid) {
  // The first getent found settles the answer: when it fails, its failure is returned and the
  // password file is not tried.
  for (const char* getent : getentPaths)
    if (isRegularFile(getent)) return homeFromGetent(getent, uid);
  return homeFromPasswordFile(passwordFile, uid);
}

}  // namespace assessment
