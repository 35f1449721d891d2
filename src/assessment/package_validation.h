#pragma once

#include <array>
#include <string>
#include <string_view>

namespace assessment {

// The assessment packages the image carries, in the order the user is told.
inline constexpr std::array<std::string_view, 3> allowedPackages = {"vez-orirar", "aws-top-10",
                                                                    "aws-well-architected"};

// Returns when `packageValue` is one of the allowed assessment packages
// ("vez-orirar", "aws-top-10", "aws-well-architected"), compared byte for
// byte; otherwise writes the invalid-option status line and ends the process
// with exit status 1. The name reaches the container's shell, so nothing else
// may pass.
void ValidatePackageValue(const std::string& packageValue);

}  // namespace assessment
