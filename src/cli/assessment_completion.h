#pragma once

#include "cli/command.h"

#include <vector>

// Completion candidates that need to know about the assessment: the allowed
// package names, and the AWS profiles of the user's ~/.aws (read only when
// asked, never at start-up).
std::vector<Candidate> assessmentPackageCandidates();
std::vector<Candidate> awsProfileCandidates();
