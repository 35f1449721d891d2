#include "engine/engine_selection.h"

#include "console/status_log.h"
#include "engine/path_search.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace engine {

std::string containerEngine;

namespace {
constexpr std::array<const char*, 4> engines = {"docker", "podman", "containerd", "runc"};
std::once_flag once;

void selectContainerEngine() {
  const char* path = std::getenv("PATH");
  // The candidate order outranks the PATH order: docker anywhere on the PATH
  // beats podman in its first directory.
  for (const char* name : engines) {
    if (searchPath(name, path)) {
      containerEngine = name;
      return;
    }
  }
  console::logFatal("no container engine detected");
}
}  // namespace

void initContainerEngine() {
  std::call_once(once, [] {
    // An ignored SIGCHLD survives exec: a parent that ignores it would have
    // the kernel reap every engine before the runner can learn how it ended.
    std::signal(SIGCHLD, SIG_DFL);
    selectContainerEngine();
  });
}

}  // namespace engine
