#include "cli/assessment_completion.h"

#include "cli/aws_profiles.h"

std::vector<Candidate> assessmentPackageCandidates() {
  return {{"vez-orirar", ""}, {"aws-top-10", ""}, {"aws-well-architected", ""}};
}

std::vector<Candidate> awsProfileCandidates() {
  std::vector<Candidate> candidates;
  for (std::string& name : awsProfileNames(userHomeDirectory())) candidates.push_back({std::move(name), ""});
  return candidates;
}
