/*
 * Pages are put together from smaller pieces: shared flag lines go into a usage block, and a page
 * is a description, a blank line and a usage block. Commands with the same layout get their usage
 * from a helper function that fills in the name. The constants are built at program start in the
 * order they stand here, so one that uses another must come after it. Being inline, they can be
 * included by several test files and still have one definition.
 */
#pragma once

// The help pages of the tool, written out line by line as users see them.
// Tests compare the built binary's output with these byte for byte, so any
// drift in wording, order, alignment or blank lines shows up.

#include <string>

namespace expected {

// Six leading blanks fill the width of "  -h, ", so --debug lines up under --help. The line brings
// its own line break, and with it every text that ends in globalFlags.
inline const std::string debugLine = "      --debug   Enable debug mode\n";
inline const std::string globalFlags = "Global Flags:\n" + debugLine;

// Names are padded to twelve columns, the ten letters of "completion" plus two blanks, so a longer
// command name would shift the whole listing. Adjacent literals are joined without a break: the
// package entry is one output line, and the blank that ends its first half belongs to it.
inline const std::string rootListing =
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  help        Help about any command\n"
    "  package     Load a package ,Allowed values are: vez-orirar, aws-top-10, "
    "aws-well-architected\n"
    "  run         Run a container with AWS profile, IAM role and Assessment Package\n"
    "  stop        Stop and delete quorvel-insights\n"
    "  version     version info\n";

// flagLines must be whole lines, the last one ended too: the break added after them is then the
// blank line before the closing hint.
inline std::string rootUsageWithFlags(const std::string& flagLines) {
  return "Usage:\n"
         "  quorvel-insights [command]\n"
         "\n" +
         rootListing +
         "\n"
         "Flags:\n" +
         flagLines +
         "\n"
         "Use \"quorvel-insights [command] --help\" for more information about a command.\n";
}

// --help gets four blanks here instead of three, because --debug is one letter longer and both
// descriptions must start in the same column.
inline const std::string rootUsage =
    rootUsageWithFlags(debugLine + "  -h, --help    help for quorvel-insights\n");

// The root's usage before it has its help flag (after an unknown help topic).
inline const std::string rootUsageWithoutHelpFlag = rootUsageWithFlags(debugLine);

inline const std::string rootPage = "Tool for Quorvel insights Assessments\n\n" + rootUsage;

// The widest entries, such as "--package string", have 16 characters and three blanks after them,
// so --help needs 13 blanks. A longer flag means padding all four lines anew.
inline const std::string runUsage =
    "Usage:\n"
    "  quorvel-insights run [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help             help for run\n"
    "      --package string   Assessment Package to use\n"
    "      --profile string   AWS local profile name\n"
    "      --role string      IAM role to use\n"
    "\n" +
    globalFlags;

inline const std::string runPage =
    "Run a container with AWS profile, IAM role and Assessment Package\n\n" + runUsage;

// stop, package, version and help: their use line, the help flag alone
// under "Flags:" (three blanks of alignment) and the inherited --debug.
inline std::string helpFlagOnlyUsage(const std::string& useLine, const std::string& name) {
  return "Usage:\n"
         "  quorvel-insights " +
         useLine +
         " [flags]\n"
         "\n"
         "Flags:\n"
         "  -h, --help   help for " +
         name +
         "\n"
         "\n" +
         globalFlags;
}

inline const std::string stopUsage = helpFlagOnlyUsage("stop", "stop");
inline const std::string stopPage = "Stop and delete quorvel-insights\n\n" + stopUsage;

// Use line and name differ here: the first gives "quorvel-insights package [package_name]
// [flags]", the second "help for package".
inline const std::string packageUsage = helpFlagOnlyUsage("package [package_name]", "package");
// The same sentence stands in rootListing, so a change to the allowed values has to be made in
// both.
inline const std::string packagePage =
    "Load a package ,Allowed values are: vez-orirar, aws-top-10, aws-well-architected\n\n" +
    packageUsage;

inline const std::string versionUsage = helpFlagOnlyUsage("version", "version");
inline const std::string versionPage = "version info\n\n" + versionUsage;

inline const std::string helpUsage = helpFlagOnlyUsage("help [command]", "help");
inline const std::string helpPage =
    "Help provides help for any command in the application.\n"
    "Simply type quorvel-insights help [path to command] for full details.\n"
    "\n" +
    helpUsage;

// This command has sub-commands, so its use line ends in [command] and a hint follows the global
// flags. globalFlags ends its last line but adds no blank one, hence the extra break before the
// hint.
inline const std::string completionPage =
    "Generate the autocompletion script for quorvel-insights for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n"
    "Usage:\n"
    "  quorvel-insights completion [command]\n"
    "\n"
    "Available Commands:\n"
    "  bash        Generate the autocompletion script for bash\n"
    "  fish        Generate the autocompletion script for fish\n"
    "  powershell  Generate the autocompletion script for powershell\n"
    "  zsh         Generate the autocompletion script for zsh\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n"
    "\n" +
    globalFlags +
    "\n"
    "Use \"quorvel-insights completion [command] --help\" for more information about a command.\n";

// The four shell commands differ only in their name and in the " [flags]"
// suffix, which `bash` alone lacks.
inline std::string shellUsage(const std::string& shell, bool flagsSuffix) {
  // The choice needs its parentheses because + binds tighter than ?:. With "zsh" and true the use
  // line is "quorvel-insights completion zsh [flags]"; with "bash" and false it stops after
  // "bash". --no-descriptions has 17 characters and three blanks, so --help is followed by 14.
  return "Usage:\n"
         "  quorvel-insights completion " +
         shell + (flagsSuffix ? " [flags]" : "") +
         "\n"
         "\n"
         "Flags:\n"
         "  -h, --help              help for " +
         shell +
         "\n"
         "      --no-descriptions   disable completion descriptions\n"
         "\n" +
         globalFlags;
}

inline const std::string bashUsage = shellUsage("bash", false);
inline const std::string zshUsage = shellUsage("zsh", true);
inline const std::string fishUsage = shellUsage("fish", true);
inline const std::string powershellUsage = shellUsage("powershell", true);

// The commands to copy start with a real tab, not with blanks, and $(brew --prefix) is printed as
// it stands.
inline const std::string bashPage =
    "Generate the autocompletion script for the bash shell.\n"
    "\n"
    "This script depends on the 'bash-completion' package.\n"
    "If it is not installed already, you can install it via your OS's package manager.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tsource <(quorvel-insights completion bash)\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "#### Linux:\n"
    "\n"
    "\tquorvel-insights completion bash > /etc/bash_completion.d/quorvel-insights\n"
    "\n"
    "#### macOS:\n"
    "\n"
    "\tquorvel-insights completion bash > $(brew --prefix)/etc/bash_completion.d/quorvel-insights\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" +
    bashUsage;

// The macOS command is split over two literals but printed as one line, so the blank after "brew"
// must stay. The escaped quotes are part of the output.
inline const std::string zshPage =
    "Generate the autocompletion script for the zsh shell.\n"
    "\n"
    "If shell completion is not already enabled in your environment you will need\n"
    "to enable it.  You can execute the following once:\n"
    "\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tsource <(quorvel-insights completion zsh)\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "#### Linux:\n"
    "\n"
    "\tquorvel-insights completion zsh > \"${fpath[1]}/_quorvel-insights\"\n"
    "\n"
    "#### macOS:\n"
    "\n"
    "\tquorvel-insights completion zsh > $(brew "
    "--prefix)/share/zsh/site-functions/_quorvel-insights\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" +
    zshUsage;

inline const std::string fishPage =
    "Generate the autocompletion script for the fish shell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tquorvel-insights completion fish | source\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "\tquorvel-insights completion fish > ~/.config/fish/completions/quorvel-insights.fish\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" +
    fishUsage;

// Unlike the pages of the other three shells, this one has no closing line about starting a new
// shell.
inline const std::string powershellPage =
    "Generate the autocompletion script for powershell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tquorvel-insights completion powershell | Out-String | Invoke-Expression\n"
    "\n"
    "To load completions for every new session, add the output of the above command\n"
    "to your powershell profile.\n"
    "\n" +
    powershellUsage;

}  // namespace expected
