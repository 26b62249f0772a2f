#include "core/release/version_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/release/release_flow.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace version_files_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

const std::string kShell = std::string(kShellConfigName);
const std::string kShellPath = std::string(kShellConfigDir) + "/" + kShell;
const std::string kType(kShellConfigType);

VersionFile listed(std::string file, std::string type, std::optional<std::string> version) {
  return {std::move(file), std::move(type), true, std::move(version)};
}
VersionFile bare(std::string file, std::string type) {
  return {std::move(file), std::move(type), false, std::nullopt};
}

struct FilesCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<VersionFile> want;
};

TEST(VersionFiles, ListsEveryVersionFileOfEveryPackageDirectory) {
  const std::vector<FilesCase> cases = {
      {"an empty folder", {}, {}},
      {"a plain npm project",
       {{"package-lock.json", "{}"}, {"package.json", R"({"version": "1.4.0"})"}},
       {listed("package.json", "npm", "1.4.0"), bare("package-lock.json", "lock")}},
      {"a manifest without a string version is left out, its lock file is not",
       {{"package.json", R"({"version": 14})"}, {"yarn.lock", ""}, {"Cargo.lock", ""}},
       {bare("yarn.lock", "lock"), bare("Cargo.lock", "lock")}},
      {"a monorepo: pnpm members, a folder without package.json, an inherited crate version",
       {{"pnpm-workspace.yaml", "packages:\n  - packages/*\n"},
        {"pnpm-lock.yaml", ""},
        {"package.json", R"({"name": "root", "version": "2.0.0"})"},
        {"packages/a/package.json", R"({"version": "2.0.0"})"},
        {"packages/b/package.json", R"({"name": "b"})"},
        {"packages/docs/composer.json", R"({"version": "0.1.0"})"},
        {"crates/core/Cargo.toml", "[package]\nversion.workspace = true\n"},
        {"crates/core/" + kShell, R"({"version": 3})"}},
       {listed("package.json", "npm", "2.0.0"), listed("packages/a/package.json", "npm", "2.0.0"),
        listed("packages/docs/composer.json", "composer", "0.1.0"),
        listed("crates/core/Cargo.toml", "cargo", std::nullopt),
        listed("crates/core/" + kShell, kType, std::nullopt), bare("pnpm-lock.yaml", "lock")}},
      {"the root's other sources, only those holding a valid version, follow its manifests",
       {{"Cargo.toml", "[package]\nversion = \"1.0.0\"\n"},
        {"pyproject.toml", "[project]\nversion = \"1.0.0\"\n"},
        {"setup.cfg", "[metadata]\nversion = attr: demo.__version__\n"},
        {"pubspec.yaml", "version: 1.0.0+3\n"},
        {"VERSION", "v1.0.0\n"},
        {"version.txt", "1.0\n"},
        {"packages/a/package.json", R"({"version": "1.0.0"})"},
        {"packages/a/VERSION", "1.0.0\n"}},
       {listed("Cargo.toml", "cargo", "1.0.0"), listed("pyproject.toml", "python", "1.0.0"),
        listed("pubspec.yaml", "dart", "1.0.0"), listed("VERSION", "text", "1.0.0"),
        listed("packages/a/package.json", "npm", "1.0.0")}},
      {"the shell configuration only at its fixed place comes last, without a version",
       {{kShellPath, R"({"version": "1.0.0"})"}, {"Cargo.lock", ""}},
       {bare("Cargo.lock", "lock"), bare(kShellPath, kType)}},
      {"the shell configuration reached through the scan is listed once, with its version",
       {{"Cargo.toml", "[workspace]\nmembers = [\"" + std::string(kShellConfigDir) + "\"]\n"},
        {kShellPath, R"({"version": "1.0.0"})"}},
       {listed(kShellPath, kType, "1.0.0")}},
  };
  for (const FilesCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    for (const auto& [rel, content] : c.files) repo.write(rel, content);
    EXPECT_EQ(detect_version_files(repo.path()), c.want);
  }
}

TEST(VersionFiles, AManifestReachedThroughALinkOutOfTheRepositoryIsNotListed) {
  TempRepo repo;
  const fs::path outside = repo.path().parent_path() / "outside";
  korvane::testing::write_text(outside / "package.json", R"({"version": "9.9.9"})");
  fs::create_directories(repo.path() / "packages");
  fs::create_directory_symlink(outside, repo.path() / "packages/evil");
  repo.write("packages/good/package.json", R"({"version": "1.0.0"})");
  EXPECT_EQ(detect_version_files(repo.path()),
            (std::vector<VersionFile>{listed("packages/good/package.json", "npm", "1.0.0")}));
}

}  // namespace version_files_test
}  // namespace
}  // namespace korvane::release
