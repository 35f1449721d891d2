#include "assessment/workflows.h"

// Placeholder bodies until the assessment workflow lands.
void runContainer(const std::vector<std::string>&, RunCommandFlags) {}
void loadPackage(const std::vector<std::string>&) {}
void stopContainer(const std::vector<std::string>&) {}
