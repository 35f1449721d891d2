#pragma once
// A scratch directory with a stand-in engine named docker on an absolute PATH
// directory, whose answer to every operation a test can replace with a
// misbehaving one, and which records the words of every call.
#include "test_support.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Shell snippets, one per engine operation the tool uses. The defaults make a
// healthy engine: no container listed, a container that is ready at the first
// probe, and a copy that writes the report to the target the tool named.
struct EngineScenario {
  std::string list = ":";
  std::string start = "echo 0123abcd";
  std::string probe = "echo 1";
  std::string restart = ":";
  std::string check = ":";
  std::string copy = "printf 'control,status\\nc1,ok\\n' > \"$3\"";
  std::string logs = ":";
  std::string remove = ":";
};

inline const std::string reportContent = "control,status\nc1,ok\n";

class StandInEngine {
 public:
  StandInEngine() {
    makeDirectory(dir_ / "bin");
    makeDirectory(dir_ / "work");
  }
  explicit StandInEngine(const EngineScenario& scenario) : StandInEngine() { install(scenario); }

  // Installs the engine: the calls are recorded first (one word per line,
  // "--" after each call), then the scenario's snippet for the operation runs.
  void install(const EngineScenario& s) {
    script("{ for w in \"$@\"; do printf '%s\\n' \"$w\"; done; echo --; } >> \"$STATE/calls\"\n"
           "case \"$1\" in\n"
           "  ps) " + s.list + " ;;\n"
           "  rm) " + s.remove + " ;;\n"
           "  run) " + s.start + " ;;\n"
           "  cp) " + s.copy + " ;;\n"
           "  logs) " + s.logs + " ;;\n"
           "  exec) case \"$5\" in\n"
           "    'test -f /tmp/ready'*) " + s.probe + " ;;\n"
           "    *'steampipe check'*) " + s.check + " ;;\n"
           "    *'steampipe service'*) " + s.restart + " ;;\n"
           "  esac ;;\n"
           "esac\n");
  }

  // Installs an engine that runs `body` and nothing else.
  void script(const std::string& body) {
    writeExecutable(dir_ / "bin/docker", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
  }

  // The tool's environment: only the stand-in's directory on the PATH, STATE
  // for the stand-in's own files, and the scratch work directory as both the
  // current directory and PWD (where the report lands).
  RunOptions options() const {
    RunOptions options;
    options.env["PATH"] = dir_ / "bin";
    options.env["STATE"] = dir_.path();
    options.env["PWD"] = workDir();
    options.cwd = workDir();
    options.timeoutSeconds = 60;
    return options;
  }

  std::string calls() const { return fileExists(dir_ / "calls") ? readFile(dir_ / "calls") : ""; }
  std::string workDir() const { return dir_ / "work"; }
  std::string reportPath(const std::string& package) const { return workDir() + "/" + package + ".csv"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Whether this system writes a core image for a shell that raises its core
// limit and kills itself with SIGSEGV in `dir`, as the crashing stand-ins
// do: the tool must report " (core dumped)" exactly when the system says so.
inline bool systemWritesCore(const std::string& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", "ulimit -c unlimited 2>/dev/null; kill -SEGV $$", nullptr);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFSIGNALED(status) && WCOREDUMP(status);
}
