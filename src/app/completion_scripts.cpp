/*
 * Gathers the four embedded shell scripts into one value; their order must match the fields of
 * cli::ShellScripts.
 */
#include "app/completion_scripts.h"

#include "completion/bash_script.h"
#include "completion/fish_script.h"
#include "completion/powershell_script.h"
#include "completion/zsh_script.h"

namespace app {

cli::ShellScripts completionScripts() {
  return {bashScript, zshScript, fishScript, powershellScript};
}

}  // namespace app
