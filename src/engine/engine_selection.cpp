#include "engine/engine_selection.h"

#include "console/status_log.h"
#include "engine/path_search.h"

#include <array>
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

void initContainerEngine() { std::call_once(once, selectContainerEngine); }

}  // namespace engine
