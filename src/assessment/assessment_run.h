#pragma once

#include <string>

namespace assessment {

// Runs the validated package `modName` in the running assessment container:
// restarts the Steampipe service with its dashboard (fatal after a second
// failure), runs all checks into the report inside the container, copies the
// report into the current directory and announces the report and the
// dashboard. Returns whether the report was exported; when it was not, a
// status line has named what failed and no "Report Exported:" line was written.
bool loadModDashbaord(const std::string& modName);

}  // namespace assessment
