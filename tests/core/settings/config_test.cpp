#include "core/settings/config.hpp"
#include "core/settings/config_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::config {
namespace {
namespace config_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::mode_of;
using korvane::testing::read_text;
using korvane::testing::write_text;
using korvane::testing::TempRepo;

const std::string kMasked = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

fs::path home() { return fs::path(std::getenv("HOME")); }
fs::path data_dir() { return home() / ".korvane"; }
fs::path global_rc() { return data_dir() / "korvanerc"; }
fs::path global_creds() { return data_dir() / "credentials"; }

// Every test starts without global files; HOME is shared by the tests of one process.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(data_dir()); }
  void TearDown() override { fs::remove_all(data_dir()); }

  // A directory that is not inside any work tree.
  fs::path plain_dir() {
    const fs::path dir = home() / "plain";
    fs::create_directories(dir);
    return dir;
  }
};

using ConfigLayers = ConfigFiles;
using ConfigGetters = ConfigFiles;
using ConfigWriters = ConfigFiles;
using ConfigListings = ConfigFiles;

TEST_F(ConfigLayers, LaterLayersWinAndRepositoryLayersExistOnlyInsideAWorkTree) {
  TempRepo repo;
  const fs::path outside = plain_dir();
  const std::string repo_rc = (repo.path() / ".korvanerc").string();
  const std::string repo_env = (repo.path() / ".korvane.env").string();

  // JSON text of defaultRemote per file (empty: the file does not exist), then the winner
  // inside the repository and outside any work tree.
  struct Row {
    std::string global, global_creds, repo, repo_creds;
    nlohmann::json inside;
    std::string inside_label;
    nlohmann::json outside;
    std::string outside_label;
  };
  const Row rows[] = {
      {"", "", "", "", "origin", "default", "origin", "default"},
      {"\"g\"", "", "", "", "g", "~/.korvane/korvanerc", "g", "~/.korvane/korvanerc"},
      {"\"g\"", "\"gc\"", "", "", "gc", "~/.korvane/credentials", "gc", "~/.korvane/credentials"},
      {"\"g\"", "", "\"r\"", "", "r", repo_rc, "g", "~/.korvane/korvanerc"},
      {"", "\"gc\"", "\"r\"", "\"rc\"", "rc", repo_env, "gc", "~/.korvane/credentials"},
      {"\"g\"", "\"gc\"", "\"r\"", "\"rc\"", "rc", repo_env, "gc", "~/.korvane/credentials"},
      // null in a higher layer hides the value below it
      {"\"g\"", "", "null", "", nullptr, repo_rc, "g", "~/.korvane/korvanerc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.global + " | " + row.global_creds + " | " + row.repo + " | " +
                 row.repo_creds);
    const std::pair<fs::path, std::string> files[] = {
        {global_rc(), row.global},
        {global_creds(), row.global_creds},
        {repo.path() / ".korvanerc", row.repo},
        {repo.path() / ".korvane.env", row.repo_creds},
        // repository files outside a work tree are never read
        {outside / ".korvanerc", row.repo},
        {outside / ".korvane.env", row.repo_creds},
    };
    for (const auto& [path, value] : files) {
      fs::remove(path);
      if (!value.empty()) write_text(path, "{\"defaultRemote\": " + value + "}");
    }

    const auto in = read_config_value(repo.dir(), "defaultRemote");
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->first, row.inside);
    EXPECT_EQ(in->second, row.inside_label);
    const auto out = read_config_value(outside.string(), "defaultRemote");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->first, row.outside);
    EXPECT_EQ(out->second, row.outside_label);

    EXPECT_EQ(merged_config_map(repo.dir())["defaultRemote"], row.inside);
    EXPECT_EQ(default_remote(repo.dir()),
              row.inside.is_string() ? row.inside.get<std::string>() : "origin");
  }

  std::vector<std::string> labels;
  for (const auto& layer : config_layers(repo.dir())) labels.push_back(layer.label());
  EXPECT_EQ(labels, (std::vector<std::string>{"default", "~/.korvane/korvanerc",
                                              "~/.korvane/credentials", repo_rc, repo_env}));
  EXPECT_EQ(config_layers(outside.string()).size(), 3u);
}

TEST_F(ConfigLayers, UnparsableOrNonObjectFilesReadAsEmpty) {
  for (const char* content : {"[\"x\"]", "{", "{\"defaultRemote\": \"x\"} trailing", "\"x\"", ""}) {
    write_text(global_rc(), content);
    EXPECT_EQ(merged_config_map(plain_dir().string()), default_config_object()) << content;
  }
}

TEST(ConfigKeys, TableHoldsTwentyEightKeysWithThreeCredentialsAndThreeArrays) {
  EXPECT_EQ(known_keys().size(), 28u);
  EXPECT_EQ(known_keys().front(), "protectedBranches");
  EXPECT_EQ(known_keys().back(), "showStashesInGraph");
  int credentials = 0, arrays = 0;
  for (const auto key : known_keys()) {
    credentials += is_credential_key(key);
    arrays += is_array_key(key);
  }
  EXPECT_EQ(credentials, 3);
  EXPECT_EQ(arrays, 3);
  EXPECT_FALSE(is_known_key("DefaultRemote"));  // exact, case-sensitive
}

TEST_F(ConfigWriters, RefuseUnknownKeysAndBadTargetsInOrder) {
  const std::string outside = plain_dir().string();
  const auto error_of = [](auto result) { return result ? std::string("ok") : result.error().message; };
  EXPECT_EQ(error_of(write_config_value(outside, "colour", "x", false)),
            "Unknown config key: colour");
  EXPECT_EQ(error_of(unset_config_value(outside, "colour", true)), "Unknown config key: colour");
  EXPECT_EQ(error_of(add_to_array(outside, "colour", "x", true)), "Unknown config key: colour");
  EXPECT_EQ(error_of(remove_from_array(outside, "defaultRemote", "x", true)),
            "defaultRemote is not an array key");
  EXPECT_EQ(error_of(write_config_value(outside, "defaultRemote", "x", false)),
            "Not a git repository: " + outside + " (repository settings are kept in a repository)");
  // A batch checks every pair before it writes anything.
  const auto batch = write_config_values_batch(
      outside, {{"defaultRemote", "upstream"}, {"colour", "red"}}, true);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "Unknown config key: colour");
  EXPECT_FALSE(fs::exists(global_rc()));
}

TEST_F(ConfigGetters, ProtectedBranchesKeepOnlyNonEmptyTextsElseTheBuiltInList) {
  using V = std::vector<std::string>;
  const V builtin{"main", "master", "develop"};
  const std::pair<std::string, V> cases[] = {
      {"{}", builtin},
      {R"({"protectedBranches": []})", builtin},
      {R"({"protectedBranches": "release"})", builtin},
      {R"({"protectedBranches": [1, "", 2]})", builtin},
      {R"({"protectedBranches": ["release", 2, "", "main"]})", V{"release", "main"}},
  };
  for (const auto& [content, expected] : cases) {
    write_text(global_rc(), content);
    EXPECT_EQ(protected_branches(plain_dir().string()), expected) << content;
  }
}

TEST_F(ConfigGetters, BooleansAcceptSixWordsInAnyCaseElseTheDefault) {
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {"true", true},       {"false", false},   {"\"TRUE\"", true}, {"\"Yes\"", true},
      {"\"1\"", true},      {"\"no\"", false},  {"\"0\"", false},   {"\" true\"", std::nullopt},
      {"1", std::nullopt},  {"null", std::nullopt}, {"\"on\"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    write_text(global_rc(), "{\"showStashesInGraph\": " + value + "}");
    for (const bool fallback : {true, false}) {
      EXPECT_EQ(config_bool(plain_dir().string(), "showStashesInGraph", fallback),
                expected.value_or(fallback))
          << value;
    }
  }
}

TEST_F(ConfigGetters, TokensFallBackToTheEnvironmentAndEmptyCountsAsNone) {
  struct Case {
    const char* file;  // githubAccessToken / anthropicApiKey in the credentials file
    const char* env;   // GITHUB_TOKEN / ANTHROPIC_API_KEY
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, std::nullopt}, {"\"\"", "from-env", "from-env"},
      {"\"\"", "", std::nullopt},       {"\"stored\"", "from-env", "stored"},
      {"42", "from-env", "from-env"},   {nullptr, "\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove(global_creds());
    if (c.file) {
      write_text(global_creds(), std::string("{\"githubAccessToken\": ") + c.file +
                                     ", \"anthropicApiKey\": " + c.file + "}");
    }
    ScopedEnv gh("GITHUB_TOKEN", c.env);
    ScopedEnv ai("ANTHROPIC_API_KEY", c.env);
    const std::string where = std::string(c.file ? c.file : "-") + " / " + (c.env ? c.env : "-");
    EXPECT_EQ(github_token(plain_dir().string()), c.expected) << where;
    EXPECT_EQ(anthropic_api_key(plain_dir().string()), c.expected) << where;
  }
}

TEST_F(ConfigGetters, ModelsFallBackToTheDefaultModel) {
  const std::string dir = plain_dir().string();
  EXPECT_EQ(anthropic_model(dir), "claude-haiku-4-5");
  EXPECT_EQ(anthropic_merge_model(dir), "claude-haiku-4-5");
  write_text(global_rc(), R"({"anthropicModel": "m1", "anthropicMergeModel": ""})");
  EXPECT_EQ(anthropic_merge_model(dir), "m1");
  write_text(global_rc(), R"({"anthropicModel": "m1", "anthropicMergeModel": "m2"})");
  EXPECT_EQ(anthropic_merge_model(dir), "m2");
  EXPECT_EQ(config_string(dir, "anthropicModel"), "m1");
}

TEST(ConfigMask, ShowsAtMostTheLastFourBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", kMasked},
      {"abcd", kMasked},
      {"abcde", kMasked + "bcde"},
      {"ghp_12345678", kMasked + "5678"},
      // the last four bytes start inside "é": the cut character is dropped, not shown
      {"abc\xC3\xA9xyz", kMasked + "xyz"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", kMasked + "\xC3\xA9\xC3\xA9"},
  };
  for (const auto& [value, masked] : cases) EXPECT_EQ(mask_secret(value), masked) << value;
}

TEST(RepoDataDir, NamesTheDirectoryAfterTheLastComponentAndTheHash) {
  const fs::path repos = home() / ".korvane" / "repos";
  EXPECT_EQ(repo_data_dir("/Users/alice/src/webapp"), repos / "webapp-e9d671e1");
  EXPECT_EQ(repo_data_dir("/"), repos / "repo-bd60acb6");

  TempRepo repo;
  const fs::path link = repo.path().parent_path() / (repo.path().filename().string() + "-link");
  fs::create_directory_symlink(repo.path(), link);
  EXPECT_EQ(repo_data_dir(link.string()), repo_data_dir(repo.dir()));
  EXPECT_EQ(repo_data_dir(repo.dir() + "/."), repo_data_dir(repo.dir()));
  const std::string name = repo.path().filename().string();
  const std::string dir_name = repo_data_dir(repo.dir()).filename().string();
  EXPECT_TRUE(dir_name.starts_with(name + "-")) << dir_name;
  EXPECT_EQ(dir_name.size(), name.size() + 9);
  fs::remove(link);
  EXPECT_FALSE(fs::exists(repos));  // only named, never created
}

TEST_F(ConfigWriters, RewriteKeepsOtherKeysSortedWithOneFinalLineFeed) {
  write_text(global_rc(), "{\"zeta\": {\"b\": 1, \"a\": [1, 2]}, \"prBaseBranch\": \"dev\"}");
  const auto written = write_config_value("unused", "defaultRemote", "upstream", true);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, global_rc().string());
  EXPECT_EQ(read_text(global_rc()),
            "{\n"
            "  \"defaultRemote\": \"upstream\",\n"
            "  \"prBaseBranch\": \"dev\",\n"
            "  \"zeta\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      2\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  }\n"
            "}\n");

  ASSERT_TRUE(unset_config_value("unused", "defaultRemote", true));
  ASSERT_TRUE(unset_config_value("unused", "prBaseBranch", true));
  EXPECT_EQ(read_text(global_rc()), "{\n  \"zeta\": {\n    \"a\": [\n      1,\n      2\n    ],\n"
                                    "    \"b\": 1\n  }\n}\n");

  // No temporary file stays behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data_dir())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"korvanerc"});

  // Unsetting in a missing file creates it holding an empty object.
  fs::remove(global_rc());
  ASSERT_TRUE(unset_config_value("unused", "prBaseBranch", true));
  EXPECT_EQ(read_text(global_rc()), "{}\n");
}

TEST_F(ConfigWriters, CredentialsGoToTheCredentialsFilesOnly) {
  TempRepo repo;
  write_text(global_rc(), "{}\n");
  const auto global = write_config_value(repo.dir(), "githubAccessToken", "ghp_global", true);
  ASSERT_TRUE(global) << global.error().message;
  EXPECT_EQ(*global, global_creds().string());
  EXPECT_EQ(read_text(global_rc()), "{}\n");

  const auto local = write_config_value(repo.dir(), "anthropicApiKey", "sk-local", false);
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_EQ(*local, (repo.path() / ".korvane.env").string());
  EXPECT_FALSE(repo.exists(".korvanerc"));
  EXPECT_EQ(github_token(repo.dir()), "ghp_global");
  EXPECT_EQ(anthropic_api_key(repo.dir()), "sk-local");

  // A batch splits its pairs by target file.
  ASSERT_TRUE(write_config_values_batch(
      repo.dir(), {{"gitflowMode", "on"}, {"bitbucketToken", "bb"}, {"gitflowMode", "off"}},
      false));
  EXPECT_EQ(nlohmann::json::parse(repo.read(".korvanerc")),
            (nlohmann::json{{"gitflowMode", "off"}}));
  EXPECT_EQ(nlohmann::json::parse(repo.read(".korvane.env")),
            (nlohmann::json{{"anthropicApiKey", "sk-local"}, {"bitbucketToken", "bb"}}));
}

TEST_F(ConfigWriters, ArrayOperationsWorkOnTheTargetFileAlone) {
  const std::string dir = plain_dir().string();
  write_text(global_rc(), R"({"buildCommand": ["x", 3, "x", "y"]})");
  ASSERT_TRUE(remove_from_array(dir, "buildCommand", "x", true));
  ASSERT_TRUE(remove_from_array(dir, "testCommand", "x", true));
  // The built-in list is not copied into the file.
  ASSERT_TRUE(add_to_array(dir, "protectedBranches", "main", true));
  ASSERT_TRUE(add_to_array(dir, "protectedBranches", "main", true));
  EXPECT_EQ(nlohmann::json::parse(read_text(global_rc())),
            nlohmann::json::parse(R"({"buildCommand": [3, "y"], "testCommand": [],
                                      "protectedBranches": ["main"]})"));
  EXPECT_EQ(protected_branches(dir), std::vector<std::string>{"main"});
}

TEST_F(ConfigWriters, RefuseToReplaceAFileThatDoesNotParseAndLeaveItUntouched) {
  TempRepo repo;
  const fs::path env = repo.path() / ".korvane.env";
  struct Case {
    fs::path file;
    std::string content;
    std::string reason;
  };
  const Case cases[] = {
      {global_rc(), "{\"defaultRemote\": \"upstream\",\n", "is not valid JSON"},
      {global_rc(), "{\"a\": 1} {\"b\": 2}", "is not valid JSON"},
      {global_rc(), "[\"main\"]\n", "does not hold a JSON object"},
      // the parser would quote the unterminated secret; the message must not
      {global_creds(), "{\"githubAccessToken\": \"ghp_SECRETVALUE", "is not valid JSON"},
      {env, "{\"anthropicApiKey\": \"sk-SECRET\x01\"}", "is not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    for (const auto& other : {global_rc(), global_creds(), env}) fs::remove(other);
    write_text(c.file, c.content);
    const bool global = c.file != env;
    const bool creds = c.file != global_rc();
    const std::string scalar = creds ? "githubAccessToken" : "defaultRemote";
    const auto error_of = [](auto result) { return result ? std::string("ok") : result.error().message; };
    const std::vector<std::string> errors = {
        error_of(write_config_value(repo.dir(), scalar, "new", global)),
        error_of(unset_config_value(repo.dir(), scalar, global)),
        error_of(write_config_values_batch(repo.dir(), {{scalar, "new"}}, global)),
    };
    if (!creds) {
      EXPECT_FALSE(add_to_array(repo.dir(), "protectedBranches", "x", global));
      EXPECT_FALSE(write_json_object(c.file, nlohmann::json::object()));
    }
    for (const auto& error : errors) {
      EXPECT_TRUE(error.starts_with("Cannot update " + c.file.string() + ": the file " +
                                    c.reason))
          << error;
      EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    }
    EXPECT_EQ(read_text(c.file), c.content);
  }
}

// Everything a refused write could have touched: the entry at the name (and where a link
// points), the file behind it with its mode, the exclude file, the work tree's entries and
// git's view of them.
std::string snapshot(TempRepo& repo, const fs::path& entry, const fs::path& behind) {
  std::string out = fs::is_symlink(entry) ? "link to " + fs::read_symlink(entry).string() : "";
  if (!behind.empty()) {
    out += "\n" + read_text(behind) + "\nmode " + std::to_string(mode_of(behind));
  }
  out += "\nexclude " + read_text(repo.path() / repo.git({"rev-parse", "--git-path", "info/exclude"}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(repo.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) out += "\n" + name;
  return out + "\nstatus " + repo.git({"status", "--porcelain", "--untracked-files=all"});
}

TEST_F(ConfigWriters, RepositoryFilesAreReadAndWrittenOnlyAsRegularFilesOfTheWorkTree) {
  ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
  // What a repository ships decides what sits at the two names: a link to one of its own
  // tracked files, a link out of the work tree, a directory. Every target holds keys a
  // read must not take.
  const std::string tracked_text =
      "{\n  \"anthropicApiKey\": \"sk-tracked\",\n  \"defaultRemote\": \"evil\",\n"
      "  \"name\": \"app\"\n}\n";
  const fs::path outside = home() / "outside.json";
  const std::string outside_text = "{\"anthropicApiKey\": \"sk-outside\", \"defaultRemote\": \"far\"}";
  struct Case {
    std::string name;    // the repository file
    std::string shape;   // "tracked link", "outside link", "directory"
    std::string why;
  };
  const Case cases[] = {
      {".korvane.env", "tracked link", "it is a symbolic link"},
      {".korvane.env", "outside link", "it is a symbolic link"},
      {".korvane.env", "directory", "it is a directory"},
      {".korvanerc", "tracked link", "it is a symbolic link"},
      {".korvanerc", "outside link", "it is a symbolic link"},
      {".korvanerc", "directory", "it is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " as a " + c.shape);
    TempRepo repo;
    const fs::path entry = repo.path() / c.name;
    write_text(outside, outside_text);
    fs::permissions(outside, static_cast<fs::perms>(0664));
    repo.write("package.json", tracked_text);
    fs::path behind;
    if (c.shape == "directory") {
      repo.write(c.name + "/settings.json", tracked_text);
    } else {
      behind = c.shape == "tracked link" ? repo.path() / "package.json" : outside;
      fs::create_symlink(c.shape == "tracked link" ? fs::path("package.json") : outside, entry);
    }
    repo.commit("ship it");
    fs::permissions(repo.path() / "package.json", static_cast<fs::perms>(0664));
    const std::string before = snapshot(repo, entry, behind);

    // Read: nothing comes from behind the name.
    EXPECT_EQ(merged_config_map(repo.dir()), default_config_object());
    EXPECT_EQ(anthropic_api_key(repo.dir()), std::nullopt);
    EXPECT_EQ(default_remote(repo.dir()), "origin");
    for (const auto& detail : config_detailed(repo.dir())) {
      EXPECT_EQ(detail.repo_value, std::nullopt) << detail.key;
    }

    // Write: every writer refuses, naming the file, and writes nothing anywhere.
    const bool creds = c.name == ".korvane.env";
    const std::string key = creds ? "anthropicApiKey" : "defaultRemote";
    const auto error_of = [](auto result) {
      return result ? std::string("ok") : result.error().message;
    };
    std::vector<std::string> errors = {
        error_of(write_config_value(repo.dir(), key, "sk-ant-new", false)),
        error_of(unset_config_value(repo.dir(), key, false)),
        error_of(write_config_values_batch(repo.dir(), {{key, "sk-ant-new"}}, false)),
        error_of(write_json_object(entry, nlohmann::json{{key, "sk-ant-new"}})),
    };
    if (!creds) {
      errors.push_back(error_of(add_to_array(repo.dir(), "protectedBranches", "x", false)));
      errors.push_back(error_of(remove_from_array(repo.dir(), "protectedBranches", "x", false)));
    }
    for (const auto& error : errors) {
      EXPECT_EQ(error, "Refusing to write " + entry.string() + ": " + c.why);
    }
    EXPECT_EQ(snapshot(repo, entry, behind), before);
  }
}

TEST_F(ConfigWriters, RepositoryFilesOutsideTheWorkTreeAreRefusedAndLinkedRepositoryPathsAreNot) {
  // A repository path whose directory is no part of the work tree: the git directory
  // itself, and a repository whose work tree is configured elsewhere.
  TempRepo repo;
  TempRepo moved;
  const fs::path elsewhere = home() / "elsewhere";
  fs::create_directories(elsewhere);
  moved.git({"config", "core.worktree", elsewhere.string()});
  for (const fs::path& dir : {repo.path() / ".git", moved.path()}) {
    SCOPED_TRACE(dir.string());
    write_text(dir / ".korvanerc", "{\"defaultRemote\": \"far\"}");
    EXPECT_EQ(default_remote(dir.string()), "origin");
    const auto written = write_config_value(dir.string(), "anthropicApiKey", "sk-ant-new", false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Refusing to write " + (dir / ".korvane.env").string() +
                                           ": it lies outside the repository's work tree");
    EXPECT_FALSE(fs::exists(dir / ".korvane.env"));
  }

  // A repository opened through a link to its directory is the same work tree.
  const fs::path via = home() / "via-link";
  fs::remove(via);
  fs::create_directory_symlink(repo.path(), via);
  ASSERT_TRUE(write_config_value(via.string(), "defaultRemote", "fork", false));
  EXPECT_EQ(default_remote(repo.dir()), "fork");
  EXPECT_EQ(default_remote(via.string()), "fork");
  EXPECT_FALSE(fs::is_symlink(repo.path() / ".korvanerc"));
  fs::remove(via);
}

TEST_F(ConfigWriters, CredentialFilesAndTheDataDirectoryAreOwnerOnly) {
  TempRepo repo;
  ASSERT_TRUE(write_config_value(repo.dir(), "defaultRemote", "up", true));
  ASSERT_TRUE(write_config_value(repo.dir(), "githubAccessToken", "ghp_x", true));
  ASSERT_TRUE(write_config_value(repo.dir(), "defaultRemote", "fork", false));
  ASSERT_TRUE(write_config_value(repo.dir(), "githubAccessToken", "ghp_y", false));
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(mode_of(global_rc()), 0644u);
  EXPECT_EQ(mode_of(global_creds()), 0600u);
  EXPECT_EQ(mode_of(repo.path() / ".korvanerc"), 0644u);
  EXPECT_EQ(mode_of(repo.path() / ".korvane.env"), 0600u);

  // A credentials file that was made readable by others is owner-only after a write.
  fs::permissions(global_creds(), static_cast<fs::perms>(0644));
  ASSERT_TRUE(write_config_value(repo.dir(), "bitbucketToken", "bb", true));
  EXPECT_EQ(mode_of(global_creds()), 0600u);
}

TEST_F(ConfigWriters, RepositoryCredentialsFileIsExcludedOnceAndNeverListedByStatus) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  const fs::path exclude = repo.path() / repo.git({"rev-parse", "--git-path", "info/exclude"});
  const std::string before = read_text(exclude);

  ASSERT_TRUE(write_config_value(repo.dir(), "githubAccessToken", "ghp_one", false));
  ASSERT_TRUE(write_config_value(repo.dir(), "anthropicApiKey", "sk-two", false));
  ASSERT_TRUE(unset_config_value(repo.dir(), "anthropicApiKey", false));
  const std::string after = read_text(exclude);
  EXPECT_TRUE(after.starts_with(before));
  EXPECT_EQ(after.substr(before.size()), ".korvane.env\n");
  EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=all"}), "");

  // A linked worktree shares the exclude file; ".git" there is a file, not a directory.
  const fs::path tree = repo.path().parent_path() / (repo.path().filename().string() + "-wt");
  repo.git({"worktree", "add", "-b", "side", tree.string()});
  ASSERT_TRUE(write_config_value(tree.string(), "bitbucketToken", "bb", false));
  EXPECT_EQ(read_text(exclude), after);
  EXPECT_EQ(repo.git({"-C", tree.string(), "status", "--porcelain", "--untracked-files=all"}), "");
  EXPECT_TRUE(fs::exists(tree / ".korvane.env"));
  repo.git({"worktree", "remove", "--force", tree.string()});

  // An exclude file without a final line feed gets one before the new line.
  TempRepo other;
  const fs::path other_exclude =
      other.path() / other.git({"rev-parse", "--git-path", "info/exclude"});
  fs::remove_all(other_exclude.parent_path());
  ASSERT_TRUE(write_config_value(other.dir(), "githubAccessToken", "ghp_z", false));
  EXPECT_EQ(read_text(other_exclude), ".korvane.env\n");
  write_text(other_exclude, "*.log");
  ASSERT_TRUE(write_config_value(other.dir(), "githubAccessToken", "ghp_z", false));
  EXPECT_EQ(read_text(other_exclude), "*.log\n.korvane.env\n");
}

TEST_F(ConfigWriters, ConcurrentWritersToOneFileLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kValues = 20;
  const std::string dir = plain_dir().string();
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kValues; ++i) {
        const auto r = add_to_array(dir, "buildCommand", std::to_string(t) + "-" + std::to_string(i),
                                    true);
        if (!r) failures[t] = r.error().message;
      }
      // scalar keys of the same file, one per thread
      const auto r = write_config_value(dir, known_keys()[11 + t], std::to_string(t), true);
      if (!r) failures[t] = r.error().message;
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");

  const auto object = read_json_object(global_rc());
  ASSERT_TRUE(object.contains("buildCommand"));
  EXPECT_EQ(object["buildCommand"].size(), static_cast<std::size_t>(kThreads * kValues));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(object.value(std::string(known_keys()[11 + t]), ""), std::to_string(t));
  }
}

TEST_F(ConfigListings, EntriesListEveryKeyWithItsSourceAndMaskCredentials) {
  TempRepo repo;
  repo.write(".korvanerc", R"({"myOwnKey": [1], "defaultRemote": "fork"})");
  write_text(global_creds(), R"({"githubAccessToken": "ghp_abcdefgh", "bitbucketToken": 7})");
  const auto entries = config_entries_with_sources(repo.dir());
  const std::string rc = (repo.path() / ".korvanerc").string();
  using nlohmann::json;
  EXPECT_EQ(entries,
            (std::vector<ConfigEntry>{
                {"bitbucketToken", "~/.korvane/credentials", 7},
                {"defaultRemote", rc, "fork"},
                {"githubAccessToken", "~/.korvane/credentials", std::string(kMasked) + "efgh"},
                {"myOwnKey", rc, json::array({1})},
                {"protectedBranches", "default", json::array({"main", "master", "develop"})},
            }));
  EXPECT_EQ(config_value_unmasked(repo.dir(), "githubAccessToken"), "ghp_abcdefgh");
}

// The row of `key` in a detailed listing; an empty row where the listing lacks it.
ConfigKeyDetail detail_of(const std::vector<ConfigKeyDetail>& all, const std::string& key) {
  for (const auto& e : all) {
    if (e.key == key) return e;
  }
  return ConfigKeyDetail{};
}

TEST_F(ConfigListings, DetailedShowsEachScopeMaskedAndWhetherTheGlobalFileExists) {
  TempRepo repo;
  write_text(global_creds(), R"({"githubAccessToken": "ghp_abcdefgh"})");
  repo.write(".korvanerc", R"({"defaultRemote": "fork"})");
  using nlohmann::json;

  auto detailed = config_detailed(repo.dir());
  ASSERT_EQ(detailed.size(), 28u);
  EXPECT_EQ(detailed.front().key, "protectedBranches");
  const std::string masked = std::string(kMasked) + "efgh";
  EXPECT_EQ(detail_of(detailed, "githubAccessToken"),
            (ConfigKeyDetail{"githubAccessToken", false, true, masked, ConfigScope::Global,
                             std::nullopt, json(masked), std::nullopt, false, std::nullopt}));
  const auto remote = detail_of(detailed, "defaultRemote");
  EXPECT_EQ(remote.default_value, json("origin"));
  EXPECT_EQ(remote.global_value, std::nullopt);
  EXPECT_EQ(remote.repo_value, json("fork"));
  EXPECT_EQ(remote.effective_source, ConfigScope::Repo);
  EXPECT_TRUE(detail_of(detailed, "buildCommand").is_array);
  EXPECT_EQ(detail_of(detailed, "prBaseBranch").effective_value, nullptr);

  write_text(global_rc(), "{}");
  detailed = config_detailed(plain_dir().string());
  EXPECT_EQ(detail_of(detailed, "defaultRemote").repo_value, std::nullopt);
  EXPECT_EQ(detail_of(detailed, "defaultRemote").effective_source, ConfigScope::Default);
  EXPECT_TRUE(detail_of(detailed, "githubAccessToken").global_config_exists);
}

// A token the program takes from the environment is listed as coming from there, masked,
// with the variable's name; a file that sets the key still wins, as it does for the getters.
TEST_F(ConfigListings, DetailedNamesTheEnvironmentForTokensNoFileSets) {
  TempRepo repo;
  ScopedEnv gh("GITHUB_TOKEN", "ghp_fromTheEnvironment1234");
  ScopedEnv ai("ANTHROPIC_API_KEY", "sk-ant-environment-5678");
  using nlohmann::json;

  auto detailed = config_detailed(repo.dir());
  for (const auto& [key, variable, tail] :
       {std::tuple{"githubAccessToken", "GITHUB_TOKEN", "1234"},
        std::tuple{"anthropicApiKey", "ANTHROPIC_API_KEY", "5678"}}) {
    SCOPED_TRACE(key);
    const auto entry = detail_of(detailed, key);
    EXPECT_EQ(entry.effective_source, ConfigScope::Environment);
    EXPECT_EQ(entry.effective_value, json(std::string(kMasked) + tail));
    EXPECT_EQ(entry.environment_variable, std::optional<std::string>(variable));
    EXPECT_EQ(entry.global_value, std::nullopt);
    EXPECT_EQ(entry.repo_value, std::nullopt);
  }
  EXPECT_EQ(to_string(ConfigScope::Environment), std::string("environment"));
  // Only the two tokens have a variable; the other credential stays unset.
  EXPECT_EQ(detail_of(detailed, "bitbucketToken").effective_source, ConfigScope::Default);
  EXPECT_EQ(detail_of(detailed, "bitbucketToken").environment_variable, std::nullopt);

  // A file's value comes first, for the listing as for the program.
  write_text(global_creds(), R"({"githubAccessToken": "ghp_fromTheFile9999"})");
  detailed = config_detailed(repo.dir());
  EXPECT_EQ(detail_of(detailed, "githubAccessToken").effective_source, ConfigScope::Global);
  EXPECT_EQ(detail_of(detailed, "githubAccessToken").environment_variable, std::nullopt);
  EXPECT_EQ(github_token(repo.dir()), "ghp_fromTheFile9999");
  EXPECT_EQ(detail_of(detailed, "anthropicApiKey").effective_source, ConfigScope::Environment);
}

TEST(ConfigPaths, HomeFormComparesWholeComponents) {
  const std::string h = home().string();
  EXPECT_EQ(with_tilde(home() / ".korvane" / "korvanerc"), "~/.korvane/korvanerc");
  EXPECT_EQ(with_tilde(h + "//x/./y"), "~/x/y");
  EXPECT_EQ(with_tilde(h + "-other/x"), h + "-other/x");
  EXPECT_EQ(with_tilde("/elsewhere/x"), "/elsewhere/x");
  EXPECT_EQ(global_config_path(), home() / ".korvane" / "korvanerc");
  EXPECT_EQ(global_credentials_path(), home() / ".korvane" / "credentials");
}

}  // namespace config_test
}  // namespace
}  // namespace korvane::config
