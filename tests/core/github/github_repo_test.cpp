// Which GitHub repository a local repository stands for, and the reachability check of a
// Git URL, with real repositories and real git runs.

#include "core/github/github_repo.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::github {
namespace {
namespace github_repo_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

TEST(GithubRemoteUrl, AcceptsTheFourGithubFormsOnly) {
  struct Case {
    std::string url;
    std::optional<RepoDetails> expected;
  };
  const RepoDetails hello{"octocat", "Hello-World"};
  const std::vector<Case> cases = {
      {"git@github.com:octocat/Hello-World.git", hello},
      {"  git@github.com:octocat/Hello-World.git\n", hello},
      {"https://github.com/octocat/Hello-World/", hello},
      {"https://github.com/octocat/Hello-World.git.git", hello},
      {"ssh://git@github.com/octocat/Hello-World", hello},
      {"http://github.com/octocat/Hello-World", hello},
      {"https://github.com/octocat/Hello-World/tree/main/src", hello},
      {"https://github.com//octocat//Hello-World", hello},
      {"https://github.com/my.org/repo_1.js", RepoDetails{"my.org", "repo_1.js"}},
      {"ssh://git@github.com:22/octocat/Hello-World", std::nullopt},  // a port
      {"https://gitlab.com/octocat/Hello-World", std::nullopt},
      {"https://GitHub.com/octocat/Hello-World", std::nullopt},
      {"https://user@github.com/octocat/Hello-World", std::nullopt},
      {"git@github.com:octocat/", std::nullopt},
      {"git@github.com:o", std::nullopt},
      // Text that would re-aim a request built from owner and name.
      {"https://github.com/octocat/Hello-World?x=1", std::nullopt},
      {"https://github.com/octocat/Hello%2F..", std::nullopt},
      {"https://github.com/../Hello-World", std::nullopt},
      {"git@github.com:octo cat/Hello-World", std::nullopt},
      {"https://github.com/octocat/Hello#World", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(github_repo_from_remote_url(c.url), c.expected) << c.url;
}

TEST(GithubRemoteUrl, RepositoryNameOfAnyGitUrl) {
  struct Case {
    std::string url;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"git@example.com:team/project.git", "project"},
      {"ssh://git@example.com/team/project.git", "project"},
      {"https://example.com/team/project", "project"},
      {"https://example.com/team/project/", std::nullopt},
      {"https://example.com/team/.git", std::nullopt},
      {"https://example.com/team/x.git", "x"},
      // a path on this machine, as git clone takes it
      {"/srv/git/project.git", "project"},
      {"/srv/git/work/", "work"},
      {"/srv/a:b/tool", "tool"},
      {"/", std::nullopt},
      {"host:project", "project"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_repo_name_from_url(c.url), c.name) << c.url;
}

TEST(GithubRepoDetails, ReadsTheDefaultRemoteAndRemembersThePath) {
  TempRepo repo;
  repo.git({"remote", "add", "origin", "git@github.com:octocat/Hello-World.git"});
  repo.git({"remote", "add", "upstream", "https://github.com/upstream-org/hello"});
  ASSERT_TRUE(config::write_config_value(repo.dir(), "defaultRemote", nlohmann::json(""), false));
  auto first = github_repo_details(repo.dir());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (RepoDetails{"octocat", "Hello-World"}));

  // Remembered: a changed URL is seen only after the entry is dropped.
  repo.git({"remote", "set-url", "origin", "https://github.com/someone/else"});
  EXPECT_EQ(*github_repo_details(repo.dir()), (RepoDetails{"octocat", "Hello-World"}));
  invalidate_repo_details_cache(repo.dir());
  EXPECT_EQ(*github_repo_details(repo.dir()), (RepoDetails{"someone", "else"}));

  ASSERT_TRUE(config::write_config_value(repo.dir(), "defaultRemote", nlohmann::json("upstream"), false));
  invalidate_repo_details_cache(repo.dir());
  EXPECT_EQ(*github_repo_details(repo.dir()), (RepoDetails{"upstream-org", "hello"}));
}

TEST(GithubRepoDetails, FailuresNameTheRemoteAndAreNotRemembered) {
  TempRepo repo;
  const auto missing = github_repo_details(repo.dir());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to read remote URL for 'origin': ")) << missing.error().message;

  repo.git({"remote", "add", "origin", "https://gitlab.com/a/b"});
  EXPECT_EQ(github_repo_details(repo.dir()).error().message,
            "Remote 'origin' is not a GitHub repository URL: https://gitlab.com/a/b");
  // A token in the address never reaches the message.
  repo.git({"remote", "set-url", "origin", "https://x-access-token:ghs_s3cret@gitlab.com/a/b"});
  const auto with_token = github_repo_details(repo.dir());
  ASSERT_FALSE(with_token);
  EXPECT_EQ(with_token.error().message.find("ghs_s3cret"), std::string::npos)
      << with_token.error().message;
  repo.git({"remote", "set-url", "origin", "https://github.com/a/b"});
  EXPECT_EQ(*github_repo_details(repo.dir()), (RepoDetails{"a", "b"}));

  // A remote name from the configuration never becomes an option of git.
  TempRepo other;
  ASSERT_TRUE(config::write_config_value(other.dir(), "defaultRemote", nlohmann::json("--help"), false));
  const auto option_like = github_repo_details(other.dir());
  ASSERT_FALSE(option_like);
  EXPECT_TRUE(option_like.error().message.starts_with("Failed to read remote URL for '--help': "))
      << option_like.error().message;
}

TEST(GitUrlCheck, ReachesARepositoryAndRunsNothingElse) {
  TempRepo origin;
  origin.commit("a.txt", "a\n").bare_remote();
  // A plain absolute path is taken as git clone takes it.
  const auto name = validate_git_url_sync(origin.remote_path().string());
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, origin.remote_path().stem().string());
  const auto reached = validate_git_url_sync("file://" + origin.remote_path().string());
  ASSERT_TRUE(reached) << reached.error().message;
  EXPECT_EQ(*reached, origin.remote_path().stem().string());

  const fs::path marker = origin.path().parent_path() / "ran-a-command";
  struct Case {
    std::string url;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"--upload-pack=touch " + marker.string() + " x:repo.git", "Invalid repository URL"},
      {"-u:repo", "Invalid repository URL"},
      {"ext::sh -c touch% " + marker.string(), "Could not reach repository: "},
      {"file:///nonexistent/korvane/repo.git", "Could not reach repository: "},
  };
  for (const auto& c : cases) {
    const auto got = validate_git_url_sync(c.url);
    ASSERT_FALSE(got) << c.url;
    EXPECT_TRUE(got.error().message.starts_with(c.error_prefix)) << c.url << " → " << got.error().message;
    EXPECT_FALSE(fs::exists(marker)) << c.url;
  }
}

}  // namespace github_repo_test
}  // namespace
}  // namespace korvane::github
