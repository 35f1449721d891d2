#pragma once

#include "cli/builtin_commands.h"

// The four completion scripts, embedded from src/cli/completion/ at build time.
ShellScripts completionScripts();
