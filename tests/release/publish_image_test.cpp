// scripts/publish-image: the release's two image archives under one
// multi-architecture tag, and the one image reference that the release
// binaries pull and publish-image pushes to.
//   - what it would push (--dry-run): the release binaries' own reference by
//     default, REGISTRY/NAMESPACE/quorvel-insights:latest with an argument,
//     and :V beside either;
//   - a real push to the local registry (127.0.0.1:5000, scripts/prepare-engines):
//     podman pulls each platform's own image from the one tag, and the
//     engine of each answers, arm64's under qemu.

#include "installed_tree.h"
#include "release_artifacts.h"
#include "stand_in_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace {

using release::Arch;

RunOutcome publishImage(const std::vector<std::string>& args) {
  std::vector<std::string> argv{sourceDir() + "/scripts/publish-image"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.timeoutSeconds = 900;
  return runProgram(argv, options);
}

// The image that a binary starts: the word after the entrypoint in the
// start command it gives a stand-in engine during a whole run.
std::string imageStartedBy(const std::string& binary, std::string* why) {
  standin::StandInEngine engine;
  RunOutcome run =
      runProgram({binary, "run", "--profile", "dev", "--package", "aws-top-10"}, engine.options());
  for (const standin::EngineCall& call : engine.calls()) {
    auto entrypoint = std::find(call.begin(), call.end(), "--entrypoint");
    if (!call.empty() && call[0] == "run" && call.end() - entrypoint > 2) return *(entrypoint + 2);
  }
  *why = "no start command with an image among the engine calls of " + binary + ":\n" + run.out +
         run.err;
  return "";
}

// The reference is one setting, QR_ASSESSMENT_IMAGE: the shipped binaries of
// both architectures start that image, and publish-image pushes to exactly
// that text.
TEST(ImageReference, ReleaseBinariesStartTheTagThatPublishImagePushes) {
  RunOutcome dryRun = publishImage({"--dry-run"});
  ASSERT_EQ(dryRun.exitCode, 0) << dryRun.out << dryRun.err;
  std::vector<std::string> pushed = installed::split(dryRun.out);
  ASSERT_EQ(pushed.size(), 2u) << dryRun.out;
  for (const Arch& arch : {release::amd64, release::arm64}) {
    TempDir dir;
    std::string tarOutput;
    std::string folder = release::unpackTarball(arch, dir.path(), &tarOutput);
    ASSERT_FALSE(folder.empty()) << tarOutput;
    std::string why;
    EXPECT_EQ(imageStartedBy(folder + "/bin/quorvel-riderize", &why), pushed[0])
        << "the " << arch.name << " release binary starts another image than publish-image pushes "
        << why;
  }
  std::string repository = pushed[0].substr(0, pushed[0].rfind(':'));
  EXPECT_EQ(pushed[1], repository + ":" + release::version());
}

struct TargetCase {
  const char* label;
  const char* argument;
  const char* repository;  // empty: refused
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.label; }

class PublishTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PublishTarget, PushesLatestAndTheVersionOrRefuses) {
  RunOutcome dryRun = publishImage({"--dry-run", GetParam().argument});
  std::string repository = GetParam().repository;
  if (repository.empty()) {
    EXPECT_NE(dryRun.exitCode, 0) << dryRun.out;
    EXPECT_NE(dryRun.err.find("is not REGISTRY/NAMESPACE"), std::string::npos) << dryRun.err;
    EXPECT_EQ(dryRun.out, "");
    return;
  }
  ASSERT_EQ(dryRun.exitCode, 0) << dryRun.out << dryRun.err;
  EXPECT_EQ(dryRun.out, repository + ":latest\n" + repository + ":" + release::version() + "\n")
      << dryRun.err;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PublishTarget,
    ::testing::Values(TargetCase{"RegistryWithPort", "127.0.0.1:5000/publish-test",
                                 "127.0.0.1:5000/publish-test/quorvel-insights"},
                      TargetCase{"NestedNamespace", "registry.example.com/team/images",
                                 "registry.example.com/team/images/quorvel-insights"},
                      TargetCase{"TrailingSlash", "registry.example.com/team/",
                                 "registry.example.com/team/quorvel-insights"},
                      TargetCase{"NoNamespace", "registry.example.com", ""},
                      TargetCase{"EmptyNamespace", "registry.example.com/", ""},
                      TargetCase{"NamespaceWithTag", "registry.example.com/team:1.0", ""},
                      TargetCase{"NamespaceWithDigest", "registry.example.com/team@sha256:00", ""}),
    byLabel);

// One real publication to the local registry; the cases below pull from it.
class PublishedImage : public ::testing::Test {
 protected:
  static inline const std::string target = "127.0.0.1:5000/publish-test";
  static inline const std::string repository = target + "/quorvel-insights";

  static void SetUpTestSuite() { published = new RunOutcome(publishImage({target})); }
  static void TearDownTestSuite() {
    delete published;
    published = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(published->exitCode, 0) << "scripts/publish-image " << target << " failed:\n"
                                      << published->out << published->err;
  }

  static inline RunOutcome* published = nullptr;
};

// What the registry itself serves under each tag: one index of two images.
TEST_F(PublishedImage, BothTagsAreOneListOfTheTwoPlatforms) {
  for (const std::string& tag : {std::string("latest"), release::version()}) {
    RunOutcome list =
        runProgram({"/usr/bin/curl", "--silent", "--show-error", "--fail", "--header",
                    "Accept: application/vnd.oci.image.index.v1+json, "
                    "application/vnd.docker.distribution.manifest.list.v2+json",
                    "http://127.0.0.1:5000/v2/publish-test/quorvel-insights/manifests/" + tag});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(R"("mediaType":"application/vnd.oci.image.index.v1+json")"),
              std::string::npos)
        << tag << ":\n"
        << list.out;
    std::multiset<std::string> platforms;
    std::regex platform(R"re("architecture":\s*"([^"]+)",\s*"os":\s*"([^"]+)")re");
    for (std::sregex_iterator it(list.out.begin(), list.out.end(), platform), end; it != end; ++it)
      platforms.insert((*it)[2].str() + "/" + (*it)[1].str());
    EXPECT_EQ(platforms, (std::multiset<std::string>{"linux/amd64", "linux/arm64"})) << tag << ":\n"
                                                                                     << list.out;
  }
}

struct PlatformCase {
  const char* label;
  Arch arch;
  const char* machine;  // what uname -m says inside
};
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.label; }

class PublishedPlatform : public PublishedImage,
                          public ::testing::WithParamInterface<PlatformCase> {};

// Each platform pulls the very image of its archive in dist/, and its engine
// runs: for arm64, under qemu through binfmt (scripts/enable-arm64-emulation).
TEST_P(PublishedPlatform, PullsItsOwnImageWhoseEngineAnswers) {
  const Arch& arch = GetParam().arch;
  const std::string platform = "linux/" + arch.name;
  RunOptions slow;
  slow.timeoutSeconds = 600;
  RunOutcome pull = runProgram(
      {"/usr/bin/podman", "pull", "--quiet", "--platform", platform, repository + ":latest"}, slow);
  ASSERT_EQ(pull.exitCode, 0) << pull.err;
  std::string id = pull.out.substr(0, pull.out.find('\n'));

  RunOutcome inspect = runProgram(
      {"/usr/bin/podman", "image", "inspect", "--format", "{{.Os}}/{{.Architecture}}", id});
  EXPECT_EQ(inspect.out, platform + "\n") << inspect.err;
  RunOutcome digest =
      release::ociArchive("config-digest", release::distPath(release::imageArchiveName(arch)));
  ASSERT_EQ(digest.exitCode, 0) << digest.err;
  EXPECT_EQ("sha256:" + id + "\n", digest.out)
      << "the pulled " << platform << " image is not the one in dist/";

  RunOutcome engine =
      runProgram({"/usr/bin/podman", "run", "--rm", "--network", "none", "--platform", platform,
                  "--entrypoint", "/bin/sh", id, "-c", "uname -m && quorvel-assess --version"},
                 slow);
  EXPECT_EQ(engine.exitCode, 0) << engine.out << engine.err;
  EXPECT_TRUE(std::regex_match(
      engine.out, std::regex(std::string(GetParam().machine) + "\nquorvel-assess \\S+\n")))
      << engine.out << engine.err;
  // The pull named the image after the test's repository; the image itself
  // is the release's and stays.
  runProgram({"/usr/bin/podman", "untag", id, repository + ":latest"});
}

INSTANTIATE_TEST_SUITE_P(Platforms, PublishedPlatform,
                         ::testing::Values(PlatformCase{"Amd64", release::amd64, "x86_64"},
                                           PlatformCase{"Arm64", release::arm64, "aarch64"}),
                         byLabel);

}  // namespace
