/*
 * Ends the process through logFatal unless the package name equals an entry of allowedPackages,
 * whose names the message repeats by hand and in order.
 */
#include "assessment/package_validation.h"

#include "console/status_log.h"

#include <algorithm>

namespace assessment {

void ValidatePackageValue(const std::string& packageValue) {
  if (std::find(allowedPackages.begin(), allowedPackages.end(), packageValue) !=
      allowedPackages.end())
    return;
  console::logFatal("Invalid option provided: " + packageValue +
                    ". Allowed values are: vez-orirar, aws-top-10, aws-well-architected");
}

}  // namespace assessment
