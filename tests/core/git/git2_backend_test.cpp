// The libgit2 backend beyond the shared contract (git_backend_cli_test.cpp runs that table
// against both backends): what only this backend does, its caches, the write lock and the
// index-lock wait.

#include "core/git/git2_backend.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <git2/errors.h>

#include "core/git/git.hpp"
#include "core/git/git_backend_cli.hpp"
#include "tests/support/temp_repo.hpp"

namespace fs = std::filesystem;

namespace korvane {
namespace testing {

// libgit2 reads configuration from its own search paths, not from the environment git
// honours. Tests point them into the private HOME and give libgit2, in its own global
// file, the identity the sandbox gives git through GIT_AUTHOR_NAME and friends.
fs::path git2_global_dir() {
  // The initializer of a function-local static runs once, even with several threads calling, so
  // the files and search paths are set up on the first call and later calls just return the
  // directory. The openers in this file call it before they open a repository, because the
  // identity has to be in place by then.
  static const fs::path dir = [] {
    const char* home = std::getenv("HOME");
    const fs::path h = home ? fs::path(home) : fs::temp_directory_path();
    const fs::path root = h / ".korvane-git2-test";
    // This also creates root itself, which the write below needs: an ofstream creates a file but
    // not its parent directory.
    fs::create_directories(root / "system");
    fs::create_directories(h / ".config" / "git");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before libgit2 is pointed at the directory.
    std::ofstream(root / ".gitconfig")
        << "[user]\n\tname = Ada Tester\n\temail = ada@example.com\n";
    // The system directory is left empty, so settings installed on the machine running the tests
    // cannot change their results.
    git2_testing::set_config_search_paths(root, h / ".config" / "git", root / "system");
    return root;
  }();
  return dir;
}

// Reduces a failed open to a null pointer and drops the error, so a caller has to check the
// pointer before using it.
std::shared_ptr<GitBackend> open_git2_for_tests(const std::string& path) {
  git2_global_dir();
  auto b = open_git2_backend(path);
  return b ? *b : nullptr;
}

}  // namespace testing

namespace {
namespace git2_backend_test {

using korvane::testing::TempRepo;

// The expression is evaluated once and its result bound to r_, which keeps a temporary alive for
// the message; error() is read only on failure. ASSERT_TRUE returns from the enclosing function,
// so the macro fits only functions that return void. The do/while makes it one statement that
// takes a semicolon.
#define ASSERT_GIT_OK(expr)                                                           \
  do {                                                                                \
    auto&& r_ = (expr);                                                               \
    ASSERT_TRUE(r_.has_value()) << #expr << ": " << (r_ ? "" : r_.error().message()); \
  } while (0)

// Uses EXPECT_TRUE because an ASSERT cannot be used in a function that returns a value. A failed
// open is therefore recorded with its message and the caller receives null.
std::shared_ptr<Git2Backend> open_git2(const std::string& path) {
  testing::git2_global_dir();
  auto b = Git2Backend::open(path);
  EXPECT_TRUE(b) << (b ? "" : b.error().message());
  return b ? *b : nullptr;
}

std::shared_ptr<Git2Backend> open_git2(const TempRepo& repo) { return open_git2(repo.dir()); }

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The result points into the vector passed in, so that vector must outlive it: keep the log in a
// named variable rather than passing a temporary. Null means no commit has this hash.
const CommitInfo* find_commit(const std::vector<CommitInfo>& log, const std::string& hash) {
  for (const auto& c : log) {
    if (c.hash == hash) return &c;
  }
  return nullptr;
}

// The paths in a commit's tree.
std::set<std::string> files_in(TempRepo& repo, const std::string& rev) {
  std::set<std::string> out;
  const std::string listing = repo.git({"ls-tree", "-r", "--name-only", rev});
  std::size_t start = 0;
  // Splits at newlines and accepts a last line without one. For "a\nb" the first pass inserts "a"
  // and moves start to 2, the second finds no newline, inserts "b" and stops. An empty listing
  // skips the loop and gives an empty set.
  while (start < listing.size()) {
    const auto nl = listing.find('\n', start);
    out.insert(listing.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// Sets both access and modification time to the given number of seconds before now. A negative
// value gives a time in the future: -120 is two minutes ahead.
void set_mtime(const fs::path& p, std::time_t seconds_ago) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanoseconds are kept, so the age starts at exactly seconds_ago and grows only by the time
  // that passes before it is read. With the fraction cut off, a file set to 29 could already look
  // up to a second older.
  const timespec t{now.tv_sec - seconds_ago, now.tv_nsec};
  const timespec times[2] = {t, t};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The back-off runs at full length only where a test says so.
class ImmediateIndexLockWait {
 public:
  // The delay is set through a free function and not on one backend, so a test creates this object
  // before the calls that should not wait.
  ImmediateIndexLockWait() {
    git2_testing::set_index_lock_first_delay(std::chrono::milliseconds(0));
  }
  // Runs at the end of the scope, also when an ASSERT leaves the test early, so later tests get
  // the 50 ms back. It sets that fixed value and not the previous one, so with two nested objects
  // the inner one would end the effect of the outer.
  ~ImmediateIndexLockWait() {
    git2_testing::set_index_lock_first_delay(std::chrono::milliseconds(50));
  }
};

// --- opening and errors ------------------------------------------------------------------

TEST(Git2Backend, OpensOnlyTheTopOfAWorkingTreeOrAGitDirectory) {
  TempRepo repo;
  repo.commit("dir/a.txt", "a");
  // This test opens through Git2Backend::open directly, without the open_git2 helper, so it has to
  // set up the search paths itself.
  testing::git2_global_dir();
  EXPECT_TRUE(Git2Backend::open(repo.dir()));
  EXPECT_TRUE(Git2Backend::open((repo.path() / ".git").string()));
  // The repository is not searched for in parent directories: dir lies inside a valid working tree
  // and is still refused. The error text has to begin with the path that was asked for.
  auto sub = open_git2_backend((repo.path() / "dir").string());
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error().kind(), GitErrorKind::NotARepository);
  EXPECT_TRUE(sub.error().text().starts_with((repo.path() / "dir").string() + ": "));
}

TEST(Git2Backend, TranslatesLibgit2ErrorsByClassAndCode) {
  struct Case {
    int code;
    int error_class;
    std::string message;
    GitErrorKind kind;
  };
  // Rows are chosen so that neighbours differ in one input. GIT_ENOTFOUND with
  // GIT_ERROR_REPOSITORY gives NotARepository, while the same code with GIT_ERROR_REFERENCE gives
  // Other, and so does GIT_ERROR with the repository class and the very same message.
  const Case cases[] = {
      // The class first: a network part failed, whatever the code.
      {GIT_ERROR, GIT_ERROR_NET, "failed to connect", GitErrorKind::Network},
      {GIT_ENOTFOUND, GIT_ERROR_HTTP, "unexpected http status code: 404", GitErrorKind::Network},
      {GIT_ERROR, GIT_ERROR_SSH, "failed to authenticate SSH session", GitErrorKind::Authentication},
      // Then the code.
      {GIT_EAUTH, GIT_ERROR_CALLBACK, "credentials refused", GitErrorKind::Authentication},
      {GIT_ECERTIFICATE, GIT_ERROR_CALLBACK, "certificate check failed", GitErrorKind::Network},
      {GIT_ELOCKED, GIT_ERROR_OS, "failed to create locked file 'x/.git/index.lock': File exists",
       GitErrorKind::LockContention},
      {GIT_ENOTFOUND, GIT_ERROR_REPOSITORY, "repository not found: /tmp/x",
       GitErrorKind::NotARepository},
      {GIT_ENOTFOUND, GIT_ERROR_REPOSITORY, "could not find repository at '/tmp/x'",
       GitErrorKind::NotARepository},
      // Not found is a missing repository only when the repository is what was looked for.
      {GIT_ENOTFOUND, GIT_ERROR_REFERENCE, "reference 'refs/heads/x' not found", GitErrorKind::Other},
      {GIT_ENOTFOUND, 99, "repository not found", GitErrorKind::Other},
      {GIT_EEXISTS, GIT_ERROR_REFERENCE, "a reference with that name already exists",
       GitErrorKind::Other},
      // The message never decides: these say "not found", "repository", "lock" and "timed out".
      {GIT_ERROR, GIT_ERROR_REPOSITORY, "repository not found: /tmp/x", GitErrorKind::Other},
      {GIT_ERROR, GIT_ERROR_OS, "index.lock: lock file exists", GitErrorKind::Other},
      {GIT_ERROR, 99, "timed out", GitErrorKind::Other},
  };
  for (const auto& c : cases) {
    const GitError e = git2_error_from(c.code, c.error_class, c.message);
    EXPECT_EQ(e.kind(), c.kind) << c.code << " " << c.error_class << " " << c.message;
    // Whatever kind is chosen, the libgit2 message has to come through unchanged.
    EXPECT_EQ(e.text(), c.message);
  }
}

// --- committing --------------------------------------------------------------------------

TEST(Git2Commit, IncludesWhatGitStagedSinceTheLastCommitAndAmend) {
  // Staging is done by separate git processes while the backend stays open, so each commit depends
  // on the backend noticing that the index file changed on disk.
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  auto b = open_git2(repo);
  repo.write("one.txt", "1\n").git({"add", "one.txt"});
  const std::string first = b->create_commit("one", false).value();
  // Staged behind the backend's write handle, which has already read the index once.
  repo.write("two.txt", "2\n").git({"add", "two.txt"});
  const std::string second = b->create_commit("two", false).value();
  repo.write("three.txt", "3\n").git({"add", "three.txt"});
  const std::string amended = b->create_commit("two and three", true).value();

  // The trees are read back with git, so a commit built from an outdated index shows up as a
  // missing file. A stale read would, for example, leave two.txt out of the second commit.
  EXPECT_EQ(files_in(repo, first), (std::set<std::string>{"base.txt", "one.txt"}));
  EXPECT_EQ(files_in(repo, second), (std::set<std::string>{"base.txt", "one.txt", "two.txt"}));
  EXPECT_EQ(files_in(repo, amended),
            (std::set<std::string>{"base.txt", "one.txt", "two.txt", "three.txt"}));
  EXPECT_EQ(repo.rev("HEAD"), amended);
  // The amended commit has the first one as its parent, which shows that it replaced the second
  // commit and was not stacked on top of it.
  EXPECT_EQ(repo.rev("HEAD~1"), first);
  // An empty staged diff means that the index on disk agrees with the new HEAD, so the commit left
  // nothing behind as still staged.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(Git2Commit, FirstCommitHasNoParentsButAnUnreadableHeadFailsTheCommit) {
  TempRepo repo;
  repo.write("a.txt", "a\n").git({"add", "a.txt"});
  auto b = open_git2(repo);
  const std::string root = b->create_commit("root", false).value();
  EXPECT_EQ(repo.git({"rev-list", "--parents", "-n", "1", root}), root);  // no parent ids

  // Only an unborn branch starts a new history: a branch file that is not an id fails
  // the commit and stays as it was.
  repo.write("b.txt", "b\n").git({"add", "b.txt"});
  const fs::path ref = repo.path() / ".git/refs/heads/main";
  // HEAD still names main, but the branch file now holds text that cannot be parsed. Treating this
  // like an unborn branch would write a second root commit and cut off the existing history.
  std::ofstream(ref, std::ios::trunc) << "not an object id\n";
  EXPECT_FALSE(b->create_commit("after corruption", false));
  std::ifstream in(ref);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "not an object id");
}

TEST(Git2Commit, AmendKeepsTheAuthorRestampsTheCommitterAndChangesMessageAndTree) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "original");  // dated 2024
  const std::string author = repo.git({"log", "-1", "--format=%an|%ae|%at"});
  // The committer time is kept as a number because the amend has to move it forward: the fixture's
  // commit carries a 2024 date, while the amend uses the current clock.
  const long long committed = std::stoll(repo.git({"log", "-1", "--format=%ct"}));
  repo.write("a.txt", "2\n").git({"add", "a.txt"});
  auto b = open_git2(repo);
  ASSERT_GIT_OK(b->create_commit("reworded", true));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an|%ae|%at"}), author);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%cn|%ce"}), "Ada Tester|ada@example.com");
  EXPECT_GT(std::stoll(repo.git({"log", "-1", "--format=%ct"})), committed);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "reworded");
  EXPECT_EQ(repo.git({"show", "HEAD:a.txt"}), "2");
  // The original was the only commit, so a count of 1 shows that amending a root commit yields
  // another root commit and not a child.
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "1");
}

TEST(Git2Commit, UsesTheIdentityConfiguredAfterTheBackendWasOpened) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open_git2(repo);
  // The name goes into the repository's own configuration, which outranks the global file with
  // "Ada Tester". A backend that kept the identity from when it was opened would still commit
  // under the old name.
  repo.git({"config", "user.name", "Later Name"});
  repo.write("a.txt", "2").git({"add", "a.txt"});
  ASSERT_GIT_OK(b->create_commit("by the new name", false));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an|%cn"}), "Later Name|Later Name");
}

TEST(Git2Commit, SigningSettingFollowsGitsBooleanRules) {
  struct Case {
    std::string value;
    bool signs;
  };
  const Case cases[] = {{"true", true},   {"TRUE", true}, {"yes", true},  {"on", true}, {"1", true},
                        {"false", false}, {"no", false},  {"off", false}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempRepo repo;
    repo.commit("a.txt", "1");
    // A stand-in for gpg that reports success, so a commit that went through git is signed.
    const fs::path fake_gpg = repo.path().parent_path() / "fake-gpg";
    // git reads the signature from standard output and looks for the SIG_CREATED status line on
    // standard error, so the script has to provide both. The cat drains the commit text that git
    // pipes in; otherwise the script could exit while git is still writing.
    std::ofstream(fake_gpg) << "#!/bin/sh\ncat >/dev/null\n"
                               "printf '\\n[GNUPG:] SIG_CREATED D 1 8 00 1700000000 FAKE\\n' >&2\n"
                               "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nfake\\n"
                               "-----END PGP SIGNATURE-----\\n'\n";
    // git starts the program as an executable, and a newly written file has no execute permission.
    fs::permissions(fake_gpg, fs::perms::owner_all);
    repo.git({"config", "gpg.program", fake_gpg.string()});
    repo.git({"config", "commit.gpgsign", c.value});
    repo.write("a.txt", "2").git({"add", "a.txt"});
    auto b = open_git2(repo);
    const std::string id = b->create_commit("maybe signed", false).value();
    // Whichever way the commit was made, the returned id has to be the new HEAD.
    EXPECT_EQ(id, repo.head());
    const std::string raw = repo.git({"cat-file", "commit", "HEAD"});
    // The gpgsig header is part of the raw commit object, so this checks both directions: it has
    // to be there for the true spellings and absent for the false ones.
    EXPECT_EQ(raw.find("gpgsig ") != std::string::npos, c.signs);
  }
}

// --- blame of the working file -----------------------------------------------------------

TEST(Git2Blame, AttributesEditedWorkingFileLinesLikeGit) {
  TempRepo repo;
  repo.commit("f.txt", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n", "one");
  repo.commit("f.txt", "l1\nl2\nX3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n", "two");
  // Several edits at once: a line added on top, one changed, one split, one deleted,
  // one appended.
  repo.write("f.txt", "N0\nl1\nX3\nl4\nM5\nM5b\nl6\nl8\nl9\nl10\nEND\n");
  auto b = open_git2(repo);
  // The same file is blamed by both backends, so git's own answer serves as the expected value for
  // content, hash and author of each line.
  const auto ours = b->blame("f.txt", std::nullopt).value();
  const auto gits = CliBackend(repo.dir()).blame("f.txt", std::nullopt).value();
  ASSERT_EQ(ours.size(), gits.size());
  // Ten committed lines lose l2 and l7, l5 becomes the two lines M5 and M5b, and N0 and END are
  // added: 10 - 2 + 1 + 2 = 11.
  ASSERT_EQ(ours.size(), 11u);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ours[i].line_no, i + 1);
    EXPECT_EQ(ours[i].content, gits[i].content);
    EXPECT_EQ(ours[i].hash, gits[i].hash);
    EXPECT_EQ(ours[i].author, gits[i].author);
  }
  // Lines that exist only in the working file carry git's all-zero id and its placeholder author.
  // Index 0 is the new N0, index 1 is l1 from the first commit, and index 2 is X3 from the second.
  EXPECT_EQ(ours[0].hash, std::string(40, '0'));
  EXPECT_EQ(ours[0].author, "Not Committed Yet");
  EXPECT_EQ(ours[2].hash, repo.rev("HEAD"));
  EXPECT_EQ(ours[1].hash, repo.rev("HEAD~1"));

  // With a revision, the committed file at that revision, whatever the working tree holds.
  const auto old = b->blame("f.txt", std::string("HEAD~1")).value();
  ASSERT_EQ(old.size(), 10u);
  // Index 2 is the third line, which still reads l3 at HEAD~1 because the second commit is what
  // turned it into X3.
  EXPECT_EQ(old[2].content, "l3");
  EXPECT_EQ(old[2].hash, repo.rev("HEAD~1"));
}

TEST(Git2Blame, WorkingFileWithWindowsLineEndingsStillMatchesItsCommittedLines) {
  TempRepo repo;
  // With this setting the file is stored with LF while the working copy has CRLF. Comparing the
  // raw bytes would make all three lines look changed, so the working file has to be normalised
  // first.
  repo.git({"config", "core.autocrlf", "true"});
  repo.commit("f.txt", "a\nb\nc\n");
  repo.write("f.txt", "a\r\nB\r\nc\r\n");
  const auto lines = open_git2(repo)->blame("f.txt", std::nullopt).value();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].hash, repo.head());
  EXPECT_EQ(lines[1].hash, std::string(40, '0'));
  // The carriage return must not end up in the reported content either.
  EXPECT_EQ(lines[1].content, "B");
  EXPECT_EQ(lines[2].hash, repo.head());
}

// --- history -----------------------------------------------------------------------------

TEST(Git2Log, CountZeroMeansEverythingAndLogAllSeesTagsRemotesAndStash) {
  TempRepo repo;
  repo.commit("a.txt", "1").commit("a.txt", "2").commit("a.txt", "3").bare_remote("origin");
  repo.branch("tagged").checkout("tagged").commit("t.txt", "t").tag("only-tag").checkout("main");
  // Once the branch is gone, its commit can be reached only through the tag, so finding it later
  // proves that log_all starts from tags as well.
  repo.git({"branch", "-D", "tagged"});
  repo.write("a.txt", "stashed").git({"stash"});
  auto b = open_git2(repo);
  EXPECT_EQ(b->log(0, 0, std::nullopt).value().size(), 3u);
  // The second argument skips commits from the newest end, so skipping one of three leaves two.
  // Skipping more than there are gives an empty list and no error.
  EXPECT_EQ(b->log(0, 1, std::nullopt).value().size(), 2u);
  EXPECT_TRUE(b->log(5, 10, std::nullopt).value().empty());
  const auto all = b->log_all(0, std::nullopt).value();
  const auto* tagged = find_commit(all, repo.rev("only-tag"));
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->refs, std::vector<std::string>{"tag: only-tag"});
  EXPECT_NE(find_commit(all, repo.rev("stash@{0}")), nullptr);
  const auto* head = find_commit(all, repo.head());
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(contains(head->refs, "main"));
  EXPECT_TRUE(contains(head->refs, "origin/main"));
  // Every parent comes after all of its children.
  for (std::size_t i = 0; i < all.size(); ++i) {
    // For each commit i, none of its parents may appear at positions 0 to i. Finding one there
    // would mean that a parent was listed before its child.
    for (const auto& p : all[i].parents) {
      for (std::size_t j = 0; j <= i; ++j) EXPECT_NE(all[j].hash, p);
    }
  }
  EXPECT_TRUE(b->log(5, 0, std::string("HEAD~1")).value().size() == 2u);
}

TEST(Git2Log, SinceFilterSkipsOldCommitsWithoutStoppingAtThem) {
  TempRepo repo;
  repo.commit("a.txt", "root");
  // A commit with a committer clock far in the past, between two recent ones.
  const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});
  const std::string body = "tree " + tree + "\nparent " + repo.head() +
                           "\nauthor Old <old@example.com> 1000000000 +0000\n"
                           "committer Old <old@example.com> 1000000000 +0000\n\nold clock\n";
  auto made = repo.try_git({"hash-object", "-t", "commit", "-w", "--stdin"}, &body);
  ASSERT_TRUE(made.ok) << made.err;
  std::string old = made.out;
  // The id is passed on as an argument, so the newline after it has to go.
  old.erase(old.find_last_not_of("\n") + 1);
  // History is now root, then the commit with the old clock, then top. A walk that stopped at the
  // first commit older than the limit would never reach root.
  repo.git({"update-ref", "refs/heads/main", old});
  repo.commit("a.txt", "top");
  // A year before the fixture's clock, whatever today's date.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Whole days since the fixture's clock plus 365 put the limit about a year before it. Ten days
  // after that clock, the text would be "375 days ago".
  const std::string since = std::to_string((now - 1704164645) / 86400 + 365) + " days ago";
  auto b = open_git2(repo);
  const auto recent = b->log_all(0, since).value();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].hash, repo.head());
  EXPECT_EQ(recent[1].hash, repo.rev("HEAD~2"));
  EXPECT_EQ(b->log_all(1, since).value().size(), 1u);
  // Text that cannot be parsed is no error: the filter is dropped and all three commits come back.
  EXPECT_EQ(b->log_all(0, std::string("whenever")).value().size(), 3u);  // no filter
}

TEST(Git2Log, SinceTextsParseAsNumberUnitAgo) {
  // A fixed now makes the expected times exact and independent of the day the test runs.
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // A month counts as 30 days (2592000 / 86400) and a year as 365. Words after "ago" are ignored,
  // units are case-sensitive, and a minus sign leads into the future. The last row would need
  // about 3.2e24 seconds, more than 64 bits hold, and has to give no value instead of wrapping
  // round.
  const Case cases[] = {
      {"2 weeks ago", now - 1209600},
      {"1 month ago", now - 2592000},
      {"1 year ago", now - 31536000},
      {"3 days ago please", now - 3 * 86400},
      {"5  minutes\tago", now - 300},
      {"-1 day ago", now + 86400},
      {"+2 hours ago", now - 7200},
      {"3 days", std::nullopt},
      {"3 Days ago", std::nullopt},
      {"1.5 days ago", std::nullopt},
      {"two days ago", std::nullopt},
      {"3 fortnights ago", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999 years ago", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_since_to_epoch(c.text, now), c.expected) << c.text;
}

TEST(Git2Reflog, ListsNewestFirstUpToTheLimit) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open_git2(repo);
  // A limit above the number of entries returns what there is.
  EXPECT_EQ(b->reflog("HEAD", 3).value().size(), 1u);
  repo.commit("a.txt", "2");
  const auto entries = b->reflog("HEAD", 1).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].hash, repo.head());
  // The selector holds the id that HEAD had before the entry, here the first commit, and not a
  // name of the form HEAD@{0}.
  EXPECT_EQ(entries[0].selector, repo.rev("HEAD~1"));
}

// --- the ref-label cache -----------------------------------------------------------------

TEST(Git2RefLabels, RefsChangedOutsideShowAfterInvalidationOrAShortAge) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open_git2(repo);
  // Long enough that only a drop or a shortened age can bring a change in.
  b->set_ref_label_max_age(std::chrono::hours(1));
  // Each call asks the backend again for the newest commit, so the result shows whether the cached
  // labels or new ones were used.
  const auto labels = [&] { return b->log(1, 0, std::nullopt).value().at(0).refs; };
  // This first read also fills the cache. Without it, the next read would build the labels afresh
  // and already show the tag.
  EXPECT_EQ(labels(), std::vector<std::string>{"main"});

  repo.git({"tag", "from-terminal"});
  EXPECT_FALSE(contains(labels(), "tag: from-terminal"));  // still the cached labels
  b->invalidate_caches();  // what the file watcher does
  EXPECT_TRUE(contains(labels(), "tag: from-terminal"));

  repo.git({"tag", "later"});
  EXPECT_FALSE(contains(labels(), "tag: later"));
  b->set_ref_label_max_age(std::chrono::milliseconds(0));  // every label map is too old
  EXPECT_TRUE(contains(labels(), "tag: later"));
  // The long age is put back so that the changes below can appear only because the labels were
  // dropped.
  b->set_ref_label_max_age(std::chrono::hours(1));

  // Ref-changing runs through the backend drop the labels at once, failed ones too.
  ASSERT_GIT_OK(b->run(git::Command{"branch"}.arg("side")));
  EXPECT_TRUE(contains(labels(), "side"));
  // This tag is made behind the backend's back, so it can show up only if the failing delete that
  // follows drops the labels too.
  repo.git({"tag", "unseen"});
  EXPECT_FALSE(b->run(git::Command{"tag"}.flag("-d").arg("no-such-tag")));
  EXPECT_TRUE(contains(labels(), "tag: unseen"));
  // output() is a separate way to run a command, so it has to drop the labels just as run() does.
  ASSERT_TRUE(b->output(git::Command{"branch"}.arg("raw-side")));
  EXPECT_TRUE(contains(labels(), "raw-side"));
  ASSERT_GIT_OK(b->create_tag("made-here", "HEAD", std::nullopt));
  EXPECT_TRUE(contains(labels(), "tag: made-here"));
}

// --- branches and checkout ---------------------------------------------------------------

TEST(Git2Branches, AnEmptyRepositoryHasNoCurrentBranchAndNoHead) {
  TempRepo repo;
  auto b = open_git2(repo);
  // No commit yet is a normal state for current_branch(), which succeeds with an empty value,
  // whereas head_info() has nothing to report and fails.
  EXPECT_EQ(b->current_branch().value(), std::nullopt);
  EXPECT_FALSE(b->head_info());
}

TEST(Git2Branches, RenameDeleteAndUpstreamOfAMissingBranchNameIt) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("origin");
  auto b = open_git2(repo);
  // All three operations run before the loop body starts, and each has to report the same error
  // naming the branch.
  for (auto r : {b->rename_branch("nope", "other"), b->delete_branch("nope", true),
                 b->set_upstream("nope", "origin/main")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GitError::branch_not_found("nope"));
  }
  auto start = b->create_branch("x", "no-such-start");
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error(), GitError::branch_not_found("no-such-start"));
  auto tag = b->create_tag("t", "no-such-target", std::nullopt);
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error(), GitError::other("Cannot find target: no-such-target"));
  EXPECT_EQ(b->reset("no-such", ResetMode::Soft).error(), GitError::other("Cannot find: no-such"));
  EXPECT_EQ(b->graph_ahead_behind("no-such", "main").error(),
            GitError::branch_not_found("no-such"));
  // The two arguments have different errors: an unknown first name is a branch that was not found,
  // an unknown second name is a missing upstream.
  EXPECT_EQ(b->graph_ahead_behind("main", "no-such").error(), GitError::no_upstream("no-such"));
  // A forced delete refuses the branch HEAD is on.
  EXPECT_FALSE(b->delete_branch("main", true));
  EXPECT_EQ(b->current_branch().value(), "main");
}

TEST(Git2Checkout, RemoteOnlyBranchesBecomeTrackingBranchesAndTagsDetach) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("origin");
  repo.tag("v1");
  TempRepo colleague = repo.clone_remote();
  colleague.git({"checkout", "-q", "-b", "fetched-later"});
  colleague.commit("f.txt", "f").git({"push", "-q", "origin", "fetched-later"});
  colleague.git({"checkout", "-q", "-b", "already-known"});
  colleague.commit("k.txt", "k").git({"push", "-q", "origin", "already-known"});
  // Fetching this one branch creates origin/already-known but no remote-tracking ref for
  // fetched-later. That gives the two starting points tested below: a branch known from the
  // remote, and one the repository has no ref for.
  repo.git({"fetch", "-q", "origin", "already-known"});
  auto b = open_git2(repo);

  ASSERT_GIT_OK(b->checkout_branch("already-known"));
  EXPECT_EQ(b->current_branch().value(), "already-known");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "already-known@{upstream}"}),
            "origin/already-known");
  // The file has to be there as well, since moving HEAD without updating the working tree would
  // pass the two checks above.
  EXPECT_EQ(repo.read("k.txt"), "k");

  // Never fetched: neither ref exists, so the branch is fetched first.
  ASSERT_GIT_OK(b->checkout_branch("fetched-later"));
  EXPECT_EQ(b->current_branch().value(), "fetched-later");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "fetched-later@{upstream}"}),
            "origin/fetched-later");
  EXPECT_EQ(repo.read("f.txt"), "f");

  // A tag is no branch anywhere: the fetch fails and the tag is checked out detached.
  ASSERT_GIT_OK(b->checkout_branch("v1"));
  EXPECT_TRUE(b->head_info().value().detached);
  EXPECT_EQ(repo.head(), repo.rev("v1"));
  auto missing = b->checkout_branch("exists-nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), GitError::branch_not_found("exists-nowhere"));
}

TEST(Git2Checkout, FetchesFromAndTracksTheConfiguredDefaultRemote) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("upstream");
  // The only remote here is called upstream, so code that assumed origin could neither fetch the
  // branch nor set what it tracks.
  repo.write(".korvanerc", "{\"defaultRemote\": \"upstream\"}\n");
  TempRepo colleague = repo.clone_remote();
  colleague.git({"checkout", "-q", "-b", "feature"});
  colleague.commit("f.txt", "f").git({"push", "-q", "origin", "feature"});
  auto b = open_git2(repo);
  ASSERT_GIT_OK(b->checkout_branch("feature"));
  EXPECT_EQ(repo.git({"config", "branch.feature.remote"}), "upstream");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "upstream/feature");
  // The tag is pushed after the checkout has fetched, so it exists on the remote alone and the
  // listing has to come from upstream.
  colleague.tag("theirs").git({"push", "-q", "origin", "theirs"});
  invalidate_ls_remote_tags_cache(repo.dir());
  const auto tags = b->tags().value();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "theirs");
  EXPECT_FALSE(tags[0].local);
}

TEST(Git2Checkout, RefusesToOverwriteLocalChangesOrUntrackedFiles) {
  TempRepo repo;
  repo.commit("a.txt", "main\n")
      .branch("other")
      .checkout("other")
      .commit("a.txt", "other\n")
      .commit("n.txt", "tracked on other\n")
      .checkout("main");
  // The refusal is a checkout conflict that names the files: libgit2's as its paths, git's
  // in its own words.
  const auto refused = [](const GitResult<void>& r, const std::string& path) {
    // An ASSERT inside the lambda ends only the lambda; the test goes on, with the failure
    // recorded.
    ASSERT_FALSE(r);
    const GitError& e = r.error();
    EXPECT_EQ(e.kind(), GitErrorKind::CheckoutConflict) << e.message();
    // git prints each affected file on a line of its own after a tab, so the search includes the
    // tab and the newline and cannot match part of a longer path.
    EXPECT_TRUE(e.paths() == std::vector<std::string>{path} ||
                (e.paths().empty() && e.message().find("\t" + path + "\n") != std::string::npos))
        << e.message();
  };
  auto b = open_git2(repo);
  const auto cli = std::make_shared<CliBackend>(repo.dir());
  repo.write("a.txt", "precious edit\n");
  refused(b->checkout_branch("other"), "a.txt");
  // Both backends work on the same repository, so this call also relies on the first refusal
  // having changed nothing.
  refused(cli->checkout_branch("other"), "a.txt");
  EXPECT_EQ(repo.read("a.txt"), "precious edit\n");
  EXPECT_EQ(b->current_branch().value(), "main");

  // Puts a.txt back so that the untracked n.txt is the only thing left to cause a refusal.
  repo.git({"checkout", "--", "a.txt"});
  repo.write("n.txt", "untracked work\n");
  refused(b->checkout_branch("other"), "n.txt");
  refused(cli->checkout_branch("other"), "n.txt");
  EXPECT_EQ(repo.read("n.txt"), "untracked work\n");
  EXPECT_EQ(b->current_branch().value(), "main");
}

// --- tags and the remote tag listing -----------------------------------------------------

TEST(Git2Tags, MarksPushedTagsListsRemoteOnlyOnesAndCachesTheListing) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("origin");
  repo.tag("pushed", "Release\n\nwith a body\n").tag("local-only");
  repo.git({"push", "-q", "origin", "pushed"});
  TempRepo colleague = repo.clone_remote();
  colleague.tag("remote-only", "theirs").git({"push", "-q", "origin", "remote-only"});
  auto b = open_git2(repo);
  // The listing is cached by repository path outside the backend object, so the call takes the
  // directory. Dropping it makes the first tags() ask the remote.
  invalidate_ls_remote_tags_cache(repo.dir());

  const auto tags = b->tags().value();
  std::map<std::string, TagInfo> by_name;
  for (const auto& t : tags) by_name[t.name] = t;
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags.back().name, "remote-only");  // local tags first
  EXPECT_TRUE(by_name.at("pushed").pushed);
  // The whole message is kept, body included, without its final newline.
  EXPECT_EQ(by_name.at("pushed").message, "Release\n\nwith a body");
  EXPECT_FALSE(by_name.at("local-only").pushed);
  const auto& remote_only = by_name.at("remote-only");
  EXPECT_FALSE(remote_only.local);
  EXPECT_TRUE(remote_only.pushed);
  // The tag was created with a message, yet it is reported as not annotated because it is known
  // here only from the remote's listing.
  EXPECT_FALSE(remote_only.annotated);
  // The peeled line of an annotated tag names the commit.
  EXPECT_EQ(remote_only.target_id, colleague.rev("remote-only").substr(0, 7));

  // The listing is kept for a minute; a push or fetch drops it.
  colleague.tag("newer").git({"push", "-q", "origin", "newer"});
  // The remote has four tags by now; three shows that the answer came from the cache.
  EXPECT_EQ(b->tags().value().size(), 3u);
  invalidate_ls_remote_tags_cache(repo.dir());
  EXPECT_EQ(b->tags().value().size(), 4u);
}

TEST(Git2Tags, AListingThatBeganBeforeAPushIsNotKeptAfterIt) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("origin");
  // The remote's answer, read as the listing starts, reaches it a second later: long enough
  // for a push to land in between.
  const fs::path slow = repo.path() / ".git" / "slow-upload-pack";
  std::ofstream(slow) << "#!/bin/sh\ngit-upload-pack \"$@\" | { sleep 1; cat; }\n";
  fs::permissions(slow, fs::perms::owner_all);
  repo.git({"config", "remote.origin.uploadpack", slow.string()});
  repo.git({"config", "protocol.version", "0"});  // the references come before any request
  auto b = open_git2(repo);
  invalidate_ls_remote_tags_cache(repo.dir());

  // The reader's listing is read at once but arrives after about a second. The push and the
  // invalidation come at around 300 ms, so when the reader finishes it holds an answer without v1,
  // which must not be stored as current.
  std::thread reader([&] { ASSERT_TRUE(b->tags()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  repo.tag("v1").git({"push", "-q", "origin", "v1"});
  invalidate_ls_remote_tags_cache(repo.dir());
  // Waiting here gives the outdated listing its chance to be stored before the cache is read
  // again.
  reader.join();

  const auto tags = b->tags().value();
  // If the reader's answer had been kept, v1 would be listed from the local tags but shown as not
  // pushed.
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_TRUE(tags[0].pushed);
}

// --- the write lock and the index lock ---------------------------------------------------

TEST(Git2WriteLock, ConcurrentWritesAndReadsThroughOneBackendAllSucceed) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open_git2(repo);
  // The threads count failures in an atomic and leave the check to the main thread after the join,
  // where it covers all of them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; together
    // with i it gives each branch and tag a name of its own, such as b3-7.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(t) + "-" + std::to_string(i);
        if (!b->create_branch("b" + n, "main")) ++failures;
        if (!b->create_tag("t" + n, "main", std::string("m"))) ++failures;
        if (!b->log_all(5, std::nullopt)) ++failures;
        if (!b->current_branch()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string branches = repo.git({"for-each-ref", "--format=%(refname)", "refs/heads/"});
  // Eight threads with ten branches each, plus main, make 81. The output has no final newline, so
  // 81 lines contain 80 newlines and one is added.
  EXPECT_EQ(std::count(branches.begin(), branches.end(), '\n') + 1, 81);
  EXPECT_EQ(b->tags().value().size(), 80u);
}

TEST(Git2IndexLock, ThirtySecondsOldIsStaleAndTwentyNineIsStillHeld) {
  ImmediateIndexLockWait immediate;
  TempRepo repo;
  repo.commit("a.txt", "1");
  // A trailing slash still names the repository by its last component.
  auto b = open_git2(repo.dir() + "/");
  const std::string name = repo.path().filename().string();
  const fs::path lock = repo.path() / ".git/index.lock";
  std::ofstream(lock) << "";

  // One second below the limit the lock counts as held by a running process, and at 30 it counts
  // as left over from a crash. The two errors give the user different advice, so the boundary
  // matters.
  set_mtime(lock, 29);
  auto held = b->create_commit("x", false);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), GitError::lock_contention(
                              ".git/index.lock is held by another process in '" + name +
                              "'. Close other git-aware tools or wait for them to finish."));

  set_mtime(lock, 30);
  auto stale = b->create_commit("x", false);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), GitError::stale_lock(name, 30));

  set_mtime(lock, -120);  // a clock from the future is no evidence of a crash
  EXPECT_EQ(b->create_commit("x", false).error().kind(), GitErrorKind::LockContention);

  set_mtime(lock, 3600);
  // Reset and checkout have to go through the same lock check as a commit. Checking out main is
  // refused even though it is already the current branch.
  for (auto r : {b->reset("HEAD", ResetMode::Hard), b->checkout_branch("main")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), GitErrorKind::StaleLock);
  }
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "1");  // nothing was committed
}

TEST(Git2IndexLock, WaitsForALockThatGoesAwayAndThenProceeds) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  repo.write("a.txt", "2").git({"add", "a.txt"});
  // The short-wait helper is left out here on purpose, so the real back-off with its first delay
  // of 50 ms applies.
  auto b = open_git2(repo);
  const fs::path lock = repo.path() / ".git/index.lock";
  std::ofstream(lock) << "";
  // The lock goes after 120 ms, later than the first delay, so one retry is not enough and the
  // backend has to keep waiting.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    fs::remove(lock);
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = b->create_commit("after the wait", false);
  // The join comes before the assertion because a failed ASSERT returns at once, and destroying a
  // thread that is still joinable terminates the program.
  releaser.join();
  ASSERT_GIT_OK(r);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "after the wait");
}

}  // namespace git2_backend_test
}  // namespace
}  // namespace korvane
