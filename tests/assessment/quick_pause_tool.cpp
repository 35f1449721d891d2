// The tool exactly as shipped but for a short readiness pause, so that tests
// can walk through many failed probes quickly.
#include "app/entry_point.h"
#include "assessment/container_lifecycle.h"
#include "console/standard_fds.h"

int main(int argc, char** argv) {
  assessment::readinessPause = std::chrono::milliseconds(20);
  console::protectStandardOutput();
  return app::runEntryPoint(argc, argv);
}
