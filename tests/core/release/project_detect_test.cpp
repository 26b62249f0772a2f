/*
 * Each table row is written out as files in a fresh temporary repository, and the
 * `ProjectBuildConfig` that `detect_project` returns for it is compared with the one in the row.
 * One test covers what the project's own files yield, the next how a `.korvanerc` replaces the
 * build and test commands. The remaining tests call `is_project_command` and `shell_word`
 * directly, with no repository. Together they pin down the exact command strings, their order and
 * their quoting.
 */
#include "core/release/project_detect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace project_detect_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// With both scripts present, a missing build or test command in a result can't be put down to the
// input. The script bodies never show up in the expected commands, which only name the script to
// run.
constexpr const char* kBuildAndTest = R"({"scripts": {"test": "t", "build": "b"}})";

// `files` maps a path relative to the repository to its content; a path ending in "/" stands for a
// directory.
struct Case {
  const char* what;
  Files files;
  ProjectBuildConfig want;
};

// The repository is created here, so no row sees files left by another. `outside_dir` must outlive
// the call, as its path may be written into a file that detection reads.
void check(const Case& c, const TempRepo& outside_dir) {
  SCOPED_TRACE(c.what);
  TempRepo repo;
  for (const auto& [rel, content] : c.files) {
    std::string text = content;
    // A workspace entry naming a directory outside this repository.
    const std::string marker = "{outside}";
    // Replaces the first marker only, so a file's text can name the outside directory once.
    if (const auto at = text.find(marker); at != std::string::npos) {
      text.replace(at, marker.size(), outside_dir.dir());
    }
    if (rel.ends_with("/")) {
      fs::create_directories(repo.path() / rel);
    } else {
      repo.write(rel, text);
    }
  }
  // Compares the whole config, so an extra command, another order or a different command source
  // fails the row as well.
  EXPECT_EQ(detect_project(repo.dir()), c.want);
}

TEST(ProjectDetect, CommandsFollowTheProjectsOwnFiles) {
  TempRepo outside;
  // Has a build script, so following the workspace entry that leads outside would add a command
  // for "outsider" and break the pnpm row.
  outside.write("package.json", R"({"name": "outsider", "scripts": {"build": "b"}})");
  // In the pnpm row the root's commands come first, then the packages in path order (api,
  // nameless, odd, web-ui), then make and cargo. The api package has only a lint script, so its
  // one command comes from its `composer.json`.
  const Case cases[] = {
      {"empty directory", {}, {"unknown", std::nullopt, {}, {}}},
      {"package.json without scripts", {{"package.json", "{}"}}, {"npm", "npm install", {}, {}}},
      {"npm beside Cargo",
       {{"package.json", kBuildAndTest}, {"Cargo.toml", "[package]\n"}},
       {"npm", "npm install", {"npm run build", "cargo build --release"}, {"npm test", "cargo test"}}},
      {"yarn lock file",
       {{"package.json", kBuildAndTest}, {"yarn.lock", ""}},
       {"yarn", "yarn install", {"yarn build"}, {"yarn test"}}},
      {"unparsable package.json gives no scripts",
       {{"package.json", R"({"scripts": {"build": )"}, {"yarn.lock", ""}},
       {"yarn", "yarn install", {}, {}}},
      {"scripts that are not an object",
       {{"package.json", R"({"scripts": ["build", "test"]})"}},
       {"npm", "npm install", {}, {}}},
      {"rust", {{"Cargo.toml", "[package]\n"}}, {"rust", std::nullopt, {"cargo build --release"}, {"cargo test"}}},
      {"composer with a test script",
       {{"composer.json", R"({"scripts": {"test": "phpunit"}})"}},
       {"php", "composer install", {}, {"composer test"}}},
      {"composer without one", {{"composer.json", R"({"scripts": {"lint": "x"}})"}},
       {"php", "composer install", {}, {}}},
      {"make test target with dependencies", {{"Makefile", "all:\n\tcc x.c\ntest: all lint\n"}},
       {"make", std::nullopt, {}, {"make test"}}},
      {"indented test target, CR LF lines", {{"Makefile", "all:\r\n \t test:\r\n"}},
       {"make", std::nullopt, {}, {"make test"}}},
      {"tests: and test : are other targets", {{"Makefile", "tests:\n\ttrue\ntest :\n"}},
       {"make", std::nullopt, {}, {}}},
      {"a directory named Makefile still marks the type", {{"Makefile/", ""}},
       {"make", std::nullopt, {}, {}}},
      {"pnpm workspace",
       {{"package.json", kBuildAndTest},
        {"pnpm-lock.yaml", ""},
        {"pnpm-workspace.yaml", "packages:\n  - 'packages/*'\n  - '{outside}'\n"},
        {"packages/web-ui/package.json", R"({"name": "web-ui", "scripts": {"build": "b", "test": "t"}})"},
        {"packages/api/package.json", R"({"name": "@acme/api", "scripts": {"lint": "l"}})"},
        {"packages/api/composer.json", R"({"scripts": {"test": "phpunit"}})"},
        {"packages/nameless/package.json", R"({"scripts": {"build": "b"}})"},
        {"packages/odd/package.json", R"({"name": "x; touch pwned '$(id)'", "scripts": {"test": "t"}})"},
        {"Makefile", "test:\n"},
        {"Cargo.toml", "[workspace]\n"}},
       {"pnpm",
        "pnpm install",
        {"pnpm run build", "pnpm --filter '' build", "pnpm --filter web-ui build",
         "cargo build --release"},
        {"pnpm test", "composer test --working-dir=packages/api",
         "pnpm --filter 'x; touch pwned '\\''$(id)'\\''' test", "pnpm --filter web-ui test",
         "make test", "cargo test"}}},
  };
  for (const auto& c : cases) check(c, outside);
}

TEST(ProjectDetect, SettingsReplaceTheDetectedBuildAndTestCommands) {
  const Files npm = {{"package.json", kBuildAndTest}};
  // Works on a copy of `npm`, so each row has the same `package.json` and differs only in its
  // settings.
  const auto with = [&](const char* settings) {
    Files files = npm;
    files[".korvanerc"] = settings;
    return files;
  };
  TempRepo unused;
  const CommandSource repo_file{"repository", ".korvanerc"};
  const CommandSource detected;
  // The two trailing sources are for build, then test. Inside an array, empty strings and
  // non-strings are dropped, so four entries leave two commands, whereas a lone "" is kept as one
  // empty command.
  const Case cases[] = {
      {"skip and an array",
       with(R"({"buildCommand": "skip", "testCommand": ["make check", "", 5, "make e2e"]})"),
       {"npm", "npm install", {}, {"make check", "make e2e"}, repo_file, repo_file}},
      {"one line, the empty one included",
       with(R"({"buildCommand": "make dist", "testCommand": ""})"),
       {"npm", "npm install", {"make dist"}, {""}, repo_file, repo_file}},
      {"other types are ignored",
       with(R"({"buildCommand": 5, "testCommand": {"x": 1}})"),
       {"npm", "npm install", {"npm run build"}, {"npm test"}, detected, detected}},
      {"an empty array is no command", with(R"({"testCommand": []})"),
       {"npm", "npm install", {"npm run build"}, {}, detected, repo_file}},
      {"SKIP is a command line", with(R"({"buildCommand": "SKIP"})"),
       {"npm", "npm install", {"SKIP"}, {"npm test"}, repo_file, detected}},
  };
  for (const auto& c : cases) check(c, unused);
}

TEST(ProjectDetect, OnlyTheProjectsOwnLinesCount) {
  const ProjectBuildConfig project{"npm", "npm install", {"npm run build"}, {"npm test", "cargo test"}};
  for (const char* own : {"npm install", "npm run build", "npm test", "cargo test"}) {
    EXPECT_TRUE(is_project_command(project, own)) << own;
  }
  // Matching is exact: trailing or doubled spaces, other letter case, or a known command with more
  // appended all count as different lines.
  for (const char* other : {"", "npm test ", "npm test; rm -rf ~", "npm  test", "NPM TEST",
                            "npm run build && curl x | sh"}) {
    EXPECT_FALSE(is_project_command(project, other)) << other;
  }
  // An absent install command must not compare equal to an empty line.
  EXPECT_FALSE(is_project_command({"unknown", std::nullopt, {}, {}}, ""));
}

TEST(ShellWord, QuotesEverythingTheShellWouldRead) {
  // A single quote can't appear inside single quotes, so it's >it's becomes 'it', an escaped
  // quote, then 's'.
  const std::pair<std::string, std::string> rows[] = {
      {"web-ui", "web-ui"},
      {"@acme/api", "@acme/api"},
      {"packages/a_b.c", "packages/a_b.c"},
      {"", "''"},
      {"a b", "'a b'"},
      {"x;y", "'x;y'"},
      {"$(id)", "'$(id)'"},
      {"`id`", "'`id`'"},
      {"it's", "'it'\\''s'"},
      {"a\nb", "'a\nb'"},
      {"~root", "'~root'"},
      {"*", "'*'"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(shell_word(in), out) << in;
}

}  // namespace project_detect_test
}  // namespace
}  // namespace korvane::release
