#pragma once

namespace console {

// Start-up guards for the process's own output: SIGPIPE is ignored so that a
// reader that goes away never kills the tool mid-work (the write fails and the
// text is dropped), and a closed standard descriptor is reopened on /dev/null
// so that no pipe or file the tool opens later can take its number.
void protectStandardOutput();

}  // namespace console
