// The shipped binaries are fully static PIEs built with the hardening flags.
// Debian's hardening-check reads dynamic symbols and cannot judge a static
// binary, so this looks at the ELF structure (readelf) and at the code itself
// (nm, objdump): of both architectures, in the release build trees (with
// symbols) and as the tarballs ship them (stripped copies of the same).

#include "release_artifacts.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using release::Arch;

struct ShippedBinary {
  const char* label;
  Arch arch;
  bool inTarball;  // else the release build tree's binary, symbols kept
};
void PrintTo(const ShippedBinary& b, std::ostream* os) { *os << b.label; }

class ShippedBinaryTest : public ::testing::TestWithParam<ShippedBinary> {
 protected:
  void SetUp() override {
    if (!GetParam().inTarball) {
      binary = GetParam().arch.releaseTreeBinary();
      ASSERT_TRUE(fileExists(binary)) << binary << " is missing: scripts/release builds it";
      return;
    }
    std::string tarOutput;
    std::string folder = release::unpackTarball(GetParam().arch, dir.path(), &tarOutput);
    ASSERT_FALSE(folder.empty()) << tarOutput;
    binary = folder + "/bin/quorvel-riderize";
  }

  // readelf's listing of one part of the binary (--program-headers, ...).
  std::string readelf(const std::string& part) {
    RunOutcome r = runProgram({"/usr/bin/readelf", part, "--wide", binary});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  TempDir dir;
  std::string binary;
};

bool hasLine(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern, std::regex::multiline));
}

TEST_P(ShippedBinaryTest, IsAStaticPieForItsArchitecture) {
  std::string header = readelf("--file-header");
  EXPECT_TRUE(hasLine(header, R"(Type:\s+DYN \(Position-Independent Executable file\))")) << header;
  EXPECT_EQ(release::elfMachine(binary), GetParam().arch.machine);
  std::string segments = readelf("--program-headers");
  EXPECT_FALSE(hasLine(segments, R"(^\s+INTERP\s)")) << "a program interpreter is asked for:\n"
                                                     << segments;
  std::string dynamic = readelf("--dynamic");
  EXPECT_FALSE(hasLine(dynamic, R"(\(NEEDED\))")) << "shared libraries are needed:\n" << dynamic;
}

TEST_P(ShippedBinaryTest, HasFullRelroWithImmediateBinding) {
  std::string segments = readelf("--program-headers");
  EXPECT_TRUE(hasLine(segments, R"(^\s+GNU_RELRO\s)")) << segments;
  std::string dynamic = readelf("--dynamic");
  EXPECT_TRUE(hasLine(dynamic, R"(\(FLAGS\)\s+.*\bBIND_NOW\b)")) << dynamic;
  EXPECT_TRUE(hasLine(dynamic, R"(\(FLAGS_1\)\s+Flags:.*\bNOW\b)")) << dynamic;
  EXPECT_TRUE(hasLine(dynamic, R"(\(FLAGS_1\)\s+Flags:.*\bPIE\b)")) << dynamic;
}

INSTANTIATE_TEST_SUITE_P(Binaries, ShippedBinaryTest,
                         ::testing::Values(ShippedBinary{"ReleaseTreeAmd64", release::amd64, false},
                                           ShippedBinary{"ReleaseTreeArm64", release::arm64, false},
                                           ShippedBinary{"TarballAmd64", release::amd64, true},
                                           ShippedBinary{"TarballArm64", release::arm64, true}),
                         byLabel);

// The release build tree's binary, which keeps its symbols.
class ReleaseTreeBinary : public ::testing::TestWithParam<Arch> {
 protected:
  std::string binary = GetParam().releaseTreeBinary();
};

// The C library brings __stack_chk_fail whatever the flags, so the proof of
// the stack protector and of the control-flow protection is in the code of
// one of ours: the subprocess runner, whose locals the canary guards.
TEST_P(ReleaseTreeBinary, LinksStackProtectorAndFortifiedCallsIntoOurCode) {
  RunOutcome nm = runProgram({GetParam().binutil("nm"), "--defined-only", binary});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  EXPECT_TRUE(hasLine(nm.out, R"( T __stack_chk_fail$)")) << nm.out.substr(0, 2000);
  EXPECT_TRUE(hasLine(nm.out, R"( T __[a-z0-9_]+_chk$)")) << "no fortified function";
  std::smatch runner;
  ASSERT_TRUE(std::regex_search(nm.out, runner,
                                std::regex(R"( T (_Z\S*10runProcess\S*)$)", std::regex::multiline)))
      << "runProcess is not among the symbols";

  RunOutcome code = runProgram({GetParam().binutil("objdump"), "--disassemble=" + runner.str(1),
                                "--no-show-raw-insn", binary});
  ASSERT_EQ(code.exitCode, 0) << code.err;
  EXPECT_TRUE(hasLine(code.out, R"(<__stack_chk_fail>)")) << code.out;
  // -fcf-protection starts every function with endbr64; arm64's
  // -mbranch-protection signs the return address with paciasp.
  std::string entry = GetParam().name == "amd64" ? "endbr64" : "paciasp";
  EXPECT_TRUE(hasLine(code.out, R"(<_Z\S*10runProcess\S*>:\n\s+[0-9a-f]+:\s+)" + entry))
      << code.out.substr(0, 600);
}

// What the tarball ships is this binary, stripped: the checks above hold for it.
TEST_P(ReleaseTreeBinary, IsWhatTheTarballShipsStripped) {
  TempDir dir;
  RunOutcome stripped = runProgram({GetParam().binutil("strip"), "-o", dir / "stripped", binary});
  ASSERT_EQ(stripped.exitCode, 0) << stripped.err;
  std::string tarOutput;
  std::string folder = release::unpackTarball(GetParam(), dir / "unpacked", &tarOutput);
  ASSERT_FALSE(folder.empty()) << tarOutput;
  EXPECT_TRUE(readFile(dir / "stripped") == readFile(folder + "/bin/quorvel-riderize"))
      << "the tarball's binary is not " << binary << " stripped";
}

INSTANTIATE_TEST_SUITE_P(Arches, ReleaseTreeBinary,
                         ::testing::Values(release::amd64, release::arm64),
                         [](const ::testing::TestParamInfo<Arch>& info) {
                           return info.param.name;
                         });

}  // namespace
