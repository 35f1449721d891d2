#pragma once

#include <chrono>
#include <string>

namespace assessment {

// The pause after every failed readiness probe. The tool always waits 2
// seconds; only a test executable built from the same library shortens it.
extern std::chrono::milliseconds readinessPause;

// Lists every container named exactly like ours and removes them all in one
// command. Returns a status line naming what failed, or empty text when the
// listing and any removal succeeded.
std::string removeAssessmentContainers();

// The removal inside `run`: failures are not looked at (a dead engine shows in
// the readiness wait); "Stopping and Deleting quorvel-insights" is always
// written, after the removal.
void stopQuorvelRiderizeContianer();

// Looks up the real user's home directory (fatal when that fails), then starts
// the assessment container detached with ~/.aws mounted read-only. An empty
// profile or role is left out. The start's own result is not looked at.
void startAssessmentContainer(const std::string& profileName, const std::string& iamRole);

// Probes for the readiness marker up to 30 times, pausing after every failed
// probe; true as soon as a probe answers "1".
bool waitForContainerReadiness();

}  // namespace assessment
