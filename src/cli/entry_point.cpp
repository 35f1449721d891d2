#include "cli/entry_point.h"

#include "engine/engine_selection.h"

// Placeholder until the command line lands.
int runEntryPoint(int, char**) {
  initContainerEngine();
  return 0;
}
