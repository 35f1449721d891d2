#include "assessment/assessment_run.h"

#include "assessment/engine_failure.h"
#include "assessment/working_directory.h"
#include "console/status_log.h"
#include "engine/command_runner.h"
#include "engine/container_name.h"

namespace {

EngineCommand execScript(const std::string& script) { return {"exec", containerName, "/bin/sh", "-c", script}; }

std::string serviceRestartScript(const std::string& modName) {
  return "cd /mods/" + modName +
         " && steampipe service stop --force && find /tmp -type f -name \".s.PGSQL.*.lock\" -exec rm {} \\; "
         "&& steampipe service start --dashboard";
}

std::string checkScript(const std::string& modName) {
  return "cd /mods/" + modName + " && steampipe check all --output csv > /mods/" + modName + ".csv ; exit 0";
}

// Runs the check and the copy; returns the status line that names what
// failed, or empty text when the report is in the current directory. A failed
// check leaves no fresh report in the container, so nothing is copied then.
std::string exportReport(const std::string& modName) {
  CommandResult check = execCommand(execScript(checkScript(modName)));
  if (check.Failed) return "Report not exported: check run failed: " + failureDescription(check);
  CommandResult copy =
      execCommand({"cp", std::string(containerName) + ":/mods/" + modName + ".csv", "./" + modName + ".csv"});
  if (copy.Failed) return "Report not exported: copy failed: " + failureDescription(copy);
  return {};
}

}  // namespace

bool loadModDashbaord(const std::string& modName) {
  logStatus("Running Assessment");
  execCommandWithRetry(execScript(serviceRestartScript(modName)));
  std::string failure = exportReport(modName);
  if (failure.empty())
    logStatus("Report Exported:  " + currentDirectory() + "/" + modName + ".csv");
  else
    logStatus(failure);
  logStatus("Report Dashboard:  http://0.0.0.0:9194");
  return failure.empty();
}
