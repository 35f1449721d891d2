// `cmake --install` of the build tree: the layout under any prefix and under
// DESTDIR, both command names, completion files identical to what the tool
// prints, the manual page, and the uninstall that reverses it all.

#include "build_config.h"
#include "installed_tree.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace {

using namespace installed;

struct InstallPlace {
  const char* name;
  bool underDestdir;  // prefix /usr staged under DESTDIR, else a prefix of its own
};
void PrintTo(const InstallPlace& place, std::ostream* out) { *out << place.name; }

// Installs the build tree anew for every test into a scratch directory, so the uninstall test
// can't disturb the others. With a prefix of its own destdir stays empty, and root is then the
// prefix itself.
class InstallLayoutTest : public ::testing::TestWithParam<InstallPlace> {
 protected:
  void SetUp() override {
    if (GetParam().underDestdir) {
      destdir = dir / "stage";
      prefix = "/usr";
    } else {
      prefix = dir / "opt/quorvel";
    }
    RunOutcome install = installBuildTree(prefix, destdir);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    // Plain joining works because the prefix begins with a slash: a stage directory ending in
    // "/stage" and the prefix "/usr" give a root ending in "/stage/usr".
    root = destdir + prefix;
  }

  // Starts the program by its full path under root, so PATH serves only what the program itself
  // looks up, with the engine directory searched first.
  RunOutcome runInstalled(const std::string& name, const std::vector<std::string>& args) {
    RunOptions options;
    options.env["PATH"] = makeEngineDir(dir) + ":/usr/bin:/bin";
    std::vector<std::string> argv{root + "/bin/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options);
  }

  TempDir dir;
  std::string destdir;
  std::string prefix;
  std::string root;
};

TEST_P(InstallLayoutTest, PutsEveryFileInItsPlaceAndNothingElse) {
  expectExactLayout(root);
  if (GetParam().underDestdir) {
    // Everything lands below DESTDIR + prefix, nowhere else in the stage.
    std::set<std::string> top;
    for (const auto& item : std::filesystem::directory_iterator(destdir))
      top.insert(item.path().filename());
    // The prefix is /usr, so "usr" must be the only name at the top of the stage.
    EXPECT_EQ(top, std::set<std::string>{"usr"});
  }
}

TEST_P(InstallLayoutTest, BothCommandNamesRunTheInstalledProgram) {
  for (const char* name : {"quorvel-riderize", "quorvel-insights"}) {
    RunOutcome outcome = runInstalled(name, {"version"});
    EXPECT_EQ(outcome.exitCode, 0) << name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, std::string("Version: ") + buildVersion + "\n") << name;
  }
}

TEST_P(InstallLayoutTest, CompletionFilesAreWhatTheInstalledToolPrints) {
  struct ShellFile {
    const char* shell;
    const char* path;
  };
  for (const ShellFile& file :
       {ShellFile{"bash", "share/bash-completion/completions/quorvel-riderize"},
        ShellFile{"zsh", "share/zsh/site-functions/_quorvel-insights"},
        ShellFile{"fish", "share/fish/vendor_completions.d/quorvel-insights.fish"}}) {
    RunOutcome printed = runInstalled("quorvel-insights", {"completion", file.shell});
    ASSERT_EQ(printed.exitCode, 0) << file.shell << ": " << printed.err;
    // Without this check an empty file and an empty answer would pass as equal.
    EXPECT_FALSE(printed.out.empty()) << file.shell;
    EXPECT_EQ(readFile(root + "/" + file.path), printed.out) << file.shell;
  }
}

TEST_P(InstallLayoutTest, ManualPageRendersWithoutWarningsUnderBothNames) {
  for (const char* page : {"quorvel-riderize.1", "quorvel-insights.1"}) {
    std::string path = root + "/share/man/man1/" + page;
    RunOptions options;
    options.env["MANWIDTH"] = "80";
    options.env["MANPAGER"] = "cat";
    RunOutcome man = runProgram({"/usr/bin/man", "--warnings", "-l", path}, options);
    EXPECT_EQ(man.exitCode, 0) << page;
    EXPECT_EQ(man.err, "") << page;
    // At 80 columns a phrase may be broken over two lines and padded with spaces, so the text is
    // flattened before the searches below.
    std::string text = collapseWhitespace(man.out);
    EXPECT_NE(text.find("quorvel-riderize, quorvel-insights - run an AWS"), std::string::npos)
        << page;
    EXPECT_NE(text.find(std::string("Version: ") + buildVersion), std::string::npos) << page;
    EXPECT_NE(text.find(buildAssessmentImage), std::string::npos) << page;
    // A placeholder the configure step missed reads @NAME@; "user@host" is text.
    std::smatch placeholder;
    EXPECT_FALSE(std::regex_search(man.out, placeholder, std::regex("@[A-Z][A-Z_]*@")))
        << page << ": a build setting was not filled in: " << placeholder.str();
  }
  // -z drops the formatted page and -ww turns on all warnings, so whatever appears on standard
  // error is a complaint about the page's source.
  RunOutcome groff = runProgram(
      {"/usr/bin/groff", "-man", "-ww", "-z", root + "/share/man/man1/quorvel-riderize.1"});
  EXPECT_EQ(groff.exitCode, 0);
  EXPECT_EQ(groff.err, "");
}

TEST_P(InstallLayoutTest, UninstallRemovesEveryInstalledFileAndLeavesSharedDirectories) {
  // Only the stage directory is passed here, not the prefix; it must be the same one the install
  // was given.
  RunOutcome uninstall = uninstallBuildTree(destdir);
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.out << uninstall.err;
  for (const Entry& entry : layout) EXPECT_FALSE(fileExists(root + "/" + entry.path)) << entry.path;
  EXPECT_FALSE(fileExists(root + "/share/doc/quorvel-riderize"));
  // These directories were created by this very install, yet they must stay, since under a real
  // prefix other programs keep files there too.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/bin"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/share/man/man1"));
}

INSTANTIATE_TEST_SUITE_P(Places, InstallLayoutTest,
                         ::testing::Values(InstallPlace{"PrefixUsrUnderDestdir", true},
                                           InstallPlace{"PrefixOfItsOwn", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Long flags listed in a help page's flag sections ("  -h, --help ...",
// "      --debug ...").
std::set<std::string> flagsOfHelpPage(const std::string& page) {
  // For "  -h, --help   help for run" the indent goes first, then the four characters "-h, ", and
  // the text up to the next space is "--help". Indented lines that don't then start with "--",
  // such as command names, add nothing.
  std::set<std::string> flags;
  for (std::string line : split(page)) {
    if (line.rfind("  ", 0) != 0) continue;
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("-h, ", 0) == 0) line.erase(0, 4);
    if (line.rfind("--", 0) == 0) flags.insert(line.substr(0, line.find(' ')));
  }
  return flags;
}

// Names listed under "Available Commands:" in a help page.
std::vector<std::string> commandsOfHelpPage(const std::string& page) {
  std::vector<std::string> names;
  bool listing = false;
  for (const std::string& line : split(page)) {
    if (listing && line.rfind("  ", 0) != 0) break;
    // Skips the two-space indent and takes the word after it: in "  run   ..." the next space is
    // at index 5, so 5 - 2 = 3 characters give "run". A name that ends its line is taken to the
    // end.
    if (listing) names.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Set after the two checks above, so the heading itself is not taken as a name. The first line
    // without an indent, such as a blank one, ends the list.
    listing = listing || line == "Available Commands:";
  }
  return names;
}

// The manual page must keep up with the program: every command and flag that
// the help pages list is described in it.
TEST(ManualPage, DescribesEveryCommandAndFlagOfTheHelpPages) {
  TempDir dir;
  RunOptions options;
  options.env["PATH"] = makeEngineDir(dir) + ":/usr/bin:/bin";
  RunOptions manOptions;
  // A wide page keeps most entries from wrapping, which could split a flag that is searched for
  // below.
  manOptions.env["MANWIDTH"] = "300";
  manOptions.env["MANPAGER"] = "cat";
  RunOutcome man =
      runProgram({"/usr/bin/man", "-l", buildDir() + "/doc/quorvel-riderize.1"}, manOptions);
  ASSERT_EQ(man.exitCode, 0) << man.err;

  RunOutcome root = runTool({"--help"}, options);
  ASSERT_EQ(root.exitCode, 0) << root.err;
  std::vector<std::string> paths;
  for (const std::string& name : commandsOfHelpPage(root.out)) paths.push_back(name);
  RunOutcome completion = runTool({"completion", "--help"}, options);
  for (const std::string& shell : commandsOfHelpPage(completion.out))
    paths.push_back("completion " + shell);
  // Guards against help pages that yield no names, for which the loop below would check nothing
  // and still pass.
  ASSERT_GE(paths.size(), 4u) << root.out;

  // Each command has its own entry, a tag line under COMMANDS; the shells of
  // `completion` are named in that command's entry.
  size_t commandsStart = man.out.find("\nCOMMANDS\n");
  ASSERT_NE(commandsStart, std::string::npos);
  // Cuts out the section up to the OPTIONS heading, so that a command mentioned only elsewhere in
  // the page doesn't count. If no such heading follows, the rest of the page is taken.
  std::string commands = man.out.substr(commandsStart, man.out.find("\nOPTIONS\n") - commandsStart);
  std::set<std::string> flags = flagsOfHelpPage(root.out);
  for (const std::string& path : paths) {
    size_t space = path.find(' ');
    if (space == std::string::npos) {
      // Seven spaces are the indent man gives to a tag line. The space or newline required after
      // the name keeps "run" from matching a longer word such as "running".
      std::string tag = "\n       " + path;
      EXPECT_TRUE(commands.find(tag + " ") != std::string::npos ||
                  commands.find(tag + "\n") != std::string::npos)
          << "command " << path << " has no entry under COMMANDS";
    } else {
      // For "completion bash" the part after the space is "bash", which only has to be mentioned
      // somewhere in the section.
      EXPECT_NE(collapseWhitespace(commands).find(" " + path.substr(space + 1)), std::string::npos)
          << "command " << path << " is not named under COMMANDS";
    }
    // "completion bash" becomes the arguments completion, bash and --help, so the help page of
    // each subcommand adds its own flags to those of the root page.
    std::vector<std::string> args = split(path, ' ');
    args.push_back("--help");
    RunOutcome page = runTool(args, options);
    EXPECT_EQ(page.exitCode, 0) << path;
    for (const std::string& flag : flagsOfHelpPage(page.out)) flags.insert(flag);
  }
  for (const std::string& flag : flags)
    EXPECT_NE(man.out.find(flag), std::string::npos)
        << "flag " << flag << " is not in the manual page";
}

}  // namespace
