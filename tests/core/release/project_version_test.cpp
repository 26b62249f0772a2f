#include "core/release/project_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace project_version_test {

using korvane::testing::TempRepo;

TEST(ProjectVersion, SemverIsThreeUnsignedNumbers) {
  for (const char* good : {"0.0.0", "1.2.3", "01.02.03", "+1.2.3", "1.+2.3",
                           "18446744073709551615.0.0"}) {
    EXPECT_TRUE(is_valid_semver(good)) << good;
  }
  for (const char* bad : {"", "1.2", "1.2.3.4", "1.2.", ".1.2", "1..3", "v1.2.3", "1.2.3-rc1",
                          "1.2.3+45", "-1.2.3", "+.1.2", "1.2. 3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(is_valid_semver(bad)) << bad;
  }
}

TEST(ProjectVersion, NextVersionsArePlainDecimalAndNeverWrapAround) {
  const auto next = next_versions(*semver_parts("01.02.03"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->patch, "1.2.4");
  EXPECT_EQ(next->minor, "1.3.0");
  EXPECT_EQ(next->major, "2.0.0");
  EXPECT_FALSE(next_versions(*semver_parts("1.2.18446744073709551615")));
  EXPECT_FALSE(semver_parts("1.2"));
}

struct SourceCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> tags;
  DetectedVersion want;
};

TEST(ProjectVersion, TheFirstSourceWithAValidVersionWins) {
  const std::vector<SourceCase> cases = {
      {"no source at all", {}, {}, {"0.0.0", "none"}},
      {"a pre-release package.json passes on to Cargo.toml",
       {{"package.json", R"({"version": "1.0.0-beta.1"})"},
        {"Cargo.toml", "[package]\nname = \"x\"\nversion = \"0.9.0\"\n"}},
       {},
       {"0.9.0", "Cargo.toml"}},
      {"two valid sources: package.json first, no comparison",
       {{"package.json", R"({"version": "2.0.0"})"},
        {"Cargo.toml", "[package]\nversion = \"3.0.0\"\n"}},
       {},
       {"2.0.0", "package.json"}},
      {"invalid JSON and a numeric version pass on",
       {{"package.json", R"({"version": "2.0.0",})"},
        {"composer.json", R"({"version": 2})"},
        {"VERSION", "4.0.0\n"}},
       {},
       {"4.0.0", "VERSION"}},
      {"an inherited Cargo version passes on to composer.json",
       {{"Cargo.toml", "[package]\nname = \"x\"\nversion.workspace = true\n"},
        {"composer.json", R"({"name": "a/b", "version": "1.1.0"})"}},
       {},
       {"1.1.0", "composer.json"}},
      {"the workspace's package table is not the package",
       {{"Cargo.toml", "[workspace.package]\nversion = \"5.0.0\"\n"}, {"version.txt", "v6.0.0"}},
       {},
       {"6.0.0", "version.txt"}},
      {"Cargo version with a trailing comment",
       {{"Cargo.toml", "[package]\nversion = \"0.3.1\" # bumped by the release\n"}},
       {},
       {"0.3.1", "Cargo.toml"}},
      {"pyproject [project], double quotes",
       {{"pyproject.toml", "[build-system]\nrequires = []\n[project]\nversion = \"2.1.0\"\n"}},
       {},
       {"2.1.0", "pyproject.toml"}},
      {"pyproject [tool.poetry], single quotes",
       {{"pyproject.toml", "[tool.poetry]\nname = 'x'\nversion = '2.1.1'\n"}},
       {},
       {"2.1.1", "pyproject.toml"}},
      {"setup.cfg written with a colon passes on",
       {{"setup.cfg", "[metadata]\nversion: 1.0.0\n"}, {"pubspec.yaml", "version: 1.2.3+45\n"}},
       {},
       {"1.2.3", "pubspec.yaml"}},
      {"setup.cfg [metadata]",
       {{"setup.cfg", "[options]\nversion = 9.9.9\n[metadata]\nname = x\nversion = '1.5.0'\n"}},
       {},
       {"1.5.0", "setup.cfg"}},
      {"an indented pubspec version belongs to a nested mapping",
       {{"pubspec.yaml", "name: app\nenvironment:\n  version: 1.0.0\n"}, {"VERSION", "+1.2.3"}},
       {},
       {"+1.2.3", "VERSION"}},
      {"a two-line VERSION file is invalid",
       {{"VERSION", "1.0.0\n2.0.0\n"}, {"version.txt", " v3.4.5 \n"}},
       {},
       {"3.4.5", "version.txt"}},
      {"pre-release tags are skipped", {}, {"v1.9.0", "v2.0.0-rc1", "v1.10.0-beta"}, {"1.9.0", "git-tag"}},
      {"tags sort by version, not by name", {}, {"v1.9.0", "v1.10.0", "vnext"}, {"1.10.0", "git-tag"}},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    for (const auto& [rel, content] : c.files) repo.write(rel, content);
    if (!c.tags.empty()) {
      repo.commit("README.md", "x");
      for (const std::string& tag : c.tags) repo.tag(tag);
    }
    EXPECT_EQ(detect_current_version(repo.path()), c.want);
  }
}

TEST(ProjectVersion, APathThatIsNoRepositoryPreviewsFromZero) {
  TempRepo repo;
  const auto preview = release_preview(repo.path() / "missing");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->current, (DetectedVersion{"0.0.0", "none"}));
  EXPECT_EQ(preview->next.major, "1.0.0");
  EXPECT_EQ(preview->next.minor, "0.1.0");
  EXPECT_EQ(preview->next.patch, "0.0.1");
}

TEST(ProjectVersion, APatchNumberAtTheLimitIsRefusedNotWrapped) {
  TempRepo repo;
  repo.write("VERSION", "1.2.18446744073709551615\n");
  const auto preview = release_preview(repo.path());
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message, "Unsupported semver version: 1.2.18446744073709551615");
}

TEST(ProjectVersion, ManifestTestsSeeTheVersionMember) {
  TempRepo repo;
  repo.write("a/package.json", R"({"name": "a", "version": "not checked"})")
      .write("b/package.json", R"({"name": "b", "nested": {"version": "1.0.0"}})")
      .write("a/composer.json", R"([{"version": "1.0.0"}])")
      .write("inherit/Cargo.toml", "[package]\nversion = { workspace = true }\n")
      .write("none/Cargo.toml", "[package]\nname = \"x\"\n[dependencies]\nversion = \"1\"\n");
  EXPECT_TRUE(pkg_has_version(repo.path() / "a"));
  EXPECT_EQ(read_json_version(repo.path() / "a/package.json"), "not checked");
  EXPECT_FALSE(pkg_has_version(repo.path() / "b"));
  EXPECT_FALSE(composer_has_version(repo.path() / "a"));
  EXPECT_TRUE(cargo_toml_has_version(repo.path() / "inherit/Cargo.toml"));
  EXPECT_EQ(read_cargo_toml_version(repo.path() / "inherit/Cargo.toml"), std::nullopt);
  EXPECT_FALSE(cargo_toml_has_version(repo.path() / "none/Cargo.toml"));
}

}  // namespace project_version_test
}  // namespace
}  // namespace korvane::release
