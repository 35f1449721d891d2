#include "assessment/workflows.h"

#include "assessment/assessment_run.h"
#include "assessment/container_lifecycle.h"
#include "assessment/package_validation.h"
#include "console/spinner.h"
#include "console/status_log.h"
#include "engine/command_runner.h"

#include <unistd.h>
#include <memory>

namespace assessment {

namespace {

// Stops the spinner on every return from a workflow; a fatal stop ends the
// process without unwinding, so the spinner then keeps drawing until the end.
struct StopOnReturn {
  std::shared_ptr<console::Spinner> spinner;
  ~StopOnReturn() { console::Stop(*spinner); }
};

// A report that was not exported must not end as success: the dashboard line
// has been written, the spinner is stopped, and the process ends with status 1
// at once, like every other failure that stops the work.
void finishAssessment(bool exported, console::Spinner& spinner) {
  if (exported) return;
  console::Stop(spinner);
  _exit(1);
}

}  // namespace

// The workflow works on its own copy of the parsed flags.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void runContainer(const std::vector<std::string>&, RunCommandFlags flags) {
  ValidatePackageValue(flags.ModName);
  StopOnReturn spinner{console::NewSpinner()};
  console::Start(spinner.spinner);
  stopQuorvelRiderizeContianer();
  startAssessmentContainer(flags.ProfileName, flags.IamRole);
  if (!waitForContainerReadiness()) engine::printChecklist();
  finishAssessment(loadModDashbaord(flags.ModName), *spinner.spinner);
}

void loadPackage(const std::vector<std::string>& args) {
  StopOnReturn spinner{console::NewSpinner()};
  console::Start(spinner.spinner);
  const std::string& packageValue = args.at(0);
  ValidatePackageValue(packageValue);
  finishAssessment(loadModDashbaord(packageValue), *spinner.spinner);
}

void stopContainer(const std::vector<std::string>&) {
  std::string failure = removeAssessmentContainers();
  if (!failure.empty()) console::logFatal(failure);
  console::logStatus("Stopping and Deleting quorvel-insights");
}

}  // namespace assessment
