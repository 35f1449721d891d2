#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Profile names of an AWS config file: "[default]" and "[profile NAME]".
std::vector<std::string> profileNamesFromConfig(std::string_view text);
// Profile names of an AWS credentials file: every "[NAME]".
std::vector<std::string> profileNamesFromCredentials(std::string_view text);

// The home directory run mounts: the user database's entry for the real user
// id (HOME is not consulted); empty when the user has no entry.
std::string userHomeDirectory();

// The profiles of <home>/.aws/config, then those only in <home>/.aws/credentials.
std::vector<std::string> awsProfileNames(const std::string& home);

}  // namespace app
