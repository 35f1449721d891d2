#pragma once

// Installs of this build tree for the installation tests, and the shells and
// programs that look at them the way a user's machine would.

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace installed {

// Every path an install puts under its prefix, and what it must be.
enum class Kind { Executable, File, LinkToSibling };
struct Entry {
  std::string path;  // relative to the prefix
  Kind kind;
  std::string target;  // the link's text, for LinkToSibling
};

inline const std::vector<Entry> layout = {
    {"bin/quorvel-riderize", Kind::Executable, ""},
    {"bin/quorvel-insights", Kind::LinkToSibling, "quorvel-riderize"},
    {"share/bash-completion/completions/quorvel-riderize", Kind::File, ""},
    {"share/bash-completion/completions/quorvel-insights", Kind::LinkToSibling, "quorvel-riderize"},
    {"share/zsh/site-functions/_quorvel-insights", Kind::File, ""},
    {"share/fish/vendor_completions.d/quorvel-insights.fish", Kind::File, ""},
    {"share/fish/vendor_completions.d/quorvel-riderize.fish", Kind::LinkToSibling,
     "quorvel-insights.fish"},
    {"share/man/man1/quorvel-riderize.1", Kind::File, ""},
    {"share/man/man1/quorvel-insights.1", Kind::LinkToSibling, "quorvel-riderize.1"},
    {"share/doc/quorvel-riderize/README.md", Kind::File, ""},
    {"share/doc/quorvel-riderize/copyright", Kind::File, ""},
};

inline std::string linkText(const std::string& path) {
  char buffer[4096];
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

inline bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

inline bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & 0111) == 0111;
}

// Checks one entry of `layout` at its place under `root`.
inline void expectEntry(const std::string& root, const Entry& entry) {
  std::string path = root + "/" + entry.path;
  switch (entry.kind) {
    case Kind::Executable:
      EXPECT_TRUE(isExecutableFile(path)) << path << " is not an executable file for everyone";
      break;
    case Kind::File:
      EXPECT_TRUE(isRegularFile(path)) << path << " is not a regular file";
      EXPECT_FALSE(readFile(path).empty()) << path << " is empty";
      break;
    case Kind::LinkToSibling:
      // A relative link stays valid wherever the tree ends up (DESTDIR, package).
      EXPECT_EQ(linkText(path), entry.target) << path;
      EXPECT_TRUE(isRegularFile(path.substr(0, path.rfind('/') + 1) + entry.target))
          << path << " dangles";
      break;
  }
}

// Every file and link below `top` (directories left out), relative to it.
inline std::set<std::string> filesAndLinksBelow(const std::string& top) {
  std::set<std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
    if (!item.is_directory() || item.is_symlink())
      found.insert(item.path().lexically_relative(top).string());
  }
  return found;
}

// Checks that `root` holds every entry of `layout` as it must be, and nothing else.
inline void expectExactLayout(const std::string& root) {
  std::set<std::string> expected;
  for (const Entry& entry : layout) {
    expectEntry(root, entry);
    expected.insert(entry.path);
  }
  EXPECT_EQ(filesAndLinksBelow(root), expected);
}

// Text with every run of blanks and line breaks made one blank, so that
// rendered manual pages can be searched whatever their filling.
inline std::string collapseWhitespace(const std::string& text) {
  std::string result;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (!blank || (!result.empty() && result.back() != ' ')) result += blank ? ' ' : c;
  }
  return result;
}

// A directory with a stand-in `docker`, for PATH: the tool refuses to start
// without an engine, even to print completions or its version.
inline std::string makeEngineDir(const TempDir& dir) {
  std::string engineDir = dir / "engine";
  makeDirectory(engineDir);
  writeExecutable(engineDir + "/docker", "#!/bin/sh\nPATH=/usr/bin:/bin\nexit 0\n");
  return engineDir;
}

// `cmake --install` of this build tree with the given prefix and, when not
// empty, DESTDIR.
inline RunOutcome installBuildTree(const std::string& prefix, const std::string& destdir) {
  RunOptions options;
  options.env["DESTDIR"] = destdir.empty() ? std::nullopt : std::optional<std::string>(destdir);
  return runProgram({QR_CMAKE_COMMAND, "--install", buildDir(), "--prefix", prefix}, options);
}

inline RunOutcome uninstallBuildTree(const std::string& destdir) {
  RunOptions options;
  options.env["DESTDIR"] = destdir.empty() ? std::nullopt : std::optional<std::string>(destdir);
  return runProgram(
      {QR_CMAKE_COMMAND, "-D", "QR_INSTALL_MANIFEST=" + buildDir() + "/install_manifest.txt", "-P",
       sourceDir() + "/cmake/Uninstall.cmake"},
      options);
}

// An environment in which shells see only what the test installed: a home of
// its own, the given data directories, and PATH with the engine first.
inline RunOptions shellEnvironment(const TempDir& dir, const std::string& dataDirs,
                                   const std::string& binDir) {
  std::string home = dir / "home";
  makeDirectory(home);
  RunOptions options;
  options.env["HOME"] = home;
  options.env["XDG_CONFIG_HOME"] = home + "/.config";
  options.env["XDG_DATA_HOME"] = home + "/.local/share";
  options.env["XDG_DATA_DIRS"] = dataDirs;
  options.env["BASH_COMPLETION_USER_DIR"] = std::nullopt;
  options.env["PATH"] = makeEngineDir(dir) + ":" + binDir + ":/usr/bin:/bin";
  options.timeoutSeconds = 60;
  return options;
}

// Completes `line` as bash does on Tab: bash-completion loads the script by
// the command's name from its data directories, then the registered function
// runs with the completion variables set. Prints one candidate per line.
inline const std::string bashCompletionDriver = R"SH(
source /usr/share/bash-completion/bash_completion
line=$1
COMP_LINE=$line
COMP_POINT=${#line}
read -ra COMP_WORDS <<<"$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
cmd=${COMP_WORDS[0]}
_completion_loader "$cmd"
registration=$(complete -p "$cmd") || { echo "no completion registered for $cmd" >&2; exit 3; }
[[ $registration =~ -F\ ([^ ]+) ]] || { echo "no function in: $registration" >&2; exit 4; }
"${BASH_REMATCH[1]}" "$cmd" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)SH";

// Completes `line` in fish, which autoloads <command>.fish from the vendor
// directories under XDG_DATA_DIRS. Prints "candidate<TAB>description" lines.
inline RunOutcome completeInFish(const std::string& line, const RunOptions& options) {
  return runProgram({"/usr/bin/fish", "-c", "complete -C $argv[1]", line}, options);
}

inline RunOutcome completeInBash(const std::string& line, const RunOptions& options) {
  return runProgram(
      {"/bin/bash", "--norc", "--noprofile", "-c", bashCompletionDriver, "bash", line}, options);
}

// The pieces of `text` between `separator`s, empty ones left out.
inline std::vector<std::string> split(const std::string& text, char separator = '\n') {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The candidates of a completion output, without their descriptions.
inline std::vector<std::string> candidates(const std::string& output) {
  std::vector<std::string> result;
  for (const std::string& line : split(output)) {
    std::string word = line.substr(0, line.find_first_of(" \t"));
    if (!word.empty()) result.push_back(word);
  }
  return result;
}

}  // namespace installed
