// The real command runner (through runner_driver) against engines that
// misbehave: odd bytes, huge output, leftover processes holding the pipe, and
// deaths by signal with and without a core image.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace standin;

RunOutcome drive(const StandInEngine& engine, const std::vector<std::string>& args) {
  return driveRunner(args, engine.options());
}

std::string successLine(const std::string& output) {
  return "Output=[" + output + "]\nFailed=false\n";
}

struct BytesCase {
  const char* name;
  const char* printfFormat;  // what the engine prints, as a printf format
  std::string expected;      // the trimmed output
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class EngineOutputBytes : public ::testing::TestWithParam<BytesCase> {};

// Engines print whatever their containers print. NUL bytes and bytes that are
// not UTF-8 must neither cut the text short nor be trimmed away, and the debug
// echo shows the same bytes.
TEST_P(EngineOutputBytes, ComeBackByteForByte) {
  StandInEngine engine;
  engine.behave("any", std::string("printf '") + GetParam().printfFormat + "'\n");
  RunOutcome r = drive(engine, {"--debug", "logs"});
  EXPECT_EQ(r.out, "Executing command: docker logs\nCommand output: " + GetParam().expected + "\n" +
                       successLine(GetParam().expected));
  EXPECT_EQ(r.exitCode, 0);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineOutputBytes,
    ::testing::Values(
        BytesCase{"nul_bytes_at_both_ends_and_inside", "\\000 x\\000y \\000", "\0 x\0y \0"s},
        BytesCase{"invalid_bytes_stop_the_trim", " \\n\\377 x \\300\\240\\n", "\377 x \300\240"s},
        BytesCase{"truncated_sequence_at_the_end", "x \\342\\200", "x \342\200"s},
        BytesCase{"white_space_after_an_invalid_byte_is_trimmed", "\\377\\302\\240\\343\\200\\200",
                  "\377"s},
        BytesCase{"lone_continuation_bytes", "\\200\\277 \\200", "\200\277 \200"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineOutputVolume, TwoHundredMegabytesArriveWhole) {
  constexpr size_t volume = 200u << 20;
  StandInEngine engine;
  engine.behave("any", "printf 'BEGIN'; head -c " + std::to_string(volume) +
                           " /dev/zero | tr '\\0' y; printf 'END'\n");
  RunOutcome r = drive(engine, {"logs"});
  ASSERT_EQ(r.exitCode, 0);
  const std::string head = "Output=[BEGIN", tail = "END]\nFailed=false\n";
  ASSERT_EQ(r.out.size(), head.size() + volume + tail.size());
  EXPECT_TRUE(r.out.starts_with(head));
  EXPECT_TRUE(r.out.ends_with(tail));
  EXPECT_EQ(r.out.compare(head.size(), volume, std::string(volume, 'y')), 0);
}

// The runner's contract: an attempt ends when the engine has exited and the
// pipe has reached its end. A process the engine leaves behind with the pipe
// still open therefore holds the attempt until it exits, and what it writes
// meanwhile belongs to the output.
TEST(EngineLeftovers, GrandchildHoldingThePipeIsWaitedFor) {
  StandInEngine engine;
  engine.behave("any", "(sleep 1; echo late; exit 3) &\necho early\n");
  EXPECT_EQ(drive(engine, {"ps"}).out, successLine("early\nlate"));
}

// A daemon that let go of the pipe does not hold the attempt.
TEST(EngineLeftovers, DaemonThatClosedThePipeIsNotWaitedFor) {
  StandInEngine engine;
  engine.behave(
      "any", "sleep 300 </dev/null >/dev/null 2>&1 &\necho $! > \"$STATE/daemon\"\necho started\n");
  RunOutcome r = drive(engine, {"ps"});
  std::string daemon = readFile(engine.statePath("daemon"));
  if (!daemon.empty()) ::kill(std::stoi(daemon), SIGKILL);
  EXPECT_EQ(r.out, successLine("started"));
}

struct SignalCase {
  const char* name;
  const char* script;
  const char* description;
  bool coreAllowed;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EngineSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EngineSignals, FailureNamesTheSignalAndTheCore) {
  StandInEngine engine;
  engine.behave("any", GetParam().script);
  std::string expected = std::string("Error: signal: ") + GetParam().description;
  if (GetParam().coreAllowed && systemWritesCore(engine.workDir())) expected += " (core dumped)";
  EXPECT_EQ(drive(engine, {"exec", "quorvel-insights", "true"}).out,
            "Output=[" + expected + "]\nFailed=true\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineSignals,
    ::testing::Values(SignalCase{"killed", "echo partial; kill -KILL $$\n", "killed", false},
                      SignalCase{"segfault_with_core",
                                 "ulimit -c unlimited 2>/dev/null; kill -SEGV $$\n",
                                 "segmentation fault", true},
                      SignalCase{"segfault_without_core", "ulimit -c 0; kill -SEGV $$\n",
                                 "segmentation fault", false},
                      SignalCase{"abort_with_core",
                                 "ulimit -c unlimited 2>/dev/null; kill -ABRT $$\n", "aborted",
                                 true},
                      SignalCase{"realtime_signal", "kill -40 $$\n", "signal 40", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
