#pragma once

#include <string>

namespace assessment {

// The run command's flag values, filled by the command-line parser.
struct RunCommandFlags {
  std::string ProfileName;  // --profile
  std::string IamRole;      // --role, may be empty
  std::string ModName;      // --package
};

}  // namespace assessment
