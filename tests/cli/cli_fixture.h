#pragma once

#include "test_support.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// A PATH directory holding a stand-in engine named docker that records each
// call (its words, one line per call) and answers with nothing, the tool
// under both of its names, and a home directory.
struct CliSandbox {
  TempDir dir;
  std::string bin = dir / "bin";
  std::string calls = dir / "engine-calls";
  std::string home = dir / "home";

  CliSandbox() {
    makeDirectory(bin);
    makeDirectory(home);
    writeExecutable(bin + "/docker", "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$*\" >> '" + calls + "'\n");
    for (const char* name : {"quorvel-insights", "quorvel-riderize"}) {
      std::string link = bin + "/" + name;
      if (::symlink(toolPath().c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed: " + link);
    }
  }

  // The tool's environment: PATH is the sandbox's bin directory alone, HOME
  // the sandbox's home.
  RunOptions options() const {
    RunOptions options;
    options.env["PATH"] = bin;
    options.env["HOME"] = home;
    options.cwd = dir.path();
    return options;
  }

  RunOutcome run(const std::vector<std::string>& args) const { return runTool(args, options()); }

  // Gives the home directory AWS profile files with these contents.
  void writeAwsFiles(const std::string& config, const std::string& credentials) const {
    makeDirectory(home + "/.aws");
    writeFile(home + "/.aws/config", config);
    writeFile(home + "/.aws/credentials", credentials);
  }

  // The recorded engine calls; empty when the engine never ran.
  std::string engineCalls() const { return fileExists(calls) ? readFile(calls) : std::string(); }
};

