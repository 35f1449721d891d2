// The current directory that receives the report, as root (docker) and as
// the test account (rootless podman): one the user cannot write to, and one
// that already holds a report of the same name beside other files.

#include "real_engine.h"

#include <sys/stat.h>
#include <filesystem>
#include <sstream>

namespace {

using ReportDirectory = RealEngineTest;

// Every entry under `dir` but `except`, with what a change would touch: type,
// mode, owner, size, modification time and content or link target.
std::string directorySnapshot(const std::string& dir, const std::string& except) {
  std::ostringstream text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path = entry.path().string();
    if (path == except) continue;
    struct stat info {};
    ::lstat(path.c_str(), &info);
    text << path.substr(dir.size()) << " mode " << std::oct << info.st_mode << std::dec << " owner "
         << info.st_uid << ":" << info.st_gid << " size " << info.st_size << " mtime "
         << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
    if (S_ISLNK(info.st_mode)) text << " -> " << std::filesystem::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) text << " content \"" << readFile(path) << "\"";
    text << "\n";
  }
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST_P(ReportDirectory, ThatIsNotWritableEndsWithTheCopyFailureAndAnnouncesNoReport) {
  makeWorkDirUnwritable();

  RunOutcome run = tool({"run", "--profile", profile(), "--package", "aws-top-10"});

  EXPECT_EQ(run.exitCode, 1) << describe(run);
  std::vector<std::string> lines = linesOf(statusMessages(run.err));
  ASSERT_EQ(lines.size(), 5u) << describe(run);
  EXPECT_EQ(lines[2], "Running Assessment") << describe(run);
  // The engine's exit status follows: 1 from docker, 125 from podman.
  EXPECT_EQ(lines[3].rfind("Report not exported: copy failed: exit status ", 0), 0u)
      << describe(run);
  // The dashboard is up all the same.
  EXPECT_EQ(lines[4], "Report Dashboard:  http://0.0.0.0:9194") << describe(run);
  EXPECT_EQ(run.err.find("Report Exported"), std::string::npos) << describe(run);
  EXPECT_TRUE(std::filesystem::is_empty(workDir())) << describe(run);
  EXPECT_TRUE(httpGet(9194, "/").answered) << describe(run);
}

TEST_P(ReportDirectory, ReplacesAnExistingReportOfTheSameNameAndChangesNothingElse) {
  writeFile(reportPath("aws-top-10"), "last week's report\n", 0640);
  writeFile(reportPath("aws-well-architected"), "another package's report\n");
  writeFile(workDir() + "/notes.txt", "to do\n", 0600);
  makeDirectory(workDir() + "/archive");
  writeFile(workDir() + "/archive/aws-top-10.csv", "an older report\n");
  std::filesystem::create_symlink("aws-top-10.csv", workDir() + "/latest.csv");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(workDir()))
    ASSERT_EQ(::lchown(entry.path().c_str(), toolUid(), toolGid()), 0);
  std::string before = directorySnapshot(workDir(), reportPath("aws-top-10"));

  RunOutcome run = tool({"run", "--profile", profile(), "--package", "aws-top-10"});

  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(statusMessages(run.err), runLines("aws-top-10")) << describe(run);
  expectReport("aws-top-10", expectedReport("aws-top-10", profile(), ""), run);
  EXPECT_EQ(directorySnapshot(workDir(), reportPath("aws-top-10")), before) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(RootAndTestAccount, ReportDirectory,
                         ::testing::Values(EngineCase{"docker", false}, EngineCase{"podman", true}),
                         engineCaseName);

}  // namespace
