#pragma once

// The artifacts scripts/release writes into dist/ (ctest runs it first, as the
// fixture "release"), and what tells their two architectures apart.

#include "build_config.h"
#include "test_support.h"

#include <ostream>
#include <string>
#include <vector>

namespace release {

// The version in artifact names: the version text without its leading "v".
inline std::string version() {
  std::string text = buildVersion;
  return text.rfind('v', 0) == 0 ? text.substr(1) : text;
}

inline std::string distPath(const std::string& name) { return sourceDir() + "/dist/" + name; }

// One target architecture: Debian's name for it, the Machine field readelf
// shows for its binaries, the binutils that read its code, and the build tree
// of scripts/release (its binary keeps the symbols the tarball's loses).
struct Arch {
  std::string name;
  std::string machine;
  std::string binutilsPrefix;
  std::string releaseTree;

  std::string binutil(const std::string& tool) const { return "/usr/bin/" + binutilsPrefix + tool; }
  std::string releaseTreeBinary() const {
    return sourceDir() + "/" + releaseTree + "/quorvel-riderize";
  }
};

inline void PrintTo(const Arch& arch, std::ostream* os) { *os << arch.name; }

inline const Arch amd64{"amd64", "Advanced Micro Devices X86-64", "", "build-release"};
inline const Arch arm64{"arm64", "AArch64", "aarch64-linux-gnu-", "build-release-arm64"};

inline std::string tarballName(const Arch& arch) {
  return "quorvel-riderize-" + version() + "-linux-" + arch.name;
}
inline std::string debName(const Arch& arch) {
  return "quorvel-riderize_" + version() + "_" + arch.name + ".deb";
}

// The assessment image's OCI archive (podman save --format oci-archive).
inline std::string imageArchiveName(const Arch& arch) {
  return "quorvel-insights-" + version() + "-linux-" + arch.name + ".oci.tar";
}

// tests/release/oci_archive.py on an image archive: "describe" (what one
// commit fixes about the image, one fact per line), "extract" (the files of
// the layers the Containerfile's COPY made, into a folder given after the
// archive) or "config-digest" (the image's ID).
inline RunOutcome ociArchive(const std::string& command, const std::string& archive,
                             const std::vector<std::string>& more = {}) {
  std::vector<std::string> argv{"/usr/bin/python3", sourceDir() + "/tests/release/oci_archive.py",
                                command, archive};
  argv.insert(argv.end(), more.begin(), more.end());
  return runProgram(argv);
}

// Unpacks the architecture's tarball from dist/ into `dir` and returns the
// folder it holds, or an empty text after a failed tar (with its output).
inline std::string unpackTarball(const Arch& arch, const std::string& dir,
                                 std::string* tarOutput = nullptr) {
  makeDirectory(dir);
  RunOutcome tar = runProgram({"/bin/tar", "--extract", "--gzip", "--file",
                               distPath(tarballName(arch) + ".tar.gz"), "--directory", dir});
  if (tarOutput != nullptr) *tarOutput = tar.out + tar.err;
  return tar.exitCode == 0 ? dir + "/" + tarballName(arch) : std::string();
}

// The Machine field of an ELF file's header, or the reason there is none.
inline std::string elfMachine(const std::string& path) {
  RunOutcome header = runProgram({"/usr/bin/readelf", "--file-header", "--wide", path});
  size_t at = header.out.find("Machine:");
  if (header.exitCode != 0 || at == std::string::npos) return "readelf failed: " + header.err;
  size_t start = header.out.find_first_not_of(' ', at + 8);
  return header.out.substr(start, header.out.find('\n', start) - start);
}

}  // namespace release
