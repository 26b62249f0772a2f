#include "core/release/version_bump.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/git/git.hpp"
#include "core/release/release_flow.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace version_bump_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using korvane::testing::write_text;

// --- The text rewriters ----------------------------------------------------------------

struct TextCase {
  const char* name;
  std::string in;
  std::optional<std::string> want;
};

TEST(VersionBumpText, JsonChangesOnlyTheTopLevelVersionValue) {
  const std::vector<TextCase> cases = {
      {"member order, spacing and the missing final line feed kept",
       "{\"zeta\": 1,\n    \"version\" :  \"1.2.3\",\n \"exports\": {\"import\": \"./a.mjs\", "
       "\"default\": \"./a.js\"}}",
       "{\"zeta\": 1,\n    \"version\" :  \"9.0.0\",\n \"exports\": {\"import\": \"./a.mjs\", "
       "\"default\": \"./a.js\"}}"},
      {"nested version members and strings holding braces stay",
       "{\"a\": {\"version\": \"1\"}, \"b\": [\"}\\\"{\", {\"version\": 2}], \"version\": 1}\r\n",
       "{\"a\": {\"version\": \"1\"}, \"b\": [\"}\\\"{\", {\"version\": 2}], \"version\": "
       "\"9.0.0\"}\r\n"},
      {"every occurrence of a repeated key, an escaped key too",
       "{\"version\": \"1\", \"\\u0076ersion\": \"2\"}\n",
       "{\"version\": \"9.0.0\", \"\\u0076ersion\": \"9.0.0\"}\n"},
      {"a byte order mark before the object", "\xEF\xBB\xBF{\"version\":\"1.0.0\"}",
       "\xEF\xBB\xBF{\"version\":\"9.0.0\"}"},
      {"no version member: added last, the order of the others kept",
       "{\"zeta\": 1, \"alpha\": {\"z\": true, \"a\": null}}",
       "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"z\": true,\n    \"a\": null\n  },\n"
       "  \"version\": \"9.0.0\"\n}\n"},
      {"not an object", "[{\"version\": \"1\"}]", std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = set_json_version(c.in, "9.0.0");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(VersionBumpText, CargoReplacesTheFirstPackageVersionLineOnly) {
  const std::vector<TextCase> cases = {
      {"a plain string keeps its indentation, quotes and comment",
       "# top\n[package]\nname = \"x\"\n  version = '1.2.3'  # keep in step\nedition = "
       "\"2021\"\n[dependencies]\nversion = \"0.1\"\n",
       "# top\n[package]\nname = \"x\"\n  version = '9.0.0'  # keep in step\nedition = "
       "\"2021\"\n[dependencies]\nversion = \"0.1\"\n"},
      {"an escaped string has no plain text to replace: the line is written anew",
       "[package]\n  version = \"1.2.\\u0033\" # x\n", "[package]\nversion = \"9.0.0\"\n"},
      {"a version inherited from the workspace becomes the release's",
       "[package]\nversion.workspace = true\n", "[package]\nversion = \"9.0.0\"\n"},
      {"CR LF line ends and the missing final line feed kept",
       "[package]\r\nversion = \"1\"\r\nname = \"x\"", "[package]\r\nversion = \"9.0.0\"\r\nname = \"x\""},
      {"other tables are not the package",
       "[workspace.package]\nversion = \"1\"\n[[bin]]\nversion = \"1\"\n[ package ] # main\n"
       "versioned = true\nversion = \"2\"\nversion = \"3\"\n",
       "[workspace.package]\nversion = \"1\"\n[[bin]]\nversion = \"1\"\n[ package ] # main\n"
       "versioned = true\nversion = \"9.0.0\"\nversion = \"3\"\n"},
      {"no version line", "[package]\nname = \"x\"\n[dependencies]\nversion = \"1\"\n",
       std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_cargo_version(c.in, "9.0.0"), c.want);
  }
}

struct SourceCase {
  const char* name;
  std::string source;
  std::string in;
  std::optional<std::string> want;
};

TEST(VersionBumpText, InPlaceSourcesChangeOnlyTheVersionTextDetectionReads) {
  const std::vector<SourceCase> cases = {
      {"VERSION: the v, CR LF and surrounding space stay", "VERSION", " v1.2.3\r\n",
       " v9.0.0\r\n"},
      {"version.txt without a final line feed", "version.txt", "1.2.3", "9.0.0"},
      {"pyproject [project]: single quotes and a comment stay", "pyproject.toml",
       "[build-system]\nrequires = []\n\n[project]\nname = \"x\"\nversion = '1.2.3'  # here\n",
       "[build-system]\nrequires = []\n\n[project]\nname = \"x\"\nversion = '9.0.0'  # here\n"},
      {"pyproject [tool.poetry], a spaced header, CR LF", "pyproject.toml",
       "[ tool . poetry ]\r\nversion=\"1.2.3\"\r\n"
       "[tool.poetry.dependencies]\r\nversion = \"1\"\r\n",
       "[ tool . poetry ]\r\nversion=\"9.0.0\"\r\n"
       "[tool.poetry.dependencies]\r\nversion = \"1\"\r\n"},
      {"pyproject: a dynamic [project] version leaves it to [tool.poetry]", "pyproject.toml",
       "[project]\ndynamic = [\"version\"]\n[tool.poetry]\nversion = \"1.2.3\"\n",
       "[project]\ndynamic = [\"version\"]\n[tool.poetry]\nversion = \"9.0.0\"\n"},
      {"pyproject: another table's version is not the project's", "pyproject.toml",
       "[tool.other]\nversion = \"1.2.3\"\n[project]\nversion = \"1.2.3\"\n",
       "[tool.other]\nversion = \"1.2.3\"\n[project]\nversion = \"9.0.0\"\n"},
      {"pyproject: a dotted key is read but not found", "pyproject.toml",
       "project.version = \"1.2.3\"\n", std::nullopt},
      {"pyproject: a look-alike inside a multi-line string refuses rather than changes it",
       "pyproject.toml",
       "[project]\ndescription = \"\"\"\n[project]\nversion = \"1.2.3\"\n\"\"\"\n"
       "version = \"1.2.3\"\n",
       std::nullopt},
      {"setup.cfg: quotes and CR LF stay, other sections are not read", "setup.cfg",
       "[options]\nversion = 7\n[metadata]\nname = x\r\nversion = \"1.2.3\"\r\n",
       "[options]\nversion = 7\n[metadata]\nname = x\r\nversion = \"9.0.0\"\r\n"},
      {"pubspec: the build number and comment stay", "pubspec.yaml",
       "name: x\n# the app\nversion: 1.2.3+45 # store build\n",
       "name: x\n# the app\nversion: 9.0.0+45 # store build\n"},
      {"pubspec: a nested version is not the top-level one; quotes stay", "pubspec.yaml",
       "dependencies:\n  version: 1.2.3\nversion: '1.2.3'\n",
       "dependencies:\n  version: 1.2.3\nversion: '9.0.0'\n"},
      {"pubspec: a flow mapping is read but not found", "pubspec.yaml",
       "{name: x, version: 1.2.3}\n", std::nullopt},
      {"pubspec: a tagged value is not only the version", "pubspec.yaml",
       "version: !!str 1.2.3\n", std::nullopt},
      {"no version at all", "VERSION", "\n", std::nullopt},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_source_version(c.source, c.in, "9.0.0"), c.want);
  }
}

TEST(VersionBumpText, NpmLockChangesOnlyTheRootPackagesVersion) {
  const std::vector<TextCase> cases = {
      {"lockfile 3: the top and packages[\"\"], not a dependency's, nor a nested \"\"",
       "{\n  \"name\": \"demo\",\n  \"version\": \"1.2.3\",\n  \"lockfileVersion\": 3,\n"
       "  \"packages\": {\n    \"\": {\n      \"name\": \"demo\",\n      \"version\": \"1.2.3\"\n"
       "    },\n    \"node_modules/x\": {\n      \"version\": \"1.2.3\",\n"
       "      \"dependencies\": {\"\": {\"version\": \"1.2.3\"}}\n    }\n  }\n}\n",
       "{\n  \"name\": \"demo\",\n  \"version\": \"9.0.0\",\n  \"lockfileVersion\": 3,\n"
       "  \"packages\": {\n    \"\": {\n      \"name\": \"demo\",\n      \"version\": \"9.0.0\"\n"
       "    },\n    \"node_modules/x\": {\n      \"version\": \"1.2.3\",\n"
       "      \"dependencies\": {\"\": {\"version\": \"1.2.3\"}}\n    }\n  }\n}\n"},
      {"lockfile 1, tabs, no final line feed",
       "{\n\t\"version\": \"1.2.3\",\n\t\"dependencies\": {\"x\": {\"version\": \"1.2.3\"}}\n}",
       "{\n\t\"version\": \"9.0.0\",\n\t\"dependencies\": {\"x\": {\"version\": \"1.2.3\"}}\n}"},
      {"no version recorded", "{\"name\": \"demo\", \"lockfileVersion\": 3}\n", std::nullopt},
      {"not JSON", "{\"version\": \"1.2.3\",", std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_npm_lock_version(c.in, "9.0.0"), c.want);
  }
}

TEST(VersionBumpText, CargoLockChangesOnlyTheWorkspacesPackages) {
  const std::string registry = "registry+https://github.com/rust-lang/crates.io-index";
  // `core` is ours at 1.2.3 and also a registry crate at 1.2.3 and 0.1.0: only our entry
  // and the references to it change.
  const auto lock = [&](const std::string& ours) {
    return "# This file is automatically @generated by Cargo.\nversion = 3\n\n"
           "[[package]]\nname = \"core\"\nversion = \"" + ours + "\"\n\n"
           "[[package]]\nname = \"core\"\nversion = \"1.2.3\"\nsource = \"" + registry + "\"\n\n"
           "[[package]]\nname = \"core\"\nversion = \"0.1.0\"\nsource = \"" + registry + "\"\n\n"
           "[[package]]\nname = \"demo\"\nversion = \"" + ours + "\"\ndependencies = [\n"
           " \"core " + ours + "\",\n \"core 1.2.3 (" + registry + ")\",\n \"tool\",\n]\n\n"
           "[[package]]\nname = \"tool\"\nversion = \"1.2.3\"\n";
  };
  EXPECT_EQ(set_cargo_lock_versions(lock("1.2.3"), {"core", "demo"}, "9.0.0"), lock("9.0.0"));
  // CR LF and the missing final line feed stay.
  EXPECT_EQ(set_cargo_lock_versions("[[package]]\r\nname = \"demo\"\r\nversion = \"1.2.3\"",
                                    {"demo"}, "9.0.0"),
            "[[package]]\r\nname = \"demo\"\r\nversion = \"9.0.0\"");
  EXPECT_EQ(set_cargo_lock_versions(lock("1.2.3"), {"other"}, "9.0.0"), std::nullopt);
  EXPECT_EQ(set_cargo_lock_versions("# lock\n", {"demo"}, "9.0.0"), std::nullopt);
}

// --- The bump on a real repository -----------------------------------------------------

const std::string kShellPath = std::string(kShellConfigDir) + "/" + std::string(kShellConfigName);
const std::string kRegistry = "registry+https://github.com/rust-lang/crates.io-index";

// The npm + Cargo + Composer project at version `v`; only version values differ between
// two versions of it.
std::map<std::string, std::string> project_files(const std::string& v) {
  return {
      {"package.json", "{\n  \"name\": \"demo\",\n  \"version\": \"" + v +
                           "\",\n  \"exports\": {\n    \"import\": \"./x.mjs\",\n"
                           "    \"default\": \"./x.js\"\n  }\n}\n"},
      {"package-lock.json", "{\n  \"name\": \"demo\",\n  \"version\": \"" + v +
                                "\",\n  \"lockfileVersion\": 3,\n  \"packages\": {\n"
                                "    \"\": {\"name\": \"demo\", \"version\": \"" + v + "\"}\n"
                                "  }\n}\n"},
      {"composer.json", "{\n    \"name\": \"demo/demo\",\n    \"version\": \"" + v +
                            "\",\n    \"require\": {\"php\": \">=8.1\"}\n}"},
      {"Cargo.toml", "[package]\nname = \"demo\"\nversion = \"" + v +
                         "\"\n\n[workspace]\nmembers = [\n  \"crates/core\",\n]\n\n"
                         "[dependencies]\nserde = { version = \"1\" }\n"},
      {"crates/core/Cargo.toml",
       "[package]\r\nname = \"core\"\r\nversion = \"" + v + "\"\r\n[dependencies]\r\nversion = \"0.1\"\r\n"},
      {"packages/web/package.json",
       "{\"zeta\": 1, \"version\": \"" + v + "\", \"alpha\": {\"z\": 1, \"a\": 2}}"},
      {"Cargo.lock", "version = 3\n\n[[package]]\nname = \"core\"\nversion = \"" + v +
                         "\"\n\n[[package]]\nname = \"demo\"\nversion = \"" + v +
                         "\"\ndependencies = [\n \"core\",\n \"serde\",\n]\n\n"
                         "[[package]]\nname = \"serde\"\nversion = \"1.2.3\"\nsource = \"" +
                         kRegistry + "\"\n"},
      {kShellPath, "{\n\t\"title\": \"Demo\",\n\t\"version\": \"" + v + "\"\n}\n"},
  };
}

TempRepo project_repo() {
  TempRepo repo;
  for (const auto& [rel, content] : project_files("1.2.3")) repo.write(rel, content);
  repo.commit("project");
  return repo;
}

std::string current_branch(TempRepo& repo) {
  return repo.git({"symbolic-ref", "--short", "HEAD"});
}

TEST(VersionBump, EveryVersionFileEndsWithTheNewVersionAndNothingElseChanges) {
  const std::vector<std::pair<std::string, std::string>> bumps = {
      {"patch", "1.2.4"}, {"minor", "1.3.0"}, {"major", "2.0.0"}};
  for (const auto& [type, version] : bumps) {
    SCOPED_TRACE(type);
    TempRepo repo = project_repo();
    const auto bumped = bump_version(repo.path(), type);
    ASSERT_TRUE(bumped) << bumped.error().message();
    EXPECT_EQ(bumped->previous_version, "1.2.3");
    EXPECT_EQ(bumped->new_version, version);
    EXPECT_EQ(bumped->release_branch, "release/" + version);
    EXPECT_EQ(current_branch(repo), "release/" + version);
    EXPECT_EQ(bumped->files_modified,
              (std::vector<std::string>{"package.json", "package-lock.json",
                                        "crates/core/Cargo.toml", "packages/web/package.json",
                                        "Cargo.toml", "composer.json", "Cargo.lock", kShellPath}));
    for (const auto& [rel, content] : project_files(version)) {
      EXPECT_EQ(repo.read(rel), content) << rel;
    }
  }
}

// npm writes the whole manifest again in a layout of its own: it adds a final line feed to a
// file without one, and drops the spaces and the final line feed of a one-line file.
TEST(VersionBump, TheRootPackageJsonKeepsEveryByteButTheVersion) {
  struct Layout {
    const char* name;
    std::string before;  // holds "1.2.3" once
  };
  const std::vector<Layout> layouts = {
      {"two spaces and a final line feed",
       "{\n  \"name\": \"demo\",\n  \"version\": \"1.2.3\",\n  \"private\": true\n}\n"},
      {"four spaces, members in no sorted order",
       "{\n    \"zeta\": 1,\n    \"version\": \"1.2.3\",\n    \"alpha\": {\n        \"b\": 1,\n"
       "        \"a\": 2\n    }\n}\n"},
      {"tabs", "{\n\t\"name\": \"demo\",\n\t\"version\": \"1.2.3\"\n}\n"},
      {"no final line feed", "{\n  \"name\": \"demo\",\n  \"version\": \"1.2.3\"\n}"},
      {"one line with spaces", "{ \"name\": \"demo\", \"version\": \"1.2.3\" }\n"},
      {"one line, nothing after it", "{\"name\":\"demo\",\"version\":\"1.2.3\"}"},
      {"CR LF", "{\r\n  \"name\": \"demo\",\r\n  \"version\": \"1.2.3\"\r\n}\r\n"},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    TempRepo repo;
    repo.write("package.json", l.before).commit("project");
    const auto bumped = bump_version(repo.path(), "patch");
    ASSERT_TRUE(bumped) << bumped.error().message();
    std::string want = l.before;
    want.replace(want.find("1.2.3"), 5, "1.2.4");
    EXPECT_EQ(repo.read("package.json"), want);
    EXPECT_EQ(bumped->files_modified, (std::vector<std::string>{"package.json"}));
  }
}

// The repository decides what its package tools run: npm's version scripts, and, through
// rust-toolchain.toml, which program rustup starts as cargo. A bump runs none of them.
TEST(VersionBump, NoProgramOfTheRepositoryRuns) {
  TempRepo repo;
  const fs::path marker = repo.path().parent_path() / "ran";
  const std::string touch = "touch " + marker.string() + "-";
  repo.write("package.json",
             "{\n  \"name\": \"demo\",\n  \"version\": \"1.2.3\",\n  \"scripts\": {\n"
             "    \"preversion\": \"" + touch + "preversion\",\n"
             "    \"version\": \"" + touch + "version\",\n"
             "    \"postversion\": \"" + touch + "postversion\"\n  }\n}\n");
  const fs::path toolchain = repo.path() / "tools" / "toolchain";
  repo.write("tools/toolchain/bin/cargo", "#!/bin/sh\n" + touch + "cargo\n");
  fs::permissions(toolchain / "bin" / "cargo", fs::perms::owner_all, fs::perm_options::replace);
  repo.write("rust-toolchain.toml", "[toolchain]\npath = \"" + toolchain.string() + "\"\n")
      .write("crates/core/Cargo.toml", "[package]\nname = \"core\"\nversion = \"1.2.3\"\n")
      .write("Cargo.lock", "version = 3\n\n[[package]]\nname = \"core\"\nversion = \"1.2.3\"\n")
      .commit("project");

  const auto bumped = bump_version(repo.path(), "patch");
  ASSERT_TRUE(bumped) << bumped.error().message();
  for (const char* program : {"preversion", "version", "postversion", "cargo"}) {
    EXPECT_FALSE(fs::exists(marker.string() + "-" + program)) << program << " ran";
  }
  EXPECT_EQ(bumped->files_modified,
            (std::vector<std::string>{"package.json", "crates/core/Cargo.toml", "Cargo.lock"}));
  EXPECT_NE(repo.read("package.json").find("\"version\": \"1.2.4\""), std::string::npos);
  EXPECT_EQ(repo.read("Cargo.lock"),
            "version = 3\n\n[[package]]\nname = \"core\"\nversion = \"1.2.4\"\n");
}

TEST(VersionBump, AnExistingReleaseBranchFailsWithNothingMovedOrTouched) {
  TempRepo repo = project_repo();
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.branch.develop", "develop"});
  repo.branch("develop").branch("release/1.2.4");
  const auto bumped = bump_version(repo.path(), "patch");
  ASSERT_FALSE(bumped);
  EXPECT_NE(bumped.error().message().find("already exists"), std::string::npos)
      << bumped.error().message();
  EXPECT_EQ(current_branch(repo), "main");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(VersionBump, WithGitFlowTheReleaseBranchStartsAtDevelop) {
  TempRepo repo;
  repo.commit("VERSION", "1.2.3\n");
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.branch.develop", "dev"});
  repo.git({"config", "gitflow.prefix.release", "rel-"});

  // No develop branch yet: refused before anything is made.
  const auto missing = bump_version(repo.path(), "patch");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), GitErrorKind::BranchNotFound);
  EXPECT_EQ(current_branch(repo), "main");

  repo.branch("dev").checkout("dev").commit("work.txt", "x").checkout("main");
  const auto bumped = bump_version(repo.path(), "patch");
  ASSERT_TRUE(bumped) << bumped.error().message();
  EXPECT_EQ(bumped->release_branch, "rel-1.2.4");
  EXPECT_EQ(current_branch(repo), "rel-1.2.4");
  EXPECT_EQ(repo.rev("HEAD"), repo.rev("dev"));
  EXPECT_EQ(bumped->files_modified, (std::vector<std::string>{"VERSION"}));
  EXPECT_EQ(repo.read("VERSION"), "1.2.4\n");
}

TEST(VersionBump, RefusesBadInputBeforeGitRuns) {
  TempRepo repo;
  repo.commit("VERSION", "1.2.3\n");
  // "digit" holds "git": the refusal is still the bump's own, not git's.
  for (const char* type : {"Patch", "", "pre", "digit"}) {
    const auto bumped = bump_version(repo.path(), type);
    ASSERT_FALSE(bumped);
    EXPECT_EQ(bumped.error().message(), std::string("Invalid bump type: ") + type);
    EXPECT_EQ(bumped.error().kind(), GitErrorKind::Other) << type;
  }
  repo.write("VERSION", "1.2.18446744073709551615\n");
  const auto overflow = bump_version(repo.path(), "patch");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(), "Unsupported semver version: 1.2.18446744073709551615");
  EXPECT_EQ(repo.git({"branch", "--list"}), "* main");
}

// A merge git has not concluded would be carried onto the release branch, its changes
// mixed with the release's.
TEST(VersionBump, AnOperationUnderWayIsRefusedWithNothingMade) {
  TempRepo repo;
  repo.commit("VERSION", "1.2.3\n");
  repo.branch("topic").checkout("topic").commit("topic.txt", "x").checkout("main");
  repo.commit("main.txt", "y");
  repo.git({"merge", "--no-ff", "--no-commit", "topic"});
  const std::string status = repo.git({"status", "--porcelain"});

  const auto bumped = bump_version(repo.path(), "patch");
  ASSERT_FALSE(bumped);
  EXPECT_EQ(bumped.error().kind(), GitErrorKind::InProgress);
  EXPECT_TRUE(bumped.error().message().starts_with("merge in progress"))
      << bumped.error().message();
  EXPECT_EQ(current_branch(repo), "main");
  EXPECT_EQ(repo.git({"branch", "--list", "release/*"}), "");
  EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "--quiet", "MERGE_HEAD"}).ok);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), status);
  EXPECT_EQ(repo.read("VERSION"), "1.2.3\n");
}

// A failure after the release branch was made leaves no half-made release: the branch is
// gone, the one the bump started on is checked out and every file holds its old bytes.
TEST(VersionBump, AFailureAfterTheBranchWasMadeEndsWhereTheBumpStarted) {
  struct FailCase {
    const char* name;
    std::function<void(TempRepo&)> arrange;  // the repository on main, committed
    std::string cause;                       // the message's first line starts so
    std::string rolled_back;                 // its second line
  };
  // A name so long that the temporary file written beside it for the swap cannot exist,
  // reached through a link inside the repository: readable, so the plan accepts it, and
  // written last among the root's manifests.
  const std::string long_name = "meta/" + std::string(240, 'x') + ".json";
  const std::vector<FailCase> cases = {
      {"a file that cannot be written, after others were",
       [&](TempRepo& repo) {
         repo.write("package.json",
                    "{\n    \"name\": \"demo\",\n    \"version\": \"1.2.3\"\n}")
             .write("package-lock.json", "{\"version\": \"1.2.3\", \"lockfileVersion\": 3}\n")
             .write("packages/web/package.json", "{\"version\": \"1.2.3\"}\n")
             .write(long_name, "{\"version\": \"1.2.3\"}\n");
         fs::create_symlink(long_name, repo.path() / "composer.json");
         repo.commit("project");
       },
       "Failed to write ",
       "The bump was rolled back: the branch release/1.2.4 was removed, main is checked out "
       "again, and the files it had changed are as they were."},
      {"git-flow: develop holds a manifest that leads out of the repository",
       [&](TempRepo& repo) {
         repo.write("VERSION", "1.2.3\n").commit("project");
         repo.git({"config", "gitflow.branch.master", "main"});
         repo.git({"config", "gitflow.branch.develop", "develop"});
         repo.branch("develop").checkout("develop");
         fs::create_directories(repo.path() / "packages" / "web");
         fs::create_symlink(repo.path().parent_path() / "outside.json",
                            repo.path() / "packages" / "web" / "package.json");
         write_text(repo.path().parent_path() / "outside.json", "{\"version\": \"1.2.3\"}\n");
         repo.commit("a package kept elsewhere").checkout("main");
       },
       "Failed to write ",
       "The bump was rolled back: the branch release/1.2.4 was removed, main is checked out "
       "again."},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    c.arrange(repo);
    const std::string head = repo.head();
    const std::string refs = repo.git({"for-each-ref", "--format=%(refname) %(objectname)"});
    std::map<std::string, std::string> bytes;
    for (const std::string& rel : std::vector<std::string>{"package.json", "package-lock.json",
                                                           "packages/web/package.json", "VERSION",
                                                           long_name}) {
      if (repo.exists(rel)) bytes[rel] = repo.read(rel);
    }

    const auto bumped = bump_version(repo.path(), "patch");
    ASSERT_FALSE(bumped);
    const std::string message = bumped.error().message();
    const std::size_t line = message.find('\n');
    EXPECT_TRUE(message.starts_with(c.cause)) << message;
    EXPECT_EQ(line == std::string::npos ? "" : message.substr(line + 1), c.rolled_back)
        << message;

    EXPECT_EQ(current_branch(repo), "main");
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}), refs);
    EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=all"}), "");
    for (const auto& [rel, content] : bytes) EXPECT_EQ(repo.read(rel), content) << rel;
  }
}

TEST(VersionBump, AManifestLinkedOutOfTheRepositoryIsNeverWritten) {
  struct LinkCase {
    const char* name;
    std::string link;  // the manifest that is a link
  };
  for (const LinkCase& c : {LinkCase{"a member's package.json", "packages/web/package.json"},
                            LinkCase{"the root package.json", "package.json"},
                            LinkCase{"the root package-lock.json", "package-lock.json"}}) {
    SCOPED_TRACE(c.name);
    TempRepo repo = project_repo();
    const fs::path outside = repo.path().parent_path() / "outside.json";
    const std::string original = repo.read(c.link);
    write_text(outside, original);
    fs::remove(repo.path() / c.link);
    fs::create_symlink(outside, repo.path() / c.link);

    const auto bumped = bump_version(repo.path(), "patch");
    ASSERT_FALSE(bumped);
    EXPECT_EQ(bumped.error().message(), "Failed to write " + (repo.path() / c.link).string() +
                                            ": it leads outside the repository");
    EXPECT_EQ(read_text(outside), original);
    // Refused before anything was made: no branch exists.
    EXPECT_EQ(current_branch(repo), "main");
    EXPECT_EQ(repo.git({"branch", "--list", "release/*"}), "");
  }
}

TEST(VersionBump, ALinkInsideTheRepositoryIsWrittenThroughAndStaysALink) {
  TempRepo repo;
  repo.write("VERSION", "1.2.3\n");
  repo.write("shared/composer.json", "{\"version\": \"1.2.3\"}\n");
  fs::create_symlink("shared/composer.json", repo.path() / "composer.json");
  repo.commit("project");
  const auto bumped = bump_version(repo.path(), "minor");
  ASSERT_TRUE(bumped) << bumped.error().message();
  EXPECT_TRUE(fs::is_symlink(repo.path() / "composer.json"));
  EXPECT_EQ(repo.read("shared/composer.json"), "{\"version\": \"1.3.0\"}\n");
}

TEST(VersionBump, ALockWithoutThePackagesIsLeftUnlistedAndTheBumpGoesOn) {
  TempRepo repo;
  repo.write("Cargo.toml", "[package]\nname = \"x\"\nversion = \"0.1.0\"\n")
      .write("Cargo.lock", "# lock\n")
      .write(kShellPath, "{ not json")
      .commit("project");
  const auto bumped = bump_version(repo.path(), "patch");
  ASSERT_TRUE(bumped) << bumped.error().message();
  EXPECT_EQ(bumped->files_modified, (std::vector<std::string>{"Cargo.toml"}));
  EXPECT_EQ(repo.read("Cargo.lock"), "# lock\n");
  EXPECT_EQ(repo.read(kShellPath), "{ not json");
}

}  // namespace version_bump_test
}  // namespace
}  // namespace korvane::release
