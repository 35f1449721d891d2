#pragma once

// A stand-in container engine for the workflow tests: a script named like the
// engine on its own absolute PATH directory, which records every call's words
// (one per line, a separator line after each call), marks each call on the
// tool's standard error (so engine calls and status lines share one timeline)
// and answers from a per-test scenario.

#include "build_config.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace standin {

using EngineCall = std::vector<std::string>;

inline const std::string callSeparator = "-- end of call --";

// Operations as the stand-in tells them apart: its first word, or for an exec
// the script it carries ("probe", "restart", "check"). "bash -p" keeps the
// effective user when the tool runs under another real user id.
inline const std::string engineScript = R"SH(#!/bin/bash -p
PATH=/usr/bin:/bin
S="$(dirname "$0")/../scenario"
{ printf '%s\n' "$@"; printf '%s\n' '-- end of call --'; } >> "$S/calls"
op=$1
if [ "$op" = exec ]; then
  case "$5" in
    'test -f /tmp/ready'*) op=probe ;;
    *'steampipe service'*) op=restart ;;
    *'steampipe check'*) op=check ;;
  esac
fi
printf '[engine %s]\n' "$op" >> "/proc/$PPID/fd/2"
count=$(( $(cat "$S/count.$op" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$S/count.$op"
status=0
output=
[ "$op" = probe ] && output=1
if [ -f "$S/answers.$op" ]; then
  line=$(sed -n "${count}p" "$S/answers.$op")
  [ -n "$line" ] || line=$(tail -n 1 "$S/answers.$op")
  status=${line%%|*}
  output=${line#*|}
fi
[ -f "$S/delay.$op" ] && sleep "$(cat "$S/delay.$op")"
if [ "$status" = 0 ]; then
  case "$op" in
    ps)  # name filters match as a pattern anywhere in the name, as engines do
      if [ -z "$output" ]; then
        pattern=${5#name=}
        while read -r id name; do
          if [[ $name =~ $pattern ]]; then echo "$id"; fi
        done < "$S/containers"
      fi ;;
    rm)
      for id in "${@:4}"; do
        grep -v "^$id " "$S/containers" > "$S/containers.new"
        mv "$S/containers.new" "$S/containers"
      done ;;
    run) echo "started$count ${10}" >> "$S/containers" ;;
    cp) printf 'report from %s\n' "$2" > "$3" ;;
  esac
fi
printf '%b' "$output"
exit "$status"
)SH";

struct Answer {
  int status = 0;
  std::string output;  // printf %b escapes allowed ("1\n")
};

class StandInEngine {
 public:
  explicit StandInEngine(const std::string& engineName = "docker") {
    makeDirectory(dir_ / "bin");
    makeDirectory(dir_ / "scenario");
    makeDirectory(dir_ / "work");
    writeFile(dir_ / "scenario/containers", "");
    writeFile(dir_ / "scenario/calls", "");
    writeExecutable(dir_ / ("bin/" + engineName), engineScript);
  }

  // The answers of one operation, in call order; the last one repeats.
  void answer(const std::string& operation, const std::vector<Answer>& answers) {
    std::string text;
    for (const Answer& a : answers) text += std::to_string(a.status) + "|" + a.output + "\n";
    writeFile(dir_ / ("scenario/answers." + operation), text);
  }

  void delay(const std::string& operation, const std::string& seconds) {
    writeFile(dir_ / ("scenario/delay." + operation), seconds);
  }

  void addContainer(const std::string& id, const std::string& name) {
    std::ofstream(dir_ / "scenario/containers", std::ios::app) << id << ' ' << name << '\n';
  }

  // "id name" of every container the stand-in holds, in creation order.
  std::vector<std::string> containers() const { return lines(readFile(dir_ / "scenario/containers")); }

  std::vector<EngineCall> calls() const {
    std::vector<EngineCall> result(1);
    for (const std::string& word : lines(readFile(dir_ / "scenario/calls"))) {
      if (word == callSeparator)
        result.emplace_back();
      else
        result.back().push_back(word);
    }
    result.pop_back();
    return result;
  }

  // The working directory the tool is started in, with PWD naming it.
  const std::string workDir() const { return dir_ / "work"; }
  std::string binDir() const { return dir_ / "bin"; }
  const TempDir& dir() const { return dir_; }

  RunOptions options() const {
    RunOptions options;
    options.env["PATH"] = binDir();
    options.env["PWD"] = workDir();
    options.cwd = workDir();
    return options;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  TempDir dir_;
};

// Standard error as one timeline: status lines without their date and time
// (each must carry one) and the stand-in's "[engine OP]" marks between them.
inline std::vector<std::string> timeline(const std::string& err) {
  std::vector<std::string> result;
  for (const std::string& line : StandInEngine::lines(err)) {
    if (line.rfind("[engine ", 0) == 0) {
      result.push_back(line);
    } else {
      EXPECT_TRUE(hasStatusPrefix(line)) << "not a status line: " << line;
      result.push_back(line.substr(std::min<size_t>(20, line.size())));
    }
  }
  return result;
}

// Standard output without the spinner: whatever is not a frame. Frames must
// be whole and follow each other in drawing order.
inline std::string withoutFrames(const std::string& out, size_t* frameCount = nullptr) {
  static const std::string frames[] = {"\r| Please wait...", "\r/ Please wait...", "\r- Please wait...",
                                       "\r\\ Please wait..."};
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

inline std::string homeDirectory() {
  passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

// The engine calls the workflows make, word for word.
inline const EngineCall listing{"ps", "-a", "-q", "--filter", "name=^quorvel-insights$"};
inline const EngineCall probe{"exec", "quorvel-insights", "/bin/sh", "-c", "test -f /tmp/ready && echo 1 || echo 0"};
inline const EngineCall logsRequest{"logs", "quorvel-insights"};

inline EngineCall removal(const std::vector<std::string>& ids) {
  EngineCall call{"rm", "-f", "-v"};
  call.insert(call.end(), ids.begin(), ids.end());
  return call;
}

inline EngineCall restart(const std::string& package) {
  return {"exec", "quorvel-insights", "/bin/sh", "-c",
          "cd /mods/" + package +
              " && steampipe service stop --force && find /tmp -type f -name \".s.PGSQL.*.lock\" -exec rm {} \\; "
              "&& steampipe service start --dashboard"};
}

inline EngineCall check(const std::string& package) {
  return {"exec", "quorvel-insights", "/bin/sh", "-c",
          "cd /mods/" + package + " && steampipe check all --output csv > /mods/" + package + ".csv ; exit 0"};
}

inline EngineCall copy(const std::string& package) {
  return {"cp", "quorvel-insights:/mods/" + package + ".csv", "./" + package + ".csv"};
}

inline EngineCall start(const std::string& home, const std::vector<std::string>& entrypointArgs) {
  EngineCall call{"run", "-d", "-p", "127.0.0.1:9193:9193", "-p", "127.0.0.1:9194:9194",
                  "-v", home + "/.aws:/tmp/aws:ro", "--name", "quorvel-insights", "--pull", "always",
                  "--entrypoint", "/usr/local/bin/entrypoint.sh", buildAssessmentImage};
  call.insert(call.end(), entrypointArgs.begin(), entrypointArgs.end());
  return call;
}

inline const std::string dashboardLine = "Report Dashboard:  http://0.0.0.0:9194";

inline std::string invalidPackageLine(const std::string& value) {
  return "Invalid option provided: " + value + ". Allowed values are: vez-orirar, aws-top-10, aws-well-architected";
}

// The tool as shipped but with a short readiness pause.
inline RunOutcome runQuickPauseTool(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{QR_QUICK_PAUSE_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

}  // namespace standin
