/*
 * Bundles the embedded scripts; their order must match the members of ShellScripts.
 */
#include "cli/completion_scripts.h"

#include "completion/bash_script.h"
#include "completion/fish_script.h"
#include "completion/powershell_script.h"
#include "completion/zsh_script.h"

ShellScripts completionScripts() { return {bashScript, zshScript, fishScript, powershellScript}; }
