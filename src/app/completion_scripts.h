#pragma once

#include "cli/builtin_commands.h"

namespace app {

// The four completion scripts, embedded from src/app/completion/ at build time.
cli::ShellScripts completionScripts();

}  // namespace app
