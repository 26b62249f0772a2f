#include "app/commands/setup/repo_create.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/debug.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/no_identity.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace repo_create_commands_test {

namespace fs = std::filesystem;
using korvane::testing::GitOutcome;
using korvane::testing::read_text;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::write_text;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;
using Commands = korvane::testing::FamilyClient<register_repo_create_commands>;

// A fresh directory (not a repository) below a temporary one, removed with it.
class InitRepository : public ::testing::Test {
 protected:
  fs::path dir(const std::string& name) const { return scratch_.path() / name; }
  Answer init(const fs::path& path, json options) const {
    json payload = {{"path", path.string()}, {"createDir", false}, {"readme", false},
                    {"korvanerc", false},    {"initialCommit", false}};
    if (!options.is_null()) payload.update(options);
    return commands_.call("init_repository", payload);
  }
  static GitOutcome git_in(const fs::path& path, std::vector<std::string> args) {
    std::vector<std::string> full = {"-C", path.string()};
    full.insert(full.end(), args.begin(), args.end());
    return TempRepo().try_git(full);
  }
  static bool has_commit(const fs::path& path) {
    return git_in(path, {"rev-parse", "--verify", "-q", "HEAD"}).ok;
  }

  TempRepo scratch_;
  Commands commands_;
};

TEST_F(InitRepository, WithEverythingOffOnlyInitialisesAndAnswersTheCanonicalPath) {
  const fs::path target = dir("plain");
  fs::create_directory(target);
  fs::create_directory_symlink(target, dir("via-link"));
  const Answer a = init(dir("via-link"), {});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, fs::canonical(target).string());
  EXPECT_TRUE(fs::is_directory(target / ".git"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{".git"});
  EXPECT_FALSE(has_commit(target));
}

TEST_F(InitRepository, AMissingDirectoryIsCreatedOnlyWhenAskedFor) {
  const fs::path target = dir("a/b/c");
  const Answer refused = init(target, {});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.code(), "REPO_NOT_FOUND");
  const std::string text = "Path does not exist or is not a directory: " + target.string();
  EXPECT_EQ(refused.message(), "Not a git repository: " + text);
  EXPECT_EQ(refused.value["details"], (json{{"path", text}}));
  EXPECT_FALSE(fs::exists(dir("a")));

  const Answer made = init(target, {{"createDir", true}, {"readme", true}});
  ASSERT_TRUE(made.ok) << made;
  EXPECT_EQ(read_text(target / "README.md"), "# c\n");
}

// Runs the process in `dir` for its lifetime, so whatever a relative path would make lands
// where the test looks.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path old_;
};

TEST_F(InitRepository, APathThatIsNotAbsoluteIsRefusedBeforeAnythingIsMade) {
  const fs::path cwd = dir("cwd");
  fs::create_directory(cwd);
  const InDirectory in(cwd);
  const std::string relative = "Invalid path: it must be an absolute path";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"korvane-new", relative},
      {"./korvane-new", relative},
      {"nested/korvane-new", relative},
      {".", relative},
      {"", relative},
      {"-f", "Invalid path: -f"},
      {"--template=x", "Invalid path: --template=x"},
      // The file system would stop at the NUL and make the directory before it.
      {dir("cut").string() + std::string("\0tail", 5), "Invalid argument: a text holds a NUL byte"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(json(k.path).dump());
    const Answer a = commands_.call(
        "init_repository", {{"path", k.path}, {"createDir", true}, {"readme", true},
                            {"korvanerc", true}, {"initialCommit", true}});
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.value, (json{{"code", "INTERNAL"}, {"message", k.message}}));
  }
  EXPECT_TRUE(fs::is_empty(cwd));
  EXPECT_FALSE(fs::exists(dir("cut")));

  const Answer made = init(dir("absolute"), {{"createDir", true}});
  ASSERT_TRUE(made.ok) << made;
  EXPECT_TRUE(fs::is_directory(dir("absolute") / ".git"));
  EXPECT_TRUE(fs::is_empty(cwd));
}

TEST_F(InitRepository, NeverReplacesAFileThatIsAlreadyThereAndCommitsWhatIsThere) {
  const fs::path target = dir("Existing Project");
  write_text(target / "README.md", "my own notes\n");
  write_text(target / ".korvanerc", "{\"defaultRemote\":\"upstream\"}\n");
  write_text(target / "src.txt", "code\n");

  // Every starter file asked for is already there: nothing is written, yet the first commit
  // asked for is made, with everything in the folder and the user's files unchanged.
  Answer a = init(target, {{"readme", true}, {"korvanerc", true}, {"initialCommit", true}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(read_text(target / "README.md"), "my own notes\n");
  EXPECT_EQ(read_text(target / ".korvanerc"), "{\"defaultRemote\":\"upstream\"}\n");
  ASSERT_TRUE(has_commit(target));
  EXPECT_EQ(git_in(target, {"log", "--format=%s"}).out, "Initial commit\n");
  EXPECT_EQ(git_in(target, {"ls-tree", "--name-only", "HEAD"}).out, ".korvanerc\nREADME.md\nsrc.txt\n");
  EXPECT_EQ(git_in(target, {"show", "HEAD:README.md"}).out, "my own notes\n");

  // A repository with history keeps it: a new starter file is written, nothing committed.
  a = init(target, {{"readme", true}, {"gitignoreTemplate", "Rust"}, {"initialCommit", true}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(read_text(target / "README.md"), "my own notes\n");
  EXPECT_EQ(read_text(target / ".gitignore"), "/target\nCargo.lock\n**/*.rs.bk\n*.pdb\n");
  EXPECT_EQ(git_in(target, {"log", "--format=%s"}).out, "Initial commit\n");
  EXPECT_EQ(git_in(target, {"status", "--porcelain"}).out, "?? .gitignore\n");
}

TEST_F(InitRepository, WritesTheStarterFilesOfAnEmptyFolder) {
  const fs::path target = dir("My App");
  fs::create_directory(target);
  const Answer a = init(target.string() + "/", {{"readme", true},
                                               {"korvanerc", true},
                                               {"gitignoreTemplate", "macOS"},
                                               {"initialCommit", true}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(read_text(target / "README.md"), "# My App\n");
  EXPECT_EQ(read_text(target / ".korvanerc"), "{}\n");
  EXPECT_EQ(read_text(target / ".gitignore").substr(0, 12), ".DS_Store\n.A");
  EXPECT_EQ(git_in(target, {"ls-tree", "--name-only", "HEAD"}).out,
            ".gitignore\n.korvanerc\nREADME.md\n");
}

TEST_F(InitRepository, TemplatesComeFromGitHubWithATokenElseFromTheBuiltInOnes) {
  korvane::testing::HttpStub stub;
  ScopedEnv base("KORVANE_GITHUB_API_URL", stub.base_url().c_str());
  stub.on("GET", "/gitignore/templates/Rust",
          korvane::testing::Response{200, {}, R"({"name":"Rust","source":"fetched\n"})"});
  const struct {
    const char* name;
    const char* token;
    const char* want;  // nullptr: no .gitignore
  } cases[] = {
      {"Rust", nullptr, "/target\nCargo.lock\n**/*.rs.bk\n*.pdb\n"},
      {"rust", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"Rust", "tok", "fetched\n"},
      {"Go", "tok", "# Binaries\n"},  // the service has no such template: built-in
  };
  int n = 0;
  for (const auto& c : cases) {
    ScopedEnv token("GITHUB_TOKEN", c.token);
    const fs::path target = dir("t" + std::to_string(n++));
    const Answer a = init(target, {{"createDir", true}, {"gitignoreTemplate", c.name}});
    ASSERT_TRUE(a.ok) << c.name << ": " << a;
    if (c.want) {
      EXPECT_EQ(read_text(target / ".gitignore").substr(0, std::string(c.want).size()), c.want)
          << c.name;
    } else {
      EXPECT_FALSE(fs::exists(target / ".gitignore")) << c.name;
    }
  }
}

TEST_F(InitRepository, WithoutAnIdentityACommitIsRefusedBeforeAnythingIsMade) {
  korvane::testing::WithoutGitIdentity no_identity;
  // The scratch folder is itself a repository: an identity set there is not the new one's.
  ASSERT_TRUE(git_in(scratch_.path(), {"config", "user.name", "Outer"}).ok);
  ASSERT_TRUE(git_in(scratch_.path(), {"config", "user.email", "outer@example.com"}).ok);
  const json wants_commit = {{"readme", true}, {"korvanerc", true}, {"initialCommit", true}};

  const fs::path fresh = dir("anon");
  json create = wants_commit;
  create["createDir"] = true;
  Answer a = init(fresh, create);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "IDENTITY_NOT_SET") << a;
  EXPECT_FALSE(fs::exists(fresh));

  const fs::path existing = dir("existing");
  write_text(existing / "notes.txt", "mine\n");
  a = init(existing, wants_commit);
  EXPECT_EQ(a.code(), "IDENTITY_NOT_SET") << a;
  EXPECT_FALSE(fs::exists(existing / ".git"));
  EXPECT_FALSE(fs::exists(existing / "README.md"));

  // Without a commit to make, no identity is needed.
  json no_commit = wants_commit;
  no_commit["initialCommit"] = false;
  a = init(existing, no_commit);
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(read_text(existing / "README.md"), "# existing\n");
  EXPECT_FALSE(has_commit(existing));

  // A repository of its own with a local identity, or the identity variables, are enough:
  // the half-made repository above gets its first commit on the retry.
  ASSERT_TRUE(git_in(existing, {"config", "user.name", "Local"}).ok);
  ASSERT_TRUE(git_in(existing, {"config", "user.email", "local@example.com"}).ok);
  a = init(existing, wants_commit);
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(git_in(existing, {"log", "--format=%an %s"}).out, "Local Initial commit\n");
  EXPECT_EQ(git_in(existing, {"ls-tree", "--name-only", "HEAD"}).out, ".korvanerc\nREADME.md\nnotes.txt\n");

  {
    ScopedEnv an("GIT_AUTHOR_NAME", "Env Author"), ae("GIT_AUTHOR_EMAIL", "author@example.com");
    ScopedEnv cn("GIT_COMMITTER_NAME", "Env Committer"), ce("GIT_COMMITTER_EMAIL", "c@example.com");
    a = init(fresh, create);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(git_in(fresh, {"log", "--format=%an/%cn %s"}).out, "Env Author/Env Committer Initial commit\n");
  }
  {
    // An author alone is not enough: git needs a committer too.
    ScopedEnv an("GIT_AUTHOR_NAME", "Env Author"), ae("GIT_AUTHOR_EMAIL", "author@example.com");
    a = init(dir("author-only"), create);
    EXPECT_EQ(a.code(), "IDENTITY_NOT_SET") << a;
    EXPECT_FALSE(fs::exists(dir("author-only")));
  }
  // A repository that already has history needs no identity to be created again.
  a = init(fresh, create);
  ASSERT_TRUE(a.ok) << a;
}

TEST_F(InitRepository, TheRemoteUrlIsTrimmedAndNeverReadAsAnOption) {
  const struct {
    const char* given;
    const char* stored;  // nullptr: no origin
  } cases[] = {
      {"  file:///srv/repo.git \n", "file:///srv/repo.git"},
      {"   ", nullptr},
      {"--upload-pack=touch owned", "--upload-pack=touch owned"},
      {"-x", "-x"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path target = dir("r" + std::to_string(n++));
    const Answer a = init(target, {{"createDir", true}, {"remoteUrl", c.given}});
    ASSERT_TRUE(a.ok) << c.given << ": " << a;
    const GitOutcome url = git_in(target, {"config", "--get", "remote.origin.url"});
    if (c.stored) {
      EXPECT_EQ(url.out, std::string(c.stored) + "\n") << c.given;
    } else {
      EXPECT_FALSE(url.ok) << c.given;
    }
  }
  EXPECT_FALSE(fs::exists(scratch_.path() / "owned"));
}

TEST_F(InitRepository, ACredentialInTheRemoteUrlNeverReachesTheDebugLog) {
  const fs::path target = dir("has-origin");
  ASSERT_TRUE(init(target, {{"createDir", true}, {"remoteUrl", "file:///srv/first.git"}}).ok);
  debug::set_enabled(true);
  // A second origin fails, and a failed run is logged with its arguments.
  const Answer a =
      init(target, {{"remoteUrl", "https://ada:s3cret-token@example.com/r.git"}});
  debug::set_enabled(false);
  EXPECT_FALSE(a.ok);
  const std::string log = read_text(debug::log_file_path(debug::dev()));
  EXPECT_NE(log.find("example.com/r.git"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret-token"), std::string::npos) << log;
}

TEST(InstallIdCommand, AnswersTheStoredIdentifier) {
  Commands c;
  const Answer first = c.call("get_install_id", json::object());
  ASSERT_TRUE(first.ok) << first;
  ASSERT_TRUE(first.value.is_string());
  EXPECT_EQ(first.value.get<std::string>().size(), 36u);
  const fs::path file = fs::path(std::getenv("HOME")) / ".korvane" / ".install-id";
  EXPECT_EQ(read_text(file), first.value.get<std::string>());
  EXPECT_EQ(c.call("get_install_id", json::object()), first);
}

TEST(ResolvePathCommand, AnswersWhetherTheNormalisedPathExists) {
  TempRepo repo;
  repo.write("README.md", "x");
  Commands c;
  const Answer a =
      c.call("resolve_path", {{"repoPath", repo.dir()}, {"relativePath", "src/../README.md"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"exists", true}, {"path", repo.dir() + "/README.md"}}));
  // One ".." more than the folder is deep: the last one cannot climb above the root.
  std::string up = "../";
  for (const auto& part : repo.path().relative_path()) up += part.empty() ? "" : "../";
  const Answer root = c.call("resolve_path", {{"repoPath", repo.dir()}, {"relativePath", up + "x"}});
  EXPECT_EQ(root.value, (json{{"exists", false}, {"path", "/x"}}));
  // Below a folder that is not there, the folder is the failure, not the path.
  const Answer gone = c.call("resolve_path", {{"repoPath", "/a"}, {"relativePath", "x"}});
  EXPECT_FALSE(gone.ok) << gone;
  EXPECT_EQ(gone.code(), "REPO_NOT_FOUND") << gone;
}

}  // namespace repo_create_commands_test
}  // namespace
}  // namespace korvane::app::commands
