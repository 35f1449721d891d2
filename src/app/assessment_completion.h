#pragma once

#include "cli/command.h"

#include <vector>

namespace app {

// Completion candidates that need to know about the assessment: the allowed
// package names, and the AWS profiles of the user's ~/.aws (read only when
// asked, never at start-up).
std::vector<cli::Candidate> assessmentPackageCandidates();
std::vector<cli::Candidate> awsProfileCandidates();

}  // namespace app
