#pragma once

#include <string>

namespace engine {

// The conventional English name of a signal ("killed", "segmentation fault");
// numbers outside 1..31 are named "signal N".
std::string signalName(int signalNumber);

}  // namespace engine
