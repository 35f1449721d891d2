/*
 * Tests which AWS profile names are read from the two files below ~/.aws, and which home directory
 * counts. A table gives each text to both parsers, because the two files name their sections
 * differently. Further tests check the merged list with real files in a temporary home, and that
 * the HOME variable has no influence.
 */
#include "app/aws_profiles.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace {

using Names = std::vector<std::string>;

struct FileCase {
  const char* label;
  std::string text;
  Names config;       // names read as a config file
  Names credentials;  // names read as a credentials file
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.label; }

class ProfileFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ProfileFileTest, ReadsTheSectionNames) {
  EXPECT_EQ(app::profileNamesFromConfig(GetParam().text), GetParam().config);
  EXPECT_EQ(app::profileNamesFromCredentials(GetParam().text), GetParam().credentials);
}

// A config file yields "default" and the sections that start with "profile", without that word; a
// credentials file yields each closed, non-empty header as it stands. So [profile dev] gives "dev"
// in one and "profile dev" in the other. Outer blanks are dropped, inner ones kept, and a repeated
// name counts once.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileFileTest,
    ::testing::Values(
        FileCase{"empty", "", {}, {}},
        FileCase{"typical",
                 "[default]\nregion = eu-west-1\n\n[profile dev]\nrole_arn = x\n[profile prod]\n",
                 {"default", "dev", "prod"},
                 {"default", "profile dev", "profile prod"}},
        FileCase{"credentials style",
                 "[default]\naws_access_key_id = A\n[ci]\n[build-bot]\n",
                 {"default"},
                 {"default", "ci", "build-bot"}},
        FileCase{"other sections of a config",
                 "[sso-session corp]\n[services s3]\n[profile a]\n[plain]\n",
                 {"a"},
                 {"sso-session corp", "services s3", "profile a", "plain"}},
        FileCase{"blanks around names and brackets",
                 "  [ default ]  \n[profile   spaced ]\r\n",
                 {"default", "spaced"},
                 {"default", "profile   spaced"}},
        FileCase{"repeated sections",
                 "[default]\n[default]\n[profile a]\n[profile a]\n",
                 {"default", "a"},
                 {"default", "profile a"}},
        FileCase{"comments, keys and broken headers",
                 "# [profile no]\n; [x]\nkey = [y]\n[unclosed\n[]\n",
                 {},
                 {}},
        FileCase{"no line break at the end", "[profile last]", {"last"}, {"profile last"}}),
    byLabel);

// Names keep their order in the file and are not sorted. "default" and "dev" come from the config
// already, so the credentials add just "ci".
TEST(AwsProfileNames, ConfigFirstThenCredentialsWithoutRepeats) {
  TempDir home;
  makeDirectory(home / ".aws");
  writeFile(home / ".aws/config", "[profile dev]\n[default]\n");
  writeFile(home / ".aws/credentials", "[default]\n[ci]\n[dev]\n");
  EXPECT_EQ(app::awsProfileNames(home.path()), (Names{"dev", "default", "ci"}));
}

// Each file may be missing by itself: credentials without a config still give their names.
TEST(AwsProfileNames, MissingFilesOrHomeGiveNoNames) {
  TempDir home;
  EXPECT_EQ(app::awsProfileNames(home.path()), Names{});
  makeDirectory(home / ".aws");
  writeFile(home / ".aws/credentials", "[only]\n");
  EXPECT_EQ(app::awsProfileNames(home.path()), Names{"only"});
  EXPECT_EQ(app::awsProfileNames(""), Names{});
}

// The environment is shared by all tests of the process, so HOME is put back in the destructor,
// which runs even when an ASSERT ends the test early.
class HomeVariable : public ::testing::Test {
 protected:
  HomeVariable() {
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  ~HomeVariable() override {
    if (saved_)
      ::setenv("HOME", saved_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  // Empty when HOME was unset, which differs from HOME being set to an empty string.
  std::optional<std::string> saved_;
};

// The home of the user database, whatever HOME says: the one run mounts.
TEST_F(HomeVariable, IsNotConsulted) {
  passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied because pw_dir may point into static storage that a later getpwuid call overwrites.
  const std::string databaseHome = entry->pw_dir;
  for (const char* home : {"/some/where", ""}) {
    ::setenv("HOME", home, 1);
    EXPECT_EQ(app::userHomeDirectory(), databaseHome) << "HOME=" << home;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(app::userHomeDirectory(), databaseHome);
}

}  // namespace
