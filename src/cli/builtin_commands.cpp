/*
 * Adds the help, completion and completion-request commands to a root command that the caller has
 * already set up. addBuiltinCommands decides which of them are needed; the helpers build each
 * Command, fill in its texts and give it to its parent through addOwnedCommand. The `builtin` kind
 * tells these commands apart, and a shell's script travels with its command as `builtinText`.
 * withoutDescriptions works on a script's text alone and touches no command.
 */
#include "cli/builtin_commands.h"

#include "cli/command.h"
#include "cli/lookup.h"

#include <algorithm>
#include <memory>

namespace cli {

namespace {

// Copies the text piece by piece with rootName in place of each "%[1]s"; `from` marks the start of
// what is not yet copied. For the name "app", "%[1]s completion fish" becomes "app completion
// fish". Inserted names are not searched again, so even a name holding the placeholder cannot
// cause an endless loop.
std::string replaceRootName(std::string_view text, std::string_view rootName) {
  static constexpr std::string_view placeholder = "%[1]s";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(placeholder, from)) != std::string_view::npos;
       from = at + placeholder.size()) {
    out.append(text, from, at - from);
    out += rootName;
  }
  // Copies what follows the last placeholder, or the whole text when there was none.
  out.append(text, from);
  return out;
}

constexpr std::string_view completionLongText =
    "Generate the autocompletion script for %[1]s for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

constexpr std::string_view bashLongText =
    "Generate the autocompletion script for the bash shell.\n\n"
    "This script depends on the 'bash-completion' package.\n"
    "If it is not installed already, you can install it via your OS's package manager.\n\n"
    "To load completions in your current shell session:\n\n"
    "\tsource <(%[1]s completion bash)\n\n"
    "To load completions for every new session, execute once:\n\n"
    "#### Linux:\n\n"
    "\t%[1]s completion bash > /etc/bash_completion.d/%[1]s\n\n"
    "#### macOS:\n\n"
    "\t%[1]s completion bash > $(brew --prefix)/etc/bash_completion.d/%[1]s\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

// `${fpath[1]}` below has no percent sign before its bracket, so replaceRootName leaves it for the
// shell to expand.
constexpr std::string_view zshLongText =
    "Generate the autocompletion script for the zsh shell.\n\n"
    "If shell completion is not already enabled in your environment you will need\n"
    "to enable it.  You can execute the following once:\n\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
    "To load completions in your current shell session:\n\n"
    "\tsource <(%[1]s completion zsh)\n\n"
    "To load completions for every new session, execute once:\n\n"
    "#### Linux:\n\n"
    "\t%[1]s completion zsh > \"${fpath[1]}/_%[1]s\"\n\n"
    "#### macOS:\n\n"
    "\t%[1]s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%[1]s\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view fishLongText =
    "Generate the autocompletion script for the fish shell.\n\n"
    "To load completions in your current shell session:\n\n"
    "\t%[1]s completion fish | source\n\n"
    "To load completions for every new session, execute once:\n\n"
    "\t%[1]s completion fish > ~/.config/fish/completions/%[1]s.fish\n\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view powershellLongText =
    "Generate the autocompletion script for powershell.\n\n"
    "To load completions in your current shell session:\n\n"
    "\t%[1]s completion powershell | Out-String | Invoke-Expression\n\n"
    "To load completions for every new session, add the output of the above command\n"
    "to your powershell profile.\n";

// The views refer to string literals, which live as long as the process. longText still holds its
// placeholders until addShellCommand replaces them.
struct ShellCommandText {
  std::string_view use;
  std::string_view shortText;
  std::string_view longText;
};

void addShellCommand(Command& completion, const ShellCommandText& text, std::string_view script,
                     std::string_view rootName) {
  auto shell = std::make_unique<Command>();
  shell->use = text.use;
  shell->shortText = text.shortText;
  shell->longText = replaceRootName(text.longText, rootName);
  // A shell command takes no words of its own, so "completion bash extra" is answered with an
  // unknown-command message naming "extra".
  shell->args.kind = ArgRule::Kind::NoneAsUnknownCommand;
  shell->builtin = Builtin::CompletionScript;
  shell->builtinText = script;
  addBoolFlag(*shell, "no-descriptions", "disable completion descriptions");
  // The move gives the command away and leaves `shell` null, so everything, the flag included, has
  // to be set before this call.
  addOwnedCommand(completion, std::move(shell));
}

void addHelpCommand(Command& root, std::string_view rootName) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortText = "Help about any command";
  help->longText = "Help provides help for any command in the application.\nSimply type ";
  help->longText += rootName;
  help->longText += " help [path to command] for full details.";
  help->builtin = Builtin::Help;
  addOwnedCommand(root, std::move(help));
}

void addCompletionCommand(Command& root, std::string_view rootName, const ShellScripts& scripts) {
  auto owned = std::make_unique<Command>();
  owned->use = "completion";
  owned->shortText = "Generate the autocompletion script for the specified shell";
  owned->longText = replaceRootName(completionLongText, rootName);
  // `owned` is null after the move; the returned reference is what the shell commands below are
  // attached to.
  Command& completion = addOwnedCommand(root, std::move(owned));
  addShellCommand(completion, {"bash", "Generate the autocompletion script for bash", bashLongText},
                  scripts.bash, rootName);
  // This relies on the bash command being the last child, so it must stay between the bash and zsh
  // calls; one call later it would mark zsh instead.
  completion.children.back()->noFlagsHint = true;
  addShellCommand(completion, {"zsh", "Generate the autocompletion script for zsh", zshLongText},
                  scripts.zsh, rootName);
  addShellCommand(completion, {"fish", "Generate the autocompletion script for fish", fishLongText},
                  scripts.fish, rootName);
  addShellCommand(
      completion,
      {"powershell", "Generate the autocompletion script for powershell", powershellLongText},
      scripts.powershell, rootName);
}

void addCompletionRequestCommand(Command& root) {
  auto request = std::make_unique<Command>();
  request->use = "__complete [command-line]";
  request->shortText = "Request shell completion choices for the specified command-line";
  request->alias = completionRequestNoDescName;
  request->hidden = true;
  // The words after this command are the command line being completed, so flags among them are not
  // this command's own to parse.
  request->disableFlagParsing = true;
  request->builtin = Builtin::CompletionRequest;
  addOwnedCommand(root, std::move(request));
}

// Looks only at the root's direct children, which is where the help and request commands are
// added.
bool hasBuiltin(const Command& root, Builtin kind) {
  return std::ranges::any_of(root.children,
                             [kind](const Command* child) { return child->builtin == kind; });
}

}  // namespace

void addBuiltinCommands(Command& root, const std::vector<std::string>& words,
                        const ShellScripts& scripts) {
  std::string_view rootName = commandName(root);
  // Each command is added only when the root lacks it, so a repeated call makes no duplicates.
  // Help is recognised by its kind, but completion by its name, because addCompletionCommand sets
  // a kind only on the shell commands below it.
  if (!hasBuiltin(root, Builtin::Help)) addHelpCommand(root, rootName);
  if (findChild(root, "completion") == nullptr) addCompletionCommand(root, rootName, scripts);
  if (hasBuiltin(root, Builtin::CompletionRequest)) return;
  // The request command exists only in a process whose command line selects it.
  std::optional<size_t> at = findCommandWord(root, words);
  // `at` is tested first because it may be empty, and reading words[*at] would then be invalid.
  // Either spelling of the request name adds the same command, which carries the second one as its
  // alias.
  if (at && (words[*at] == completionRequestName || words[*at] == completionRequestNoDescName))
    addCompletionRequestCommand(root);
}

std::string withoutDescriptions(std::string_view script) {
  std::string switched(script);
  // Only the first occurrence of the name is extended, and a script without it comes back
  // unchanged. Apply this once to a script: the extended name still begins with the original, so a
  // second pass would insert "NoDesc" again.
  size_t at = switched.find(completionRequestName);
  if (at != std::string::npos) switched.insert(at + completionRequestName.size(), "NoDesc");
  return switched;
}

}  // namespace cli
