#include "assessment/assessment_run.h"

#include "assessment/engine_failure.h"
#include "assessment/working_directory.h"
#include "console/status_log.h"
#include "engine/command_runner.h"
#include "engine/container_name.h"

namespace assessment {

namespace {

engine::EngineCommand execScript(const std::string& script) {
  return {"exec", engine::containerName, "/bin/sh", "-c", script};
}

std::string serviceRestartScript(const std::string& modName) {
  return "cd /mods/" + modName +
         " && steampipe service stop --force && find /tmp -type f -name \".s.PGSQL.*.lock\" -exec "
         "rm {} \\; "
         "&& steampipe service start --dashboard";
}

// The engine's report goes beside its final name and replaces the previous
// report only when the engine says it is whole: status 0, 1 (alarms) or 2
// (the assessment could not run; its report says why). A crash, a kill, a
// stopped database or a full disk part-way leaves the previous report in
// place and makes the exec fail, so nothing half-written is ever copied.
std::string checkScript(const std::string& modName) {
  const std::string report = "/mods/" + modName + ".csv";
  return "cd /mods/" + modName + " && steampipe check all --output csv > " + report +
         ".partial ; status=$? ; if [ $status -le 2 ] ; then mv -f " + report + ".partial " +
         report + " ; else rm -f " + report + ".partial ; exit $status ; fi";
}

// Runs the check and the copy; returns the status line that names what
// failed, or empty text when the report is in the current directory. A failed
// check leaves no fresh report in the container, so nothing is copied then.
std::string exportReport(const std::string& modName) {
  engine::CommandResult check = engine::execCommand(execScript(checkScript(modName)));
  if (check.Failed) return "Report not exported: check run failed: " + failureDescription(check);
  engine::CommandResult copy =
      engine::execCommand({"cp", std::string(engine::containerName) + ":/mods/" + modName + ".csv",
                           "./" + modName + ".csv"});
  if (copy.Failed) return "Report not exported: copy failed: " + failureDescription(copy);
  return {};
}

}  // namespace

bool loadModDashbaord(const std::string& modName) {
  console::logStatus("Running Assessment");
  engine::execCommandWithRetry(execScript(serviceRestartScript(modName)));
  std::string failure = exportReport(modName);
  if (failure.empty())
    console::logStatus("Report Exported:  " + currentDirectory() + "/" + modName + ".csv");
  else
    console::logStatus(failure);
  console::logStatus("Report Dashboard:  http://0.0.0.0:9194");
  return failure.empty();
}

}  // namespace assessment
