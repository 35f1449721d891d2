/*
 * Protects standard output first, then returns the entry point's result as exit status.
 */
#include "app/entry_point.h"
#include "console/standard_fds.h"

int main(int argc, char** argv) {
  console::protectStandardOutput();
  return app::runEntryPoint(argc, argv);
}
