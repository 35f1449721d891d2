// The assessment run and report export, as both run and package reach it:
// the service restart with its one retry, the check run and the copy, a report
// that could not be exported, and the directory the report line names.
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace standin;

struct Command {
  const char* name;
  std::vector<std::string> args;
  size_t callsBeforeRestart;  // removal, start and probe of run
};
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

// With no container in the scenario the listing finds nothing and no rm follows, so the 3 calls to
// skip are listing, start and probe.
const Command runCommand{"Run", {"run", "--profile", "dev", "--package", "aws-top-10"}, 3};
const Command packageCommand{"Package", {"package", "aws-top-10"}, 0};

// A run that stopped early gives an empty list, which fails the comparison instead of moving an
// iterator past the end.
std::vector<EngineCall> callsFromRestart(const StandInEngine& engine, const Command& command) {
  std::vector<EngineCall> calls = engine.calls();
  if (calls.size() < command.callsBeforeRestart) return {};
  return {calls.begin() + static_cast<std::ptrdiff_t>(command.callsBeforeRestart), calls.end()};
}

std::vector<std::string> timelineFromRunningAssessment(const RunOutcome& outcome) {
  std::vector<std::string> lines = timeline(outcome.err);
  auto from = std::find(lines.begin(), lines.end(), "Running Assessment");
  return {from, lines.end()};
}

class ReportExport : public ::testing::TestWithParam<Command> {};

TEST_P(ReportExport, RestartThatFailsOnceIsRetriedWithoutAWord) {
  StandInEngine engine(Calls::MarkedOnStderr);
  // The nth call takes the nth answer: the first restart exits with 1, the second with 0. The
  // doubled backslash keeps each answer on one line of the scenario file; the script's printf
  // expands it.
  engine.answer("restart", {{1, "service busy\\n"}, {0, "Service started\\n"}});
  RunOutcome outcome = runTool(GetParam().args, engine.options());

  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(callsFromRestart(engine, GetParam()),
            (std::vector<EngineCall>{restart("aws-top-10"), restart("aws-top-10"),
                                     check("aws-top-10"), copy("aws-top-10")}));
  // The comparison is exact, so a status line about the retry between the two restart marks would
  // fail here.
  EXPECT_EQ(timelineFromRunningAssessment(outcome),
            (std::vector<std::string>{"Running Assessment", "[engine restart]", "[engine restart]",
                                      "[engine check]", "[engine cp]",
                                      "Report Exported:  " + engine.workDir() + "/aws-top-10.csv",
                                      dashboardLine}));
}

TEST_P(ReportExport, RestartThatFailsTwiceEndsWithTheChecklist) {
  StandInEngine engine(Calls::MarkedOnStderr);
  // The last answer repeats, so this single one fails the second restart too.
  engine.answer("restart", {{1, "no such directory\\n"}});
  RunOutcome outcome = runTool(GetParam().args, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(callsFromRestart(engine, GetParam()),
            (std::vector<EngineCall>{restart("aws-top-10"), restart("aws-top-10"), logsRequest}));
  EXPECT_EQ(timelineFromRunningAssessment(outcome),
            (std::vector<std::string>{"Running Assessment", "[engine restart]", "[engine restart]",
                                      "[engine logs]", checklistHeading,
                                      "Unable to run quorvel insights"}));
  // The steps go to standard output, the heading to standard error. Removing spinner frames lets
  // run match the same text as package.
  EXPECT_EQ(withoutFrames(outcome.out), checklistSteps);
  EXPECT_FALSE(fileExists(engine.workDir() + "/aws-top-10.csv"));
}

// A report that was not exported is never announced as exported; the
// dashboard is up all the same, and the command ends with status 1.
TEST_P(ReportExport, FailedCheckRunCopiesNothingAndAnnouncesNoReport) {
  StandInEngine engine(Calls::MarkedOnStderr);
  // The shell command ends in exit 0, which hides the status of the check itself; a nonzero status
  // here stands for the exec failing, and the report line repeats its number.
  engine.answer("check", {{126, "OCI runtime exec failed\\n"}});
  RunOutcome outcome = runTool(GetParam().args, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(callsFromRestart(engine, GetParam()),
            (std::vector<EngineCall>{restart("aws-top-10"), check("aws-top-10")}));
  EXPECT_EQ(timelineFromRunningAssessment(outcome),
            (std::vector<std::string>{"Running Assessment", "[engine restart]", "[engine check]",
                                      "Report not exported: check run failed: exit status 126",
                                      dashboardLine}));
  EXPECT_EQ(withoutFrames(outcome.out), "");
  EXPECT_FALSE(fileExists(engine.workDir() + "/aws-top-10.csv"));
}

TEST_P(ReportExport, FailedCopyLeavesTheOldReportAndAnnouncesNoReport) {
  StandInEngine engine(Calls::MarkedOnStderr);
  engine.answer("cp", {{1, "Error: No such container:path\\n"}});
  writeFile(engine.workDir() + "/aws-top-10.csv", "last week's report\n");
  RunOutcome outcome = runTool(GetParam().args, engine.options());

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(
      callsFromRestart(engine, GetParam()),
      (std::vector<EngineCall>{restart("aws-top-10"), check("aws-top-10"), copy("aws-top-10")}));
  EXPECT_EQ(timelineFromRunningAssessment(outcome),
            (std::vector<std::string>{
                "Running Assessment", "[engine restart]", "[engine check]", "[engine cp]",
                "Report not exported: copy failed: exit status 1", dashboardLine}));
  EXPECT_EQ(readFile(engine.workDir() + "/aws-top-10.csv"), "last week's report\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, ReportExport, ::testing::Values(runCommand, packageCommand),
                         [](const ::testing::TestParamInfo<Command>& info) {
                           return std::string(info.param.name);
                         });

struct DirectoryCase {
  const char* name;
  bool startThroughLink;
  std::optional<std::string> pwd;  // "LINK", "REAL", "OTHER" stand for the test's directories
  std::string shown;               // which of them the report line names
};
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class ReportDirectory : public ::testing::TestWithParam<DirectoryCase> {};

// The report line names the directory as the user reached it when PWD still
// names it; otherwise the system's resolved path.
TEST_P(ReportDirectory, NamesTheDirectoryTheUserStartedIn) {
  StandInEngine engine(Calls::MarkedOnStderr);
  // The temporary directory may itself lie behind a link, so the path is resolved before it is
  // compared with what the tool prints.
  std::string real = std::filesystem::canonical(engine.workDir());
  std::string link = engine.dir() / "shortcut";
  // This directory exists but is not the working one, so a test for mere existence of PWD would
  // not be enough.
  std::string other = engine.dir() / "scenario";
  std::filesystem::create_directory_symlink(real, link);
  auto resolve = [&](const std::string& name) {
    return name == "LINK" ? link : name == "REAL" ? real : name == "OTHER" ? other : name;
  };
  RunOptions options = engine.options();
  options.cwd = GetParam().startThroughLink ? link : real;
  // Both branches have to be optionals, as a string and nullopt have no common type; nullopt is
  // the case without PWD.
  options.env["PWD"] =
      GetParam().pwd ? std::optional<std::string>(resolve(*GetParam().pwd)) : std::nullopt;
  RunOutcome outcome = runTool({"package", "aws-top-10"}, options);

  EXPECT_EQ(outcome.exitCode, 0);
  std::vector<std::string> lines = timeline(outcome.err);
  // The report line is read as the last but one, before the dashboard line, so the test has to
  // stop here if there are fewer than two.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "Report Exported:  " + resolve(GetParam().shown) + "/aws-top-10.csv");
  EXPECT_TRUE(fileExists(real + "/aws-top-10.csv"));
}

// LINK is shown as given because it leads to the working directory; OTHER, the relative work, no
// PWD and a missing path all give REAL. The last case starts through the link with PWD already
// resolved, and the link's name does not come back.
INSTANTIATE_TEST_SUITE_P(
    Pwd, ReportDirectory,
    ::testing::Values(DirectoryCase{"ThroughASymbolicLink", true, "LINK", "LINK"},
                      DirectoryCase{"PwdNamingAnotherDirectory", true, "OTHER", "REAL"},
                      DirectoryCase{"PwdRelative", false, "work", "REAL"},
                      DirectoryCase{"PwdUnset", true, std::nullopt, "REAL"},
                      DirectoryCase{"PwdNamingNothing", false, "/no/such/directory", "REAL"},
                      DirectoryCase{"PwdTheResolvedPath", true, "REAL", "REAL"}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
