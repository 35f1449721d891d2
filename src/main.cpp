#include "cli/entry_point.h"
#include "console/standard_fds.h"

int main(int argc, char** argv) {
  protectStandardOutput();
  return runEntryPoint(argc, argv);
}
