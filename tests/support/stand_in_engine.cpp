/*
 * Sets up a scratch directory in which a bash script plays the container engine, and supplies the
 * calls and texts that tests compare against. A test writes scenario files through the class
 * (answers, delays, snippets, containers), runs a program with options(), then reads back calls()
 * and containers(). The class and the script meet only in the files under scenario/, so file names
 * and line formats must agree on both sides. The expected engine calls near the end are tied to
 * the script as well, since it picks words by their position.
 */
#include "stand_in_engine.h"

#include "build_config.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace standin {

namespace {

// "bash -p" keeps the effective user when the tool runs under another real
// user id. The scenario directory is found from the engine's own path, so the
// engine works under any environment the tool is given.
const std::string engineScript = R"SH(#!/bin/bash -p
PATH=/usr/bin:/bin
STATE=${0%/*}/../scenario
export STATE
{ printf '%s\n' "$@"; printf '%s\n' '-- end of call --'; } >> "$STATE/calls"
op=$1
if [ "$op" = exec ]; then
  case "$5" in
    'test -f /tmp/ready'*) op=probe ;;
    *'steampipe service'*) op=restart ;;
    *'steampipe check'*) op=check ;;
  esac
fi
[ -f "$STATE/mark-calls" ] && printf '[engine %s]\n' "$op" >> "/proc/$PPID/fd/2"
count=$(( $(cat "$STATE/count.$op" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$STATE/count.$op"
[ -f "$STATE/delay.$op" ] && sleep "$(cat "$STATE/delay.$op")"
for snippet in "$STATE/behaviour.$op" "$STATE/behaviour.any"; do
  if [ -f "$snippet" ]; then
    . "$snippet"
    exit
  fi
done
status=0
output=
[ "$op" = probe ] && output=1
if [ -f "$STATE/answers.$op" ]; then
  line=$(sed -n "${count}p" "$STATE/answers.$op")
  [ -n "$line" ] || line=$(tail -n 1 "$STATE/answers.$op")
  status=${line%%|*}
  output=${line#*|}
fi
if [ "$status" = 0 ]; then
  case "$op" in
    ps)  # name filters match as a pattern anywhere in the name, as engines do
      if [ -z "$output" ]; then
        pattern=${5#name=}
        while read -r id name; do
          if [[ $name =~ $pattern ]]; then echo "$id"; fi
        done < "$STATE/containers"
      fi ;;
    rm)
      for id in "${@:4}"; do
        grep -v "^$id " "$STATE/containers" > "$STATE/containers.new"
        mv "$STATE/containers.new" "$STATE/containers"
      done ;;
    run) echo "started$count ${10}" >> "$STATE/containers" ;;
    cp) printf 'report from %s\n' "$2" > "$3" ;;
  esac
fi
printf '%b' "$output"
exit "$status"
)SH";

// Must stay equal to the line the script prints after each call, because calls() splits the record
// on it.
const std::string callSeparator = "-- end of call --";

RunOutcome runBuiltProgram(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& options) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

}  // namespace

// The directories come first, since the later writes go into them. The containers file starts out
// empty so that the script's name filter has a file to read before a container is added.
StandInEngine::StandInEngine(Calls calls, const std::string& name) {
  makeDirectory(dir_ / "bin");
  makeDirectory(dir_ / "scenario");
  makeDirectory(dir_ / "work");
  writeFile(statePath("containers"), "");
  writeFile(statePath("calls"), "");
  // The script tests only whether this file exists, so empty content is enough.
  if (calls == Calls::MarkedOnStderr) writeFile(statePath("mark-calls"), "");
  installAs(name);
}

void StandInEngine::installAs(const std::string& name) {
  writeExecutable(binDir() + "/" + name, engineScript);
}

void StandInEngine::replaceWith(const std::string& content, const std::string& name) {
  writeExecutable(binDir() + "/" + name, content);
}

void StandInEngine::answer(const std::string& operation, const std::vector<Answer>& answers) {
  std::string text;
  for (const Answer& a : answers) text += std::to_string(a.status) + "|" + a.output + "\n";
  writeFile(statePath("answers." + operation), text);
}

// The script sleeps after it has recorded and counted the call, so a call shows up in calls() even
// while its answer is still pending.
void StandInEngine::delay(const std::string& operation, const std::string& seconds) {
  writeFile(statePath("delay." + operation), seconds);
}

// The script sources this file and exits right after it, so a snippet takes precedence over
// answers and the container list for the same operation.
void StandInEngine::behave(const std::string& operation, const std::string& snippet) {
  writeFile(statePath("behaviour." + operation), snippet + "\n");
}

// The format matters: the script's rm drops lines that start with the id and one space. The
// temporary stream is closed at the end of the statement, so the line is on file before a program
// runs.
void StandInEngine::addContainer(const std::string& id, const std::string& name) {
  std::ofstream(statePath("containers"), std::ios::app) << id << ' ' << name << '\n';
}

std::vector<std::string> StandInEngine::containers() const {
  return lines(readFile(statePath("containers")));
}

// Keeps one call open at the end of the list; a separator closes it and opens the next. The lines
// "ps", "-a", separator give {ps, -a} and an empty open call, which is dropped at the end. An
// empty record therefore gives no calls. An argument that contains a line break comes back as
// several words.
std::vector<EngineCall> StandInEngine::calls() const {
  std::vector<EngineCall> result(1);
  for (const std::string& word : lines(readFile(statePath("calls")))) {
    if (word == callSeparator)
      result.emplace_back();
    else
      result.back().push_back(word);
  }
  result.pop_back();
  return result;
}

RunOptions StandInEngine::options() const {
  RunOptions options;
  // With no other directory on the PATH, a real engine installed on the machine cannot be found by
  // name.
  options.env["PATH"] = binDir();
  options.env["STATE"] = dir_ / "scenario";
  // Changing directory does not update the environment, so without this the child would inherit
  // the test process's PWD.
  options.env["PWD"] = workDir();
  options.cwd = workDir();
  return options;
}

// Must match what the script's cp prints for its second word, which is the source word that copy()
// builds.
std::string reportFrom(const std::string& package) {
  return "report from quorvel-insights:/mods/" + package + ".csv\n";
}

// A final line break adds no extra entry, while blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> timeline(const std::string& err) {
  std::vector<std::string> result;
  for (const std::string& line : lines(err)) {
    if (line.rfind("[engine ", 0) == 0) {
      result.push_back(line);
    } else {
      EXPECT_TRUE(hasStatusPrefix(line)) << "not a status line: " << line;
      // The expectation above does not stop the test, so a line shorter than the 20-character
      // prefix can get here; the limit keeps substr from throwing.
      result.push_back(line.substr(std::min<size_t>(20, line.size())));
    }
  }
  return result;
}

// The number of frames seen so far selects the one expected next: after 5 frames it is frames[1].
// Other bytes are copied one at a time and do not restart the cycle.
std::string withoutFrames(const std::string& out, size_t* frameCount) {
  static const std::string frames[] = {"\r| Please wait...", "\r/ Please wait...",
                                       "\r- Please wait...", "\r\\ Please wait..."};
  std::string rest;
  size_t count = 0;
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, frames[count % 4].size(), frames[count % 4]) == 0) {
      i += frames[count % 4].size();
      ++count;
    } else {
      EXPECT_NE(out[i], '\r') << "a broken or out-of-order frame at byte " << i;
      rest += out[i++];
    }
  }
  if (frameCount != nullptr) *frameCount = count;
  return rest;
}

// The whole text must match, and empty output matches too. Unlike withoutFrames(), this accepts
// the frames in any order.
bool onlySpinnerFrames(const std::string& out) {
  return std::regex_match(out, std::regex(R"((\r[|/\\-] Please wait\.\.\.)*)"));
}

std::string homeDirectory() {
  passwd* entry = ::getpwuid(::getuid());
  // The entry comes from the user database and not from HOME; a user without an entry gives an
  // empty string.
  return entry != nullptr ? entry->pw_dir : "";
}

bool systemWritesCore(const std::string& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", "ulimit -c unlimited 2>/dev/null; kill -SEGV $$", nullptr);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "cannot wait for the crashing shell: " << std::strerror(errno);
      return false;
    }
  }
  // WCOREDUMP has a meaning only for a child ended by a signal, so that is tested first.
  return WIFSIGNALED(status) && WCOREDUMP(status);
}

// The anchors are needed because the filter matches anywhere in a name: without them
// "quorvel-insights-2" would be listed too.
const EngineCall listing{"ps", "-a", "-q", "--filter", "name=^quorvel-insights$"};
// The script recognises this call by the start of its fifth word, so a changed test command needs
// a changed pattern there.
const EngineCall probe{"exec", "quorvel-insights", "/bin/sh", "-c",
                       "test -f /tmp/ready && echo 1 || echo 0"};
const EngineCall logsRequest{"logs", "quorvel-insights"};

// The ids start at the fourth word, where the script's rm loop begins to read them.
EngineCall removal(const std::vector<std::string>& ids) {
  EngineCall call{"rm", "-f", "-v"};
  call.insert(call.end(), ids.begin(), ids.end());
  return call;
}

EngineCall restart(const std::string& package) {
  return {"exec", "quorvel-insights", "/bin/sh", "-c",
          "cd /mods/" + package +
              " && steampipe service stop --force && find /tmp -type f -name \".s.PGSQL.*.lock\" "
              "-exec rm {} \\; "
              "&& steampipe service start --dashboard"};
}

// A check status up to 2 moves the partial report to its final name; a higher one deletes it and
// is passed on. Status 2 thus leaves a report, while 3 leaves none and exits with 3.
EngineCall check(const std::string& package) {
  const std::string report = "/mods/" + package + ".csv";
  return {"exec", "quorvel-insights", "/bin/sh", "-c",
          "cd /mods/" + package + " && steampipe check all --output csv > " + report +
              ".partial ; status=$? ; if [ $status -le 2 ] ; then mv -f " + report + ".partial " +
              report + " ; else rm -f " + report + ".partial ; exit $status ; fi"};
}

EngineCall copy(const std::string& package) {
  return {"cp", "quorvel-insights:/mods/" + package + ".csv", "./" + package + ".csv"};
}

// The container name must remain the tenth word, because the script's run records that word in its
// container list. The entrypoint's arguments go after the image, where the engine stops reading
// its own options.
EngineCall start(const std::string& home, const std::vector<std::string>& entrypointArgs) {
  // One option and its value per line.
  // clang-format off
  EngineCall call{"run", "-d",
                  "-p", "127.0.0.1:9193:9193",
                  "-p", "127.0.0.1:9194:9194",
                  "-v", home + "/.aws:/tmp/aws:ro",
                  "--name", "quorvel-insights",
                  "--pull", "always",
                  "--entrypoint", "/usr/local/bin/entrypoint.sh",
                  buildAssessmentImage};
  // clang-format on
  call.insert(call.end(), entrypointArgs.begin(), entrypointArgs.end());
  return call;
}

const std::string dashboardLine = "Report Dashboard:  http://0.0.0.0:9194";

std::string invalidPackageLine(const std::string& value) {
  return "Invalid option provided: " + value +
         ". Allowed values are: vez-orirar, aws-top-10, aws-well-architected";
}

RunOutcome runQuickPauseTool(const std::vector<std::string>& args, const RunOptions& options) {
  return runBuiltProgram(QR_QUICK_PAUSE_TOOL, args, options);
}

RunOutcome driveRunner(const std::vector<std::string>& args, const RunOptions& options) {
  return runBuiltProgram(QR_RUNNER_DRIVER, args, options);
}

}  // namespace standin
