// The git identity: where each value comes from, and writing it at either scope.

#include "core/settings/identity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "tests/support/files.hpp"
#include "tests/support/no_identity.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::identity {
namespace {
namespace identity_test {

using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::WithoutGitIdentity;

// What git itself reads from one configuration level of `repo` ("" when unset).
std::string configured(TempRepo& repo, const std::string& level, const std::string& key) {
  const auto got = git::run(repo.dir(), git::Command{"config"}.flag(level).arg(key), [] {
    git::RunOptions o;
    o.accept = {0, 1};
    return o;
  }());
  return got ? std::string(got->out.substr(0, got->out.find('\n'))) : "<failed>";
}

// Runs the process in `dir` for its lifetime: the global values are read and written from
// the process's own directory.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(GitIdentity, EachValueComesFromTheFirstPlaceThatSetsIt) {
  WithoutGitIdentity none;
  TempRepo repo;
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<std::string> repo_name;  // the repository's own user.name
    std::optional<std::string> global_name;
    std::optional<std::string> repo_path;  // as the page sends it; nullopt: absent
    std::string name;
    Source source;
  };
  const std::string dir = repo.dir();
  const std::vector<Case> cases = {
      {"nothing anywhere", {}, {}, {}, dir, "", Source::Default},
      {"global only", {}, {}, "Gil", dir, "Gil", Source::Global},
      {"repository over global", {}, "Rae", "Gil", dir, "Rae", Source::Repo},
      {"an empty repository value still counts", {}, "", "Gil", dir, "", Source::Repo},
      {"author variable over everything", {{"GIT_AUTHOR_NAME", "Eve"}}, "Rae", "Gil", dir, "Eve",
       Source::Env},
      {"an empty variable still counts", {{"GIT_AUTHOR_NAME", ""}}, "Rae", "Gil", dir, "",
       Source::Env},
      {"committer variable when the author one is unset", {{"GIT_COMMITTER_NAME", "Cy"}}, "Rae",
       "Gil", dir, "Cy", Source::Env},
      {"no repository: its values are not looked up", {}, "Rae", "Gil", std::nullopt, "Gil",
       Source::Global},
      {"\".\" is no repository either", {}, "Rae", {}, ".", "", Source::Default},
      {"a path that is no repository counts as unset", {}, {}, "Gil", "/no/such/dir", "Gil",
       Source::Global},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [k, v] : c.env) env.push_back(std::make_unique<ScopedEnv>(k, v));
    repo.try_git({"config", "--local", "--unset", "user.name"});
    if (c.repo_name) repo.git({"config", "--local", "user.name", *c.repo_name});
    (void)git::run(".", git::Command{"config"}.flags({"--global", "--unset"}).arg("user.name"));
    if (c.global_name) {
      ASSERT_TRUE(git::run(".", git::Command{"config"}.flag("--global").arg("user.name").arg(*c.global_name)));
    }
    const GitIdentity got = get_git_identity(c.repo_path);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.name_source, c.source);
    // The e-mail is chosen on its own: nothing sets it here.
    EXPECT_EQ(got.email, "");
    EXPECT_EQ(got.email_source, Source::Default);
  }
}

TEST(GitIdentity, SetsAtEitherScopeAndAnEmptyValueOnlyEverRemovesTheRepositorysOwn) {
  WithoutGitIdentity none;
  TempRepo repo;
  auto set = set_git_identity(std::nullopt, "Gil Global", "gil@example.com", Scope::Global);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(set->name, "Gil Global");
  EXPECT_EQ(set->name_source, Source::Global);
  EXPECT_EQ(set->email_source, Source::Global);

  // A name that looks like an option is a name.
  set = set_git_identity(repo.dir(), "--global", std::nullopt, Scope::Repository);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(configured(repo, "--local", "user.name"), "--global");
  EXPECT_EQ(set->name, "--global");
  EXPECT_EQ(set->name_source, Source::Repo);
  EXPECT_EQ(set->email, "gil@example.com");
  EXPECT_EQ(set->email_source, Source::Global);

  // Empty at repository scope: the repository's own entry goes and the global one shows.
  set = set_git_identity(repo.dir(), "", "", Scope::Repository);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(set->name, "Gil Global");
  EXPECT_EQ(set->name_source, Source::Global);
  // Empty at global scope removes nothing.
  set = set_git_identity(std::nullopt, "", "", Scope::Global);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(set->name, "Gil Global");
  EXPECT_EQ(set->email, "gil@example.com");
}

TEST(GitIdentity, RepositoryScopeWithoutARepositoryWritesNothingAnywhere) {
  WithoutGitIdentity none;
  TempRepo repo;  // the process runs inside it, as the application may
  InDirectory inside(repo.path());
  for (const std::optional<std::string>& path :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(".")}) {
    SCOPED_TRACE(path.value_or("<absent>"));
    const auto set = set_git_identity(path, "Eve", "eve@example.com", Scope::Repository);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind(), GitErrorKind::Other);
    EXPECT_EQ(set.error().message(), "A repository is needed to set the identity for a repository");
  }
  EXPECT_EQ(configured(repo, "--local", "user.name"), "");
  EXPECT_EQ(configured(repo, "--global", "user.name"), "");
}

TEST(GitIdentity, ACommitWorksOnceTheIdentityIsSet) {
  WithoutGitIdentity none;
  TempRepo repo;
  const auto commit = [&] {
    return git::run(repo.dir(), git::Command{"commit"}.flags({"--allow-empty", "-m"}).arg("first"));
  };
  const auto refused = commit();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), GitErrorKind::IdentityNotSet);

  const auto set = set_git_identity(repo.dir(), "Rae Repo", "rae@example.com", Scope::Repository);
  ASSERT_TRUE(set) << set.error().message();
  ASSERT_TRUE(commit());
  const auto author = git::output(repo.dir(), git::Command{"log"}.option("--format", "%an <%ae>"));
  ASSERT_TRUE(author);
  EXPECT_EQ(*author, "Rae Repo <rae@example.com>\n");
}

TEST(GitIdentity, AWriteGitRefusesIsAFailureNotAnIdentity) {
  WithoutGitIdentity none;
  const auto dir = std::filesystem::temp_directory_path() / ("korvane-not-a-repo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto set = set_git_identity(dir.string(), "Rae", "rae@example.com", Scope::Repository);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "git failed: fatal: not in a git directory\n");
}

}  // namespace identity_test
}  // namespace
}  // namespace korvane::identity
