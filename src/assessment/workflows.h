#pragma once

#include "assessment/run_command_flags.h"

#include <string>
#include <vector>

namespace assessment {

// Handlers of the run, package and stop commands. Each returns normally on
// success; every failure that stops the work ends the process with exit
// status 1: through the status log, or, when a report was not exported, after
// the dashboard line and the spinner's stop.

// run: validate the package, replace any assessment container by a fresh one,
// wait for it, run the package and export the report. `args` is ignored.
void runContainer(const std::vector<std::string>& args, RunCommandFlags flags);

// package: run the package named by args[0] in the running container.
void loadPackage(const std::vector<std::string>& args);

// stop: remove the assessment container. A listing or removal that fails is
// named in a status line and ends the process with exit status 1.
void stopContainer(const std::vector<std::string>& args);

}  // namespace assessment
