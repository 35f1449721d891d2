/*
 * Turns the allowed package names and the AWS profile names into completion candidates, keeping
 * the order of each source and leaving the second field empty.
 */
#include "cli/assessment_completion.h"

#include "assessment/package_validation.h"
#include "cli/aws_profiles.h"

std::vector<Candidate> assessmentPackageCandidates() {
  std::vector<Candidate> candidates;
  for (std::string_view name : allowedPackages) candidates.push_back({std::string(name), ""});
  return candidates;
}

std::vector<Candidate> awsProfileCandidates() {
  std::vector<Candidate> candidates;
  for (std::string& name : awsProfileNames(userHomeDirectory())) candidates.push_back({std::move(name), ""});
  return candidates;
}
