/*
 * Loads the completion scripts that the tool prints into real bash, fish and zsh processes inside
 * a sandbox and compares what those shells offer with fixed expectations; the PowerShell script is
 * checked as text. Bash runs through a driver that fills in the completion variables itself, fish
 * answers through its complete -C, and zsh is typed into through tmux and read back from the
 * screen. The bash and fish tables run each row once per tool name, in a fresh sandbox. For each
 * of these three shells one test cuts the PATH down to the tool alone, so that the request fails
 * and the shell must show nothing.
 */
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <thread>

// Completion as users get it: each script loaded the way its help page says,
// in the real shell, under both of the tool's names.

namespace {

// A newline at the very end starts no further element, but an empty line in the middle is kept:
// "a\n\nb\n" gives "a", "" and "b". Empty text gives no elements, which is how a shell that
// printed nothing becomes an empty candidate list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    result.push_back(text.substr(from, end - from));
  if (from < text.size()) result.push_back(text.substr(from));
  return result;
}

// The text without blanks at the ends of its lines and without empty lines at its end.
std::string trimLineEnds(const std::string& text) {
  std::string trimmed;
  for (std::string line : lines(text)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Every line gets a newline back, even the last one, and the loop below then removes all the
    // newlines at the end. So "$ \n\n" becomes "$", while empty lines between other lines stay.
    trimmed += line + "\n";
  }
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed;
}

// ---------------------------------------------------------------- scripts

struct ScriptCase {
  const char* shell;
  const char* file;
};

// googletest finds this through the argument's namespace and uses it when it prints the parameter.
// Without it the two pointers would be shown as raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.shell; }

class ScriptFileTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptFileTest, TheToolWritesTheInstalledFileAndSwitchesOnlyTheRequestForNoDescriptions) {
  CliSandbox sandbox;
  std::string file = readFile(sourceDir() + "/src/app/completion/" + GetParam().file);
  // The test stops on empty text, because the searches and the cut further down mean something
  // only for a real script.
  ASSERT_NE(file, "");
  RunOutcome plain = sandbox.run({"completion", GetParam().shell});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, file);
  EXPECT_NE(file.find("quorvel-insights"), std::string::npos);
  EXPECT_NE(file.find("quorvel-riderize"), std::string::npos);
  // "__complete" is the beginning of this longer name, so the search further down would match it
  // too. Ruling it out here makes sure that the position found there is the plain request.
  EXPECT_EQ(file.find("__completeNoDesc"), std::string::npos);

  RunOutcome bare = sandbox.run({"completion", GetParam().shell, "--no-descriptions"});
  EXPECT_EQ(bare.exitCode, 0);
  size_t at = file.find("__complete");
  ASSERT_NE(at, std::string::npos);
  // 10 is the length of "__complete". Only its first occurrence is exchanged and the rest must
  // match byte for byte: with the name at position 2, the text up to 2 and the text from 12 on are
  // taken unchanged from the file.
  EXPECT_EQ(bare.out, file.substr(0, at) + "__completeNoDesc" + file.substr(at + 10));
  // Covers both runs above: printing a script must not start the container engine.
  EXPECT_TRUE(sandbox.engineCalls().empty());
}

// The shell's name becomes the last part of the test's name. googletest accepts just letters,
// digits and underscores there, so a new row needs a shell name made of those.
INSTANTIATE_TEST_SUITE_P(Shells, ScriptFileTest,
                         ::testing::Values(ScriptCase{"bash", "quorvel-insights.bash"},
                                           ScriptCase{"zsh", "_quorvel-insights"},
                                           ScriptCase{"fish", "quorvel-insights.fish"},
                                           ScriptCase{"powershell", "quorvel-insights.ps1"}),
                         [](const auto& info) { return std::string(info.param.shell); });

TEST(PowerShellScript, RegistersBothNamesAndAsksTheHiddenCommand) {
  CliSandbox sandbox;
  std::string script = sandbox.run({"completion", "powershell"}).out;
  EXPECT_NE(
      script.find(
          "Register-ArgumentCompleter -Native -CommandName 'quorvel-insights', 'quorvel-riderize'"),
      std::string::npos);
  EXPECT_NE(script.find("$request = '__complete'"), std::string::npos);
  // PowerShell keeps the exit code of the last native program in $LASTEXITCODE. With this line in
  // the script a failed request ends the completer before any of its output is turned into
  // candidates.
  EXPECT_NE(script.find("if ($LASTEXITCODE -ne 0) { return }"), std::string::npos);
  EXPECT_NE(sandbox.run({"completion", "powershell", "--no-descriptions"})
                .out.find("$request = '__completeNoDesc'"),
            std::string::npos);
}

TEST(ZshScript, StartsWithTheCompdefLineForBothNames) {
  CliSandbox sandbox;
  // rfind with position 0 can match only at the start of the text. The place matters because
  // compinit looks for the #compdef tag in the first line of a file.
  EXPECT_EQ(sandbox.run({"completion", "zsh"})
                .out.rfind("#compdef quorvel-insights quorvel-riderize\n", 0),
            0u);
}

// ---------------------------------------------------------------- bash

// Loads bash-completion and the script with $1, then completes the line $3,
// split into the words that follow it, as completion type $2, and prints the
// candidates. The script sends the tool's standard error to /dev/null; the
// tool runs through a function of its name that keeps it in $QR_TOOL_ERR
// instead, so that a test sees why a request offered nothing.
const char* bashDriver = R"(
source /usr/share/bash-completion/bash_completion
eval "$1"
for name in quorvel-insights quorvel-riderize; do
  eval "$name() { command $name \"\$@\" 2>>\"\$QR_TOOL_ERR\"; }"
done
COMP_TYPE=$2
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
shift 3
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
registration=$(complete -p -- "$1") || exit 3
fn=${registration#*-F }
fn=${fn%% *}
COMPREPLY=()
"$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
)";

// The driver evaluates this before it defines its wrapper functions, so an error while the script
// is being printed lands in the shell's own standard error and not in the file behind QR_TOOL_ERR.
const std::string bashLoad = "source <(quorvel-insights completion bash)";

// The candidates are the shell's standard output cut into lines, in the order bash received them.
// An exit code of 3 in the outcome means that no completion was registered for the first word.
struct BashRun {
  RunOutcome outcome;
  std::vector<std::string> candidates;
  std::string toolErr;  // what the tool wrote to standard error while completing
};

// `type` becomes COMP_TYPE, the character code of the kind of completion: 9, a tab, for a plain
// one and 63, a question mark, for a listing after repeated tabs. The first of `words` must be the
// tool's name, since the driver looks up the registration under it, and the last is the word being
// completed, empty when a new one has just begun.
BashRun completeInBash(const CliSandbox& sandbox, const std::string& load, const std::string& type,
                       const std::vector<std::string>& words, const std::string& path = "") {
  std::string driver = sandbox.dir / "bash-driver";
  writeFile(driver, bashDriver);
  // The line as typed: bash splits "--package=x" into three words.
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    // No blank goes before or after a "=", so "run", "--package", "=", "aws-w" is joined to "run
    // --package=aws-w". An empty last word leaves its blank behind, as in "stop ", which tells the
    // script that a new word has started.
    if (i > 0 && words[i] != "=" && words[i - 1] != "=") line += ' ';
    line += words[i];
  }
  // The order fixes the driver's parameters: load command, type and line are $1 to $3. The driver
  // shifts these three away, and the words appended next become COMP_WORDS.
  std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile", driver, load, type, line};
  argv.insert(argv.end(), words.begin(), words.end());
  RunOptions options = sandbox.options();
  // The sandbox's directory comes first so that the tool's names are found there before any system
  // directory. A `path` that is given replaces the whole value, system directories included; bash
  // itself still starts, because argv names it by its full path.
  options.env["PATH"] = path.empty() ? sandbox.bin + ":/usr/bin:/bin" : path;
  std::string toolErr = sandbox.dir / "tool-stderr";
  // The wrappers append to this file, so it is emptied first. A test that completes several times
  // in one sandbox then sees the messages of the latest run alone, and the file can be read even
  // if the tool was never called.
  writeFile(toolErr, "");
  options.env["QR_TOOL_ERR"] = toolErr;
  RunOutcome outcome = runProgram(sandbox.command(argv), options);
  return {outcome, lines(outcome.out), readFile(toolErr)};
}

using Candidates = std::vector<std::string>;

struct BashCase {
  const char* label;
  // The tool's name is left out here and put in front by the test, so that one row serves both
  // names.
  std::vector<std::string> words;  // as bash splits them; "=" is a word of its own
  Candidates candidates;
};

std::ostream& operator<<(std::ostream& out, const BashCase& c) { return out << c.label; }

class BashCompletionTest : public ::testing::TestWithParam<BashCase> {};

TEST_P(BashCompletionTest, OffersTheCandidatesUnderBothNames) {
  for (const char* name : {"quorvel-insights", "quorvel-riderize"}) {
    CliSandbox sandbox;
    // The names are spread over both texts on purpose: the row for an empty --profile expects
    // "default", "dev" and "ci", that is, those of the first text before the one of the second.
    sandbox.writeAwsFiles("[default]\n[profile dev]\n", "[ci]\n");
    std::vector<std::string> words{name};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    BashRun run = completeInBash(sandbox, bashLoad, "9", words);
    // The driver also ends with 0 when there are no candidates, because its last line then stops
    // at a condition that holds. Rows that expect an empty list pass through here as well.
    EXPECT_EQ(run.outcome.exitCode, 0) << run.outcome.err;
    EXPECT_EQ(run.outcome.err, "");
    EXPECT_EQ(run.toolErr, "") << name;
    EXPECT_EQ(run.candidates, GetParam().candidates) << name << "; the tool said: " << run.toolErr;
  }
}

// Lists are compared in order, not as sets. After a "=" just the value is expected,
// "aws-well-architected" and not "--package=aws-well-architected", because for bash the value is a
// word of its own and only that word is replaced. The rows that end in an empty list also show
// that no file names slip in.
INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletionTest,
    ::testing::Values(
        BashCase{
            "command words", {""}, {"completion", "help", "package", "run", "stop", "version"}},
        BashCase{"prefix", {"ru"}, {"run"}},
        BashCase{"flags", {"run", "--p"}, {"--package", "--profile"}},
        BashCase{
            "package value", {"run", "--package", "aws"}, {"aws-top-10", "aws-well-architected"}},
        BashCase{
            "package value after =", {"run", "--package", "=", "aws-w"}, {"aws-well-architected"}},
        BashCase{"empty value after =",
                 {"run", "--package", "=", ""},
                 {"vez-orirar", "aws-top-10", "aws-well-architected"}},
        BashCase{"package argument", {"package", "v"}, {"vez-orirar"}},
        BashCase{"profiles", {"run", "--profile", ""}, {"default", "dev", "ci"}},
        BashCase{"profiles after =", {"run", "--profile", "=", "d"}, {"default", "dev"}},
        BashCase{"nothing after stop", {"stop", ""}, {}},
        BashCase{"nothing for --role", {"run", "--role", ""}, {}},
        BashCase{"shells", {"completion", ""}, {"bash", "fish", "powershell", "zsh"}}),
    byLabel);

TEST(BashCompletion, ListingShowsDescriptionsUnlessTurnedOff) {
  CliSandbox sandbox;
  // Descriptions belong in a listing only. The table's "flags" row asks for the same words with
  // type 9 and gets the bare names, since there a candidate's text may be inserted into the line.
  BashRun listed = completeInBash(sandbox, bashLoad, "63", {"quorvel-insights", "run", "--p"});
  EXPECT_EQ(listed.candidates, (Candidates{"--package  (Assessment Package to use)",
                                           "--profile  (AWS local profile name)"}));
  BashRun bare =
      completeInBash(sandbox, "source <(quorvel-insights completion bash --no-descriptions)", "63",
                     {"quorvel-insights", "run", "--p"});
  EXPECT_EQ(bare.candidates, (Candidates{"--package", "--profile"}));
  // A single candidate is inserted as it is, even while listing.
  BashRun single = completeInBash(sandbox, bashLoad, "63", {"quorvel-insights", "ver"});
  EXPECT_EQ(single.candidates, Candidates{"version"});
}

TEST(BashCompletion, RegistersBothNamesWithoutFileNameFallback) {
  CliSandbox sandbox;
  RunOptions options = sandbox.options();
  options.env["PATH"] = sandbox.bin + ":/usr/bin:/bin";
  RunOutcome outcome =
      runProgram(sandbox.command({"/bin/bash", "--norc", "--noprofile", "-c",
                                  "source /usr/share/bash-completion/bash_completion; " + bashLoad +
                                      "; complete -p quorvel-insights quorvel-riderize"}),
                 options);
  // complete -p prints a registration with all its options, so comparing the full text rules out
  // an -o default or similar that would bring file names back. Both names must also share the one
  // function.
  EXPECT_EQ(outcome.out,
            "complete -F __quorvel_insights_complete quorvel-insights\n"
            "complete -F __quorvel_insights_complete quorvel-riderize\n");
}

TEST(BashCompletion, PlainWordsCompleteEvenWithoutBashCompletionLoaded) {
  CliSandbox sandbox;
  RunOptions options = sandbox.options();
  options.env["PATH"] = sandbox.bin + ":/usr/bin:/bin";
  // Here the test sets the completion variables itself and calls the function without arguments,
  // so the script has to work from COMP_WORDS and COMP_CWORD alone. Index 2 is "--p", counted from
  // the tool's name at 0. A helper of bash-completion that was called but not defined would leave
  // a message in standard error.
  RunOutcome outcome = runProgram(
      sandbox.command({"/bin/bash", "--norc", "--noprofile", "-c",
                       bashLoad +
                           "; COMP_WORDS=(quorvel-riderize run --p); COMP_CWORD=2; "
                           "COMP_LINE='quorvel-riderize run --p'; "
                           "COMP_POINT=${#COMP_LINE}; COMP_TYPE=9; __quorvel_insights_complete; "
                           "printf '%s\\n' \"${COMPREPLY[@]}\""}),
      options);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "--package\n--profile\n");
}

TEST(BashCompletion, WithoutAnEngineOffersNothingAndStaysQuiet) {
  CliSandbox sandbox;
  std::string script = sandbox.dir / "completion.bash";
  // The script is saved to a file while the sandbox still has its usual PATH, so that the run
  // below tests the completion request and not the printing of the script.
  writeFile(script, sandbox.run({"completion", "bash"}).out);
  // Only the tool is on the PATH now: no engine anywhere.
  std::string bare = sandbox.dir / "no-engine";
  makeDirectory(bare);
  ASSERT_EQ(::symlink(toolPath().c_str(), (bare + "/quorvel-insights").c_str()), 0);
  // `bare` becomes the entire PATH. Only one of the two names is linked there, which must be the
  // name that is completed.
  BashRun run = completeInBash(sandbox, "source " + script, "9", {"quorvel-insights", ""}, bare);
  EXPECT_EQ(run.outcome.exitCode, 0);
  EXPECT_EQ(run.outcome.err, "");
  EXPECT_EQ(run.candidates, Candidates{});
  // Nothing reaches the terminal, but the request did run and fail.
  EXPECT_NE(run.toolErr.find("no container engine detected"), std::string::npos) << run.toolErr;
}

// ---------------------------------------------------------------- fish

RunOutcome completeInFish(const CliSandbox& sandbox, const std::string& load,
                          const std::string& line, const std::string& path = "") {
  // The line travels in an environment variable and is expanded inside double quotes, so its
  // blanks reach complete -C as they are. That command prints one candidate per line, followed by
  // a tab and the description if there is one.
  RunOptions options = sandbox.options();
  options.env["PATH"] = path.empty() ? sandbox.bin + ":/usr/bin:/bin" : path;
  options.env["QR_LINE"] = line;
  // Together with --no-config these two directories keep the user's own fish settings and data out
  // of the test.
  options.env["XDG_CONFIG_HOME"] = sandbox.dir / "config";
  options.env["XDG_DATA_HOME"] = sandbox.dir / "data";
  return runProgram(
      sandbox.command({"/usr/bin/fish", "--no-config", "-c", load + "; complete -C \"$QR_LINE\""}),
      options);
}

const std::string fishLoad = "quorvel-insights completion fish | source";

struct FishCase {
  const char* label;
  // A blank at the end counts: "stop " asks for the word after stop, while "ru" asks for words
  // that begin with it.
  std::string line;  // after the tool's name
  std::string reply;
};

std::ostream& operator<<(std::ostream& out, const FishCase& c) { return out << c.label; }

class FishCompletionTest : public ::testing::TestWithParam<FishCase> {};

TEST_P(FishCompletionTest, OffersTheCandidatesUnderBothNames) {
  for (const char* name : {"quorvel-insights", "quorvel-riderize"}) {
    CliSandbox sandbox;
    // Two profiles are set up so that the row with the prefix "p" has one to leave out: "prod"
    // must appear and "dev" must not.
    sandbox.writeAwsFiles("[profile dev]\n[profile prod]\n", "");
    RunOutcome outcome =
        completeInFish(sandbox, fishLoad, std::string(name) + " " + GetParam().line);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, GetParam().reply) << name;
  }
}

// Fish treats "--package=aws-t" as one word, so the candidate repeats the flag, where bash expects
// the value alone. The package names also come in alphabetical order here, unlike in the bash
// rows. Values without a description have no tab after them.
INSTANTIATE_TEST_SUITE_P(
    Lines, FishCompletionTest,
    ::testing::Values(
        FishCase{"prefix", "ru",
                 "run\tRun a container with AWS profile, IAM role and Assessment Package\n"},
        FishCase{"flags", "run --p",
                 "--package\tAssessment Package to use\n--profile\tAWS local profile name\n"},
        FishCase{"package value after =", "run --package=aws-t", "--package=aws-top-10\n"},
        FishCase{"package value", "run --package ",
                 "aws-top-10\naws-well-architected\nvez-orirar\n"},
        FishCase{"profiles", "run --profile p", "prod\n"},
        FishCase{"nothing after stop", "stop ", ""},
        FishCase{"nothing for --role", "run --role ", ""}),
    byLabel);

TEST(FishCompletion, NoDescriptionsLeavesThemOut) {
  CliSandbox sandbox;
  RunOutcome outcome =
      completeInFish(sandbox, "quorvel-insights completion fish --no-descriptions | source",
                     "quorvel-insights run --p");
  EXPECT_EQ(outcome.out, "--package\n--profile\n");
}

TEST(FishCompletion, WithoutAnEngineOffersNothingAndStaysQuiet) {
  CliSandbox sandbox;
  std::string script = sandbox.dir / "completion.fish";
  writeFile(script, sandbox.run({"completion", "fish"}).out);
  std::string bare = sandbox.dir / "no-engine";
  makeDirectory(bare);
  // The link has to exist, because a shell that cannot find the tool at all would offer nothing as
  // well and the checks below could not tell the two apart.
  ASSERT_EQ(::symlink(toolPath().c_str(), (bare + "/quorvel-riderize").c_str()), 0);
  RunOutcome outcome = completeInFish(sandbox, "source " + script, "quorvel-riderize ", bare);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// ---------------------------------------------------------------- zsh

// `word` as one word for sh, in single quotes.
std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// An interactive zsh in a detached tmux session of its own, driven by keys.
class ZshSession {
 public:
  // The process number and a running counter make up the socket's name, so test processes running
  // side by side, and several sessions within one process, each get a tmux server of their own.
  ZshSession(const CliSandbox& sandbox, const std::string& path)
      : socket_("qr-cli-" + std::to_string(::getpid())) {
    socket_ += "-" + std::to_string(counter_++);
    // tmux takes the command as a single string and hands it to a shell, hence the quoting of each
    // word. env -i clears the environment, leaving zsh with the three variables named here, and -f
    // makes it skip the user's startup files.
    std::string command;
    for (const std::string& word :
         sandbox.command({"/usr/bin/env", "-i", "PATH=" + path, "HOME=" + sandbox.homeVariable,
                          "TERM=xterm", "/bin/zsh", "-f"}))
      command += shellQuoted(word) + " ";
    // Started in a directory with files in it, so that a fall-back to file
    // names would show.
    tmux({"new-session", "-d", "-c", sandbox.dir.path(), "-x", "200", "-y", "50", command});
  }
  // Ends the server behind this socket and with it the zsh inside. As a destructor it also runs
  // when a failed assertion leaves the test early.
  ~ZshSession() { tmux({"kill-server"}); }

  // -l sends the text character by character. Without it tmux would take a word such as Enter for
  // the name of a key, which is what press() relies on.
  void type(const std::string& keys) { tmux({"send-keys", "-l", keys}); }
  void press(const std::string& key) { tmux({"send-keys", key}); }
  std::string screen() { return tmux({"capture-pane", "-p"}).out; }

  // Waits until the screen satisfies `ready`; returns the screen either way.
  // The wait ends as soon as the screen is ready; its limit is generous
  // because the full run keeps both cores busy, and zsh's completion system
  // then took more than ten seconds to start.
  template <typename Ready>
  std::string waitUntil(Ready ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
      shown = screen();
      // The screen is tested before the pause, so one that is already right costs no delay. After
      // a timeout the last capture is returned, which is why callers look at the text again.
      if (ready(shown)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shown;
  }
  std::string waitFor(const std::string& text) {
    return waitUntil(
        [&text](const std::string& shown) { return shown.find(text) != std::string::npos; });
  }
  // Clears the screen and waits for the empty prompt (the screen's capture
  // drops the blank after "$").
  void clearScreen() {
    // C-u empties the line being edited and C-l redraws the screen with the prompt alone. The wait
    // matters to the next step: an old "@@" or "READY-42" still on the screen would end its wait
    // at once. It looks for "$", so the first command of a session has to set PS1 to '$ ', or the
    // full time limit passes here.
    press("C-u");
    press("C-l");
    waitUntil([](const std::string& shown) { return trimLineEnds(shown) == "$"; });
  }

  // Runs a command line and waits for the prompt that follows it.
  void run(const std::string& line) {
    // The sum keeps the typed command apart from its output: the echo of the line shows
    // READY-$((40+2)), and READY-42 appears only once zsh has run it.
    type(line + "; print READY-$((40+2))");
    press("Enter");
    EXPECT_NE(waitFor("READY-42").find("READY-42"), std::string::npos) << screen();
    clearScreen();
  }

  // Types `line`, presses Tab, then types a marker so that the screen is read
  // only after the completion has finished. Returns the screen's text from
  // the line being edited on, with the marker removed.
  std::string complete(const std::string& line) {
    type(line);
    press("Tab");
    type("@@");
    std::string shown = waitFor("@@");
    // Only the first word is searched for, since completion may have changed the rest of the line.
    // For "quorvel-insights ru" the screen shows "$ quorvel-insights run @@"; skipping the
    // prompt's two characters and removing the marker leaves "quorvel-insights run" with blanks
    // that are trimmed at the end. If the prompt is not found, the whole screen is returned, so
    // that a failed comparison shows it.
    size_t at = shown.find("$ " + line.substr(0, line.find(' ')));
    std::string result = at == std::string::npos ? shown : shown.substr(at + 2);
    size_t marker = result.find("@@");
    if (marker != std::string::npos) result.erase(marker, 2);
    clearScreen();
    return trimLineEnds(result);
  }

 private:
  // `args` is taken by value because the common part goes in front of it. -f /dev/null keeps the
  // user's tmux settings out. The 20 seconds apply to one tmux call and are separate from the
  // limit in waitUntil().
  RunOutcome tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_, "-f", "/dev/null"});
    RunOptions options;
    options.timeoutSeconds = 20;
    return runProgram(args, options);
  }
  std::string socket_;
  static inline int counter_ = 0;
};

class ZshCompletionTest : public ::testing::Test {
 protected:
  // The profiles come from the second text alone this time. The sandbox outlives the ZshSession
  // that each test holds as a local, so zsh is stopped before its home directory goes away.
  ZshCompletionTest() { sandbox.writeAwsFiles("", "[dev]\n[prod]\n"); }
  std::string path() const { return sandbox.bin + ":/usr/bin:/bin"; }
  CliSandbox sandbox;
};

TEST_F(ZshCompletionTest, SourcedAfterCompinitCompletesUnderBothNames) {
  ZshSession zsh(sandbox, path());
  // compinit has to come first, because it defines the compdef function through which a sourced
  // script registers itself. -u stops it from asking about directories with loose permissions, a
  // question nobody would answer here, and -D keeps it from writing a dump file.
  zsh.run(
      "PS1='$ '; autoload -U compinit; compinit -u -D; source <(quorvel-insights completion zsh)");
  EXPECT_EQ(zsh.complete("quorvel-insights ru"), "quorvel-insights run");
  EXPECT_EQ(zsh.complete("quorvel-riderize run --package=aws-w"),
            "quorvel-riderize run --package=aws-well-architected");
  // With two matches the typed line stays as it is and the list appears below it. The cases with
  // one match expect the line itself to be completed.
  EXPECT_EQ(zsh.complete("quorvel-riderize run --p"),
            "quorvel-riderize run --p\n"
            "--package  -- Assessment Package to use\n"
            "--profile  -- AWS local profile name");
  EXPECT_EQ(zsh.complete("quorvel-insights run --profile p"),
            "quorvel-insights run --profile prod");
  EXPECT_EQ(zsh.complete("quorvel-insights stop "), "quorvel-insights stop");
}

TEST_F(ZshCompletionTest, FoundOnTheFpathCompletesUnderBothNames) {
  // compinit searches the directories on fpath for files with a #compdef line, so the script must
  // be in place before it runs. zsh counts array elements from 1, which makes ${fpath[1]} this
  // directory.
  std::string functions = sandbox.dir / "functions";
  makeDirectory(functions);
  ZshSession zsh(sandbox, path());
  // The long text's own instruction, with the fpath directory of this test.
  zsh.run("PS1='$ '; fpath=(" + functions +
          " $fpath); quorvel-insights completion zsh > \"${fpath[1]}/_quorvel-insights\"; autoload "
          "-U compinit; compinit -u -D");
  EXPECT_EQ(zsh.complete("quorvel-riderize pa"), "quorvel-riderize package");
  EXPECT_EQ(zsh.complete("quorvel-insights package aws-t"), "quorvel-insights package aws-top-10");
  EXPECT_EQ(zsh.complete("quorvel-insights completion "),
            "quorvel-insights completion\n"
            "bash        -- Generate the autocompletion script for bash\n"
            "fish        -- Generate the autocompletion script for fish\n"
            "powershell  -- Generate the autocompletion script for powershell\n"
            "zsh         -- Generate the autocompletion script for zsh");
}

TEST_F(ZshCompletionTest, NoDescriptionsListsBareValues) {
  ZshSession zsh(sandbox, path());
  zsh.run(
      "PS1='$ '; autoload -U compinit; compinit -u -D; source <(quorvel-insights completion zsh "
      "--no-descriptions)");
  std::string shown = zsh.complete("quorvel-insights run --p");
  // " -- " is what separates a value from its description in the lists of the other tests. The
  // line typed above ends in "--p", so the two full flag names can come only from the list.
  EXPECT_EQ(shown.find(" -- "), std::string::npos) << shown;
  EXPECT_NE(shown.find("--package"), std::string::npos) << shown;
  EXPECT_NE(shown.find("--profile"), std::string::npos) << shown;
}

TEST_F(ZshCompletionTest, WithoutAnEngineOffersNothingAndStaysQuiet) {
  std::string script = sandbox.dir / "completion.zsh";
  writeFile(script, sandbox.run({"completion", "zsh"}).out);
  std::string bare = sandbox.dir / "no-engine";
  makeDirectory(bare);
  ASSERT_EQ(::symlink(toolPath().c_str(), (bare + "/quorvel-insights").c_str()), 0);
  ZshSession zsh(sandbox, bare);
  zsh.run("PS1='$ '; autoload -U compinit; compinit -u -D; source " + script);
  // A message from the tool or the script would show up on the captured screen and break this
  // comparison, so it covers silence as well as the lack of candidates.
  EXPECT_EQ(zsh.complete("quorvel-insights "), "quorvel-insights");
}

}  // namespace
