/*
 * Turns a failed output write into exit status 1, staying silent for a broken pipe.
 */
#include "cli/lost_output.h"

#include "console/output.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace cli {

int reportLostOutput(int writeErrno) {
  if (writeErrno != EPIPE)
    console::writeStderr(std::string("Error: write error: ") + std::strerror(writeErrno) + "\n");
  return 1;
}

}  // namespace cli
