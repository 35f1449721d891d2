#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The building blocks of a command line: commands with flags, sub-commands
// and argument rules. Nothing here knows what the program does; the program
// describes its tree with these records and hands it to `execute`.

struct Command;

// A word the shell may offer, with an optional description.
struct Candidate {
  std::string value;
  std::string description;
};

// Candidates for a flag's value (the filter by the typed prefix happens later).
using ValueCompleter = std::vector<Candidate> (*)();
// Candidates for the next positional word, given the positional words so far.
using ArgsCompleter = std::vector<Candidate> (*)(const std::vector<std::string>& argsSoFar);

enum class FlagKind { Boolean, Text };

struct Flag {
  std::string_view name;  // long name, without the leading "--"
  char shorthand = 0;     // one-letter form, 0 when there is none
  FlagKind kind = FlagKind::Boolean;
  std::string usage;    // help text
  bool global = false;  // accepted by every command below the one that defines it
  bool required = false;
  bool changed = false;  // given on the command line at least once
  bool boolValue = false;
  std::string textValue;
  // Where the parser also stores the value, if the program wants it kept.
  bool* boundBool = nullptr;
  std::string* boundText = nullptr;
  ValueCompleter completeValue = nullptr;
};

// How many positional words a command accepts.
struct ArgRule {
  enum class Kind { Any, Exactly, AtLeast, NoneAsUnknownCommand } kind = Kind::Any;
  int bound = 0;
};

// The commands the command-line unit brings along itself.
enum class Builtin { None, Help, CompletionScript, CompletionRequest };

using Handler = std::function<void(Command&, const std::vector<std::string>&)>;

struct Command {
  std::string_view use;        // name, then an optional hint of the arguments
  std::string_view shortText;  // one line, shown in listings
  std::string longText;        // optional, shown at the top of the help page
  ArgRule args;
  Handler handler;
  std::vector<Flag> flags;         // own flags, global ones included
  std::vector<Command*> children;  // in the order they were added
  Command* parent = nullptr;
  bool hidden = false;
  bool noFlagsHint = false;         // never show " [flags]" after the use line
  bool disableFlagParsing = false;  // every word is a positional word
  std::string_view alias;           // a second name, matched like the name
  std::string_view calledAs;        // the name the lookup matched
  Builtin builtin = Builtin::None;
  std::string_view builtinText;  // the text a CompletionScript command writes
  ArgsCompleter completeArgs = nullptr;
  // Commands made at run time by the unit itself (the built-in ones).
  std::vector<std::unique_ptr<Command>> owned;
};

void addCommand(Command& parent, Command& child);
// Adds a command that `parent` keeps alive; returns it.
Command& addOwnedCommand(Command& parent, std::unique_ptr<Command> child);

Flag& addBoolFlag(Command& command, std::string_view name, std::string usage,
                  bool* bound = nullptr);
Flag& addTextFlag(Command& command, std::string_view name, std::string usage,
                  std::string* bound = nullptr);
// Marks an existing own flag required; false when the command has no such flag.
bool markFlagRequired(Command& command, std::string_view name);

// The use line up to its first blank.
std::string_view commandName(const Command& command);
// The root's name, or the parent's path, a blank and the name.
std::string commandPath(const Command& command);
const Command& rootOf(const Command& command);

bool hasHandler(const Command& command);
// Not hidden, and either runnable or the parent of a listed command.
bool isListed(const Command& command);
bool hasListedChildren(const Command& command);
// The sub-command with this name or second name.
Command* findChild(const Command& command, std::string_view word);

// Flags the command knows now: its own, then the global flags of its ancestors.
const Flag* findKnownFlag(const Command& command, std::string_view name);
const Flag* findKnownShorthand(const Command& command, char letter);
Flag* findKnownFlag(Command& command, std::string_view name);
Flag* findKnownShorthand(Command& command, char letter);
// Global flags of the ancestors that the command does not define itself.
std::vector<const Flag*> inheritedFlags(const Command& command);

// Gives the command its help flag ("-h", "--help") unless it has one.
void addHelpFlag(Command& command);
bool helpRequested(const Command& command);

}  // namespace cli
