#pragma once

#include <string>

namespace assessment {

// The current directory as the user named it: PWD when it is absolute and
// names the same directory as "." (so a path through a symbolic link is kept),
// else the system's answer; empty when neither is to be had.
std::string currentDirectory();

}  // namespace assessment
