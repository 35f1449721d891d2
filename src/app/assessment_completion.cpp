/*
 * Turns the allowed package names and the AWS profile names into completion candidates, each with
 * an empty second field. The profile files are read anew on every call, so nothing here is cached.
 */
#include "app/assessment_completion.h"

#include "app/aws_profiles.h"
#include "assessment/package_validation.h"

namespace app {

std::vector<cli::Candidate> assessmentPackageCandidates() {
  std::vector<cli::Candidate> candidates;
  candidates.reserve(assessment::allowedPackages.size());
  for (std::string_view name : assessment::allowedPackages)
    candidates.push_back({std::string(name), ""});
  return candidates;
}

std::vector<cli::Candidate> awsProfileCandidates() {
  std::vector<cli::Candidate> candidates;
  for (std::string& name : awsProfileNames(userHomeDirectory()))
    candidates.push_back({std::move(name), ""});
  return candidates;
}

}  // namespace app
