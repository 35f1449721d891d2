#pragma once

#include "stand_in_engine.h"
#include "test_support.h"

#include <unistd.h>
#include <stdexcept>
#include <string>
#include <vector>

// A PATH directory holding the stand-in engine (docker) and the tool under
// both of its names, and a home directory that the user database names for
// the current user while the tool runs (in a namespace of its own, through
// command()). HOME names another, empty directory: completion must offer the
// profiles of the ~/.aws that run mounts, which comes from the user database.
struct CliSandbox {
  TempDir dir;
  standin::StandInEngine engine;
  std::string bin = engine.binDir();
  std::string home = dir / "home";
  std::string homeVariable = dir / "home-variable";

  CliSandbox() {
    makeDirectory(home);
    makeDirectory(homeVariable);
    // Without root the tool runs as root of a user namespace of its own.
    writeFile(dir / "passwd", passwdWithHome(::geteuid() == 0 ? ::getuid() : 0, home));
    for (const char* name : {"quorvel-insights", "quorvel-riderize"}) {
      std::string link = bin + "/" + name;
      if (::symlink(toolPath().c_str(), link.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + link);
    }
  }

  // The tool's environment: PATH is the sandbox's bin directory alone, HOME
  // the empty directory.
  RunOptions options() const {
    RunOptions options;
    options.env["PATH"] = bin;
    options.env["HOME"] = homeVariable;
    options.cwd = dir.path();
    return options;
  }

  // `argv` with the sandbox's home in the user database.
  std::vector<std::string> command(const std::vector<std::string>& argv) const {
    return withPasswdFile(dir / "passwd", argv, ::geteuid() != 0);
  }

  RunOutcome run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{toolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(command(argv), options());
  }

  // Gives the home directory AWS profile files with these contents.
  void writeAwsFiles(const std::string& config, const std::string& credentials) const {
    makeDirectory(home + "/.aws");
    writeFile(home + "/.aws/config", config);
    writeFile(home + "/.aws/credentials", credentials);
  }

  // The recorded engine calls; empty when the engine never ran.
  std::vector<standin::EngineCall> engineCalls() const { return engine.calls(); }
};
