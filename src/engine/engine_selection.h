#pragma once

#include <string>

namespace engine {

// The selected container engine's name as it appears in the candidate list
// ("docker", "podman", "containerd" or "runc"), never a path. Empty until
// initContainerEngine has run.
extern std::string containerEngine;

// Picks the first candidate that the PATH offers, once per process, and puts
// SIGCHLD back to its default action so that engines can be waited for. Ends
// the process with the status line "no container engine detected" when there
// is none; returns only with containerEngine set.
void initContainerEngine();

}  // namespace engine
