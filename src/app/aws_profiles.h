#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Profile names of an AWS config file: "[default]" and "[profile NAME]".
std::vector<std::string> profileNamesFromConfig(std::string_view text);
// Profile names of an AWS credentials file: every "[NAME]".
std::vector<std::string> profileNamesFromCredentials(std::string_view text);

// The user's home directory: HOME when set and not empty, else the user
// database's entry for the real user id; empty when neither is known.
std::string userHomeDirectory();

// The profiles of <home>/.aws/config, then those only in <home>/.aws/credentials.
std::vector<std::string> awsProfileNames(const std::string& home);

}  // namespace app
