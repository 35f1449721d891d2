#include "assessment/container_lifecycle.h"

#include "assessment/engine_failure.h"
#include "assessment/user_home.h"
#include "build_config.h"
#include "console/status_log.h"
#include "engine/command_runner.h"
#include "engine/container_name.h"

#include <unistd.h>
#include <string_view>
#include <thread>

namespace assessment {

std::chrono::milliseconds readinessPause{2000};

namespace {

constexpr int readinessAttempts = 30;

// Engines match a name filter as a substring or pattern; anchored, it finds
// our container and never "quorvel-insights-keep" or "old-quorvel-insights".
const std::string exactNameFilter = std::string("name=^") + engine::containerName + "$";

engine::EngineCommand removalOf(std::string_view containerIds) {
  engine::EngineCommand command{"rm", "-f", "-v"};
  constexpr std::string_view blanks = " \t\n\v\f\r";
  for (size_t start = containerIds.find_first_not_of(blanks); start != std::string_view::npos;) {
    size_t end = containerIds.find_first_of(blanks, start);
    command.emplace_back(containerIds.substr(start, end - start));
    start = containerIds.find_first_not_of(blanks, end);
  }
  return command;
}

}  // namespace

std::string removeAssessmentContainers() {
  engine::CommandResult listing =
      engine::execCommand({"ps", "-a", "-q", "--filter", exactNameFilter});
  if (listing.Failed)
    return "Listing quorvel-insights containers failed: " + failureDescription(listing);
  if (listing.Output.empty()) return {};
  engine::CommandResult removal = engine::execCommand(removalOf(listing.Output));
  if (removal.Failed)
    return "Removing quorvel-insights containers failed: " + failureDescription(removal);
  return {};
}

void stopQuorvelRiderizeContianer() {
  removeAssessmentContainers();
  console::logStatus("Stopping and Deleting quorvel-insights");
}

void startAssessmentContainer(const std::string& profileName, const std::string& iamRole) {
  HomeLookup user = lookupHomeDirectory(::getuid());
  if (!user.failure.empty()) console::logFatal(user.failure);
  console::logStatus("Downloading image and run new container");
  // Loopback only: the dashboard shows the account's findings to anyone who
  // reaches it, with no login, and the database service queries AWS with the
  // mounted credentials. "http://0.0.0.0:9194" still reaches it on this machine.
  // One option and its value per line.
  // clang-format off
  engine::EngineCommand start{"run", "-d",
                              "-p", "127.0.0.1:9193:9193",
                              "-p", "127.0.0.1:9194:9194",
                              "-v", user.homeDir + "/.aws:/tmp/aws:ro",
                              "--name", engine::containerName,
                              "--pull", "always",
                              "--entrypoint", "/usr/local/bin/entrypoint.sh",
                              buildAssessmentImage};
  // clang-format on
  if (!profileName.empty()) start.push_back(profileName);
  if (!iamRole.empty()) start.push_back(iamRole);
  engine::execCommand(start);
}

bool waitForContainerReadiness() {
  const engine::EngineCommand probe{"exec", engine::containerName, "/bin/sh", "-c",
                                    "test -f /tmp/ready && echo 1 || echo 0"};
  for (int attempt = 0; attempt < readinessAttempts; ++attempt) {
    engine::CommandResult results = engine::execCommand(probe);
    if (!results.Failed && results.Output == "1") return true;
    std::this_thread::sleep_for(readinessPause);
  }
  return false;
}

}  // namespace assessment
