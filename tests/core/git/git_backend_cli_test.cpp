// The repository-interface contract, run on real repositories. The suite is
// parameterised over backend factories so every implementation answers the same table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "core/git/git.hpp"
#include "core/git/git_backend.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/git_parsers.hpp"
#include "core/worktree/worktree_status.hpp"
#include "tests/support/files.hpp"
#include "tests/support/no_identity.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane {
namespace {
namespace git_backend_cli_test {

using korvane::testing::TempRepo;
namespace fs = std::filesystem;

using Factory = std::function<std::shared_ptr<GitBackend>(const std::string&)>;

// One row of the suite's parameters. `make` may answer null for a path the backend cannot open,
// which the plain-directory test relies on, so a caller that passes anything but a real repository
// has to check the pointer.
struct BackendParam {
  std::string name;
  Factory make;
  bool in_process = false;  // the libgit2 backend, where its records legitimately differ
};

// GoogleTest prints a parameter through this operator when it describes a test; without it the
// report would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const BackendParam& p) { return os << p.name; }

// Binding the result to `r_` runs `expr` once, although the macro looks at it several times; a
// second run of something like `delete_tag` would fail. The error is read only when there is no
// value.
#define EXPECT_GIT_OK(expr)                                                       \
  do {                                                                            \
    auto&& r_ = (expr);                                                           \
    EXPECT_TRUE(r_.has_value()) << #expr << ": " << (r_ ? "" : r_.error().message()); \
  } while (0)

// Unlike the EXPECT form, a failure here returns from the enclosing function, so it fits only
// functions that return void. Use it where later lines depend on the operation having worked.
#define ASSERT_GIT_OK(expr)                                                       \
  do {                                                                            \
    auto&& r_ = (expr);                                                           \
    ASSERT_TRUE(r_.has_value()) << #expr << ": " << (r_ ? "" : r_.error().message()); \
  } while (0)

class BackendContract : public ::testing::TestWithParam<BackendParam> {
 protected:
  // Builds a new backend on each call. Most tests open it early and then change the repository
  // through git itself, so the contract includes that a backend which is already open sees changes
  // made behind its back.
  std::shared_ptr<GitBackend> open(const TempRepo& r) { return GetParam().make(r.dir()); }
};

using StatusEntry = worktree_status::Entry;

// The work tree's status through the one porcelain reader, untracked files one by one.
std::vector<StatusEntry> status_of(const GitBackend& b) {
  // A failed read marks the test as failed and yields an empty list, so the caller goes on. The
  // streamed `error()` is evaluated only when the expectation fails, never on a successful result.
  auto st = worktree_status::read(b, worktree_status::Untracked::All);
  EXPECT_TRUE(st) << st.error().message();
  return st ? std::move(*st) : std::vector<StatusEntry>{};
}

// The pointer aims into `st`: it is good only until that vector is reassigned or destroyed, which
// is why the tests look entries up again after each new status. Null means the path is not listed.
const StatusEntry* find_status(const std::vector<StatusEntry>& st, const std::string& path) {
  for (const auto& s : st) {
    if (s.path == path) return &s;
  }
  return nullptr;
}

// Line counts per path of git's own numstat of the index (staged) or the work tree.
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> line_counts(TempRepo& repo,
                                                                            bool staged) {
  std::vector<std::string> args{"diff", "--numstat", "-z"};
  // Inserting at position 1 gives `diff --cached --numstat -z`; the option has to follow the
  // subcommand. With `-z` git writes the names as raw bytes instead of quoting them, so they can
  // serve as map keys unchanged.
  if (staged) args.insert(args.begin() + 1, "--cached");
  const auto ran = repo.try_git(args);
  EXPECT_TRUE(ran.ok) << ran.err;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& f : cli_parse::parse_numstat(ran.out)) out[f.path] = {f.additions, f.deletions};
  return out;
}

// The local branch names, in git's order.
std::string local_branches(TempRepo& repo) {
  return repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads/"});
}

// --- where HEAD is and where the git directory lies ---------------------------------

TEST_P(BackendContract, HeadInfoOnABranchDetachedAndUnborn) {
  TempRepo repo;
  // Opened before the first commit on purpose: the same object must answer "no head", then "main",
  // then the detached id, so an answer kept from the first call would fail here.
  auto b = open(repo);
  EXPECT_FALSE(b->head_info());  // no commit yet
  repo.commit("a.txt", "a");
  EXPECT_EQ(b->head_info().value(), (HeadInfo{"main", false}));
  repo.git({"checkout", "-q", "--detach"});
  const std::string short_id = repo.git({"rev-parse", "--short", "HEAD"});
  EXPECT_EQ(b->head_info().value(), (HeadInfo{short_id, true}));
  EXPECT_EQ(b->current_branch().value(), std::nullopt);
}

// HEAD of a repository without commits names a branch that does not exist yet; only that
// state answers a name, a detached HEAD or a branch with commits answers none.
TEST_P(BackendContract, UnbornBranchIsNamedOnlyWhileItHasNoCommit) {
  TempRepo repo;
  auto b = open(repo);
  EXPECT_EQ(b->unborn_branch().value(), "main");
  // Points HEAD at another branch without creating it. The slash matters: the answer has to be
  // everything after "refs/heads/", not just the last part, "first-try".
  repo.git({"symbolic-ref", "HEAD", "refs/heads/feature/first-try"});
  EXPECT_EQ(b->unborn_branch().value(), "feature/first-try");
  repo.commit("a.txt", "a");
  EXPECT_EQ(b->unborn_branch().value(), std::nullopt);
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(b->unborn_branch().value(), std::nullopt);
  // A branch created and switched to without a commit is unborn again.
  repo.git({"checkout", "-q", "--orphan", "fresh"});
  EXPECT_EQ(b->unborn_branch().value(), "fresh");
}

TEST_P(BackendContract, HasRemoteOnceOneIsConfigured) {
  TempRepo repo;
  auto b = open(repo);
  EXPECT_EQ(b->has_remote().value(), false);
  repo.commit("a.txt", "a").bare_remote("upstream");
  EXPECT_EQ(b->has_remote().value(), true);
  repo.git({"remote", "remove", "upstream"});
  EXPECT_EQ(b->has_remote().value(), false);
}

TEST_P(BackendContract, GitDirOfMainTreeAndLinkedWorktree) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  auto b = open(repo);
  EXPECT_EQ(b->repo_path(), repo.path());
  EXPECT_EQ(fs::weakly_canonical(b->git_dir().value()), repo.path() / ".git");
  const fs::path wt = repo.path().parent_path() / "linked";
  repo.git({"worktree", "add", "-q", "-b", "side", wt.string()});
  auto w = GetParam().make(wt.string());
  // In a linked worktree `.git` is a file that points elsewhere. The private directory lies under
  // the main repository's `.git/worktrees`, while the common directory is the main `.git` that
  // both trees share.
  const fs::path wt_git = w->git_dir().value();
  EXPECT_TRUE(wt_git.is_absolute());
  EXPECT_EQ(fs::canonical(wt_git), fs::canonical(repo.path() / ".git/worktrees/linked"));
  EXPECT_EQ(fs::canonical(w->git_common_dir().value()), fs::canonical(repo.path() / ".git"));
}

TEST_P(BackendContract, OperationsOnAPlainDirectoryFailWithGitsMessage) {
  // One per process: both backends' cases run at once, and one removes its directory.
  const fs::path dir =
      fs::temp_directory_path() / ("korvane-plain-dir-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto b = GetParam().make(dir.string());
  if (GetParam().in_process) {
    // libgit2 refuses to open it at all; the pool then falls back to the CLI backend.
    EXPECT_EQ(b, nullptr);
    fs::remove_all(dir);
    return;
  }
  auto log = b->log(10, 0, std::nullopt);
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().kind(), GitErrorKind::NotARepository);
  EXPECT_NE(log.error().message().find("not a git repository"), std::string::npos);
  // Only the log reports the missing repository. Reading a setting answers "unset" and listing
  // stashes answers an empty list, both as successes, so callers cannot use these two to detect a
  // repository.
  EXPECT_EQ(b->config_get("korvane.nothing").value(), std::nullopt);
  EXPECT_TRUE(b->stash_list().value().empty());
  fs::remove_all(dir);
}

// --- staging names git could misread -----------------------------------------------

TEST_P(BackendContract, OddFileNamesRoundTripThroughStatusStagingAndUnstaging) {
  // "*.txt" first: staging it must not pull in the other .txt files.
  const std::string names[] = {"*.txt",     "caf\xC3\xA9.txt", "a -> b.txt", "tab\tname.txt",
                               "-dash.txt", "quote\"d.txt",     ":(glob)x",   "caf\xE9.txt",
                               "line\nbreak.txt"};
  TempRepo repo;
  repo.commit("base.txt", "b");
  // One line each, whatever the name holds.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    repo.write(names[i], "content " + std::to_string(i) + "\n");
  }
  auto b = open(repo);
  auto st = status_of(*b);
  for (const auto& n : names) {
    const StatusEntry* s = find_status(st, n);
    ASSERT_NE(s, nullptr) << n;
    EXPECT_TRUE(s->untracked()) << n;
    EXPECT_EQ(s->orig_path, std::nullopt) << n;
  }
  // Each name is staged on its own; "*.txt" must not pull in the other .txt files.
  for (const auto& n : names) {
    ASSERT_GIT_OK(b->stage_files({n}));
    // `-z` is needed for the search below: without it git would quote and escape names such as the
    // one with a tab, and `find` would miss them.
    const std::string staged = repo.git({"diff", "--cached", "--name-only", "-z"});
    EXPECT_NE(staged.find(n), std::string::npos) << n;
    // This check can only work in the first round. The index is never emptied between rounds, so
    // once the "caf" files have been staged themselves their names appear in the listing anyway.
    if (n == "*.txt") {
      EXPECT_EQ(staged.find("caf"), std::string::npos) << "glob was expanded";
    }
  }
  // Each file went in with its own one line.
  const auto staged = line_counts(repo, true);
  // The total catches extra files that a pattern could have pulled in; the loop catches missing
  // ones. Each count is (1, 0) because every file is new and holds a single line.
  EXPECT_EQ(staged.size(), std::size(names));
  for (const auto& n : names) {
    ASSERT_EQ(staged.count(n), 1u) << n;
    EXPECT_EQ(staged.at(n), std::pair(1u, 0u)) << n;
  }
  // The name is again meant literally: only the file called "*.txt" leaves the index and, being
  // absent from HEAD, becomes untracked. Had it matched as a pattern, the "caf" file checked below
  // would have lost its 'A' as well.
  ASSERT_GIT_OK(b->unstage_files({"*.txt"}));
  st = status_of(*b);
  ASSERT_NE(find_status(st, "*.txt"), nullptr);
  EXPECT_TRUE(find_status(st, "*.txt")->untracked());
  ASSERT_NE(find_status(st, "caf\xC3\xA9.txt"), nullptr);
  EXPECT_EQ(find_status(st, "caf\xC3\xA9.txt")->index, 'A');
}

// Sends every path list, however short, down the per-path route of long lists.
class PerPathRoute {
 public:
  // The limit is global state, so it holds for every backend in the process while this object
  // lives. The destructor writes 200 rather than the value found before, so instances must not be
  // nested: the inner one would end the outer one's effect.
  PerPathRoute() { cli_testing::set_pathspec_list_max(0); }
  ~PerPathRoute() { cli_testing::set_pathspec_list_max(200); }
  // A copy would put the limit back when it is destroyed, while the original is still meant to
  // hold it at 0.
  PerPathRoute(const PerPathRoute&) = delete;
  PerPathRoute& operator=(const PerPathRoute&) = delete;
};

TEST_P(BackendContract, OddTrackedNamesGoBackFromStatusThroughStageUnstageAndDiscard) {
  // The paths status gives are the paths handed back: a byte that is no UTF-8 or a line
  // break inside a name must survive the trip, or staging cannot find the file.
  const PerPathRoute per_path;
  const std::vector<std::string> names = {"caf\xE9.txt", "line\nbreak.txt", "tab\tname.txt",
                                          "*.txt", "-dash.txt"};
  TempRepo repo;
  // The index goes into the content so that files cannot be mixed up unnoticed: "*.txt" is number
  // 3 and holds "v1 3", then "v2 3", and must read "v1 3" again after the discard.
  for (std::size_t i = 0; i < names.size(); ++i) repo.write(names[i], "v1 " + std::to_string(i) + "\n");
  repo.write("other.txt", "v1\n").commit("base");
  for (std::size_t i = 0; i < names.size(); ++i) repo.write(names[i], "v2 " + std::to_string(i) + "\n");
  repo.write("other.txt", "v2\n");
  auto b = open(repo);
  std::vector<std::string> listed;
  const auto listing = status_of(*b);
  for (const auto& s : listing) {
    // "other.txt" is modified like the rest but never handed to the backend. It is the control:
    // each step below must leave it alone, and "*.txt" taken as a pattern would touch it.
    if (s.path != "other.txt") listed.push_back(s.path);
  }
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::sort(listed.begin(), listed.end());
  // Both sides are sorted because only the set of names counts, not the order in which status
  // reports them. From here on the test uses `listed`, the bytes status returned, not the literals
  // above.
  ASSERT_EQ(listed, sorted);

  ASSERT_GIT_OK(b->stage_files(listed));
  auto st = status_of(*b);
  auto staged = line_counts(repo, true);
  for (const auto& n : names) {
    ASSERT_NE(find_status(st, n), nullptr) << n;
    EXPECT_EQ(find_status(st, n)->index, 'M') << n;
    EXPECT_EQ(find_status(st, n)->worktree, ' ') << n;
    ASSERT_EQ(staged.count(n), 1u) << n;
    // Replacing the only line counts as one addition and one deletion, hence (1, 1). A name that
    // was garbled on the way would be missing from the map instead.
    EXPECT_EQ(staged.at(n), std::pair(1u, 1u)) << n;
  }
  EXPECT_EQ(find_status(st, "other.txt")->index, ' ');

  ASSERT_GIT_OK(b->unstage_files(listed));
  st = status_of(*b);
  const auto unstaged = line_counts(repo, false);
  for (const auto& n : names) {
    ASSERT_NE(find_status(st, n), nullptr) << n;
    // Unstaging moves the change from the index column to the work tree column; the content "v2"
    // stays on disk, which the unstaged line count confirms.
    EXPECT_EQ(find_status(st, n)->index, ' ') << n;
    EXPECT_EQ(find_status(st, n)->worktree, 'M') << n;
    ASSERT_EQ(unstaged.count(n), 1u) << n;
    EXPECT_EQ(unstaged.at(n).first, 1u) << n;
  }

  ASSERT_GIT_OK(b->discard_files(listed));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(repo.read(names[i]), "v1 " + std::to_string(i) + "\n") << names[i];
  }
  // All the odd names are clean again, so status no longer lists them, and just the untouched
  // control file is left.
  st = status_of(*b);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].path, "other.txt");
}

// --- history -------------------------------------------------------------------------

TEST_P(BackendContract, LogKeepsFieldsWhenTheSubjectHoldsSeparators) {
  TempRepo repo;
  repo.commit("a.txt", "1", "first");
  repo.commit("a.txt", "2", "fix a | b, c | d");
  repo.tag("v1.0");
  auto b = open(repo);
  // The newest commit comes first, so `log[0]` is the one with separators in its subject and
  // `log[1]` is the root, which has no parents. The sixth and later fields would shift if a
  // separator in the subject were taken for a field boundary.
  auto log = b->log(10, 0, std::nullopt).value();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].subject, "fix a | b, c | d");
  EXPECT_EQ(log[0].author_name, "Ada Tester");
  EXPECT_EQ(log[0].author_email, "ada@example.com");
  EXPECT_EQ(log[0].committer_name, "Ada Tester");
  EXPECT_EQ(log[0].parents, std::vector<std::string>{log[1].hash});
  EXPECT_EQ(log[0].hash, repo.head());
  EXPECT_TRUE(log[0].hash.starts_with(log[0].short_hash));
  EXPECT_GT(log[0].author_time, log[1].author_time);
  EXPECT_TRUE(log[1].parents.empty());
  EXPECT_NE(std::find(log[0].refs.begin(), log[0].refs.end(), "tag: v1.0"), log[0].refs.end());
}

TEST_P(BackendContract, LogPagesFromAStartRevisionAndSeesMergeParents) {
  TempRepo repo;
  // Five commits in all: "1", the topic commit, "2", the merge and "3". Skipping one from the top
  // passes over "3", so the page of two starts at the merge. From "topic" only its own commit and
  // "1" can be reached.
  repo.commit("a.txt", "1").branch("topic").checkout("topic").commit("t.txt", "t")
      .checkout("main").commit("a.txt", "2").merge("topic");
  repo.commit("a.txt", "3");
  auto b = open(repo);
  auto page = b->log(2, 1, std::nullopt).value();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].parents.size(), 2u);  // the merge
  auto topic = b->log(10, 0, std::string("topic")).value();
  EXPECT_EQ(topic.size(), 2u);
  EXPECT_EQ(topic[0].subject, "change t.txt");
  // a file named like the branch does not turn the revision into a path filter
  repo.write("topic", "file");
  EXPECT_EQ(b->log(10, 0, std::string("topic")).value().size(), 2u);
  EXPECT_FALSE(b->log(10, 0, std::string("no-such-branch")));
}

TEST_P(BackendContract, LogAllCoversEveryRefAndSince) {
  TempRepo repo;
  repo.commit("a.txt", "1").branch("side").checkout("side").commit("s.txt", "s").checkout("main");
  auto b = open(repo);
  // HEAD is on main, which reaches one commit; the second is found only by following "side". The
  // next call shows that the count limits the total, not the commits per ref.
  EXPECT_EQ(b->log_all(50, std::nullopt).value().size(), 2u);
  EXPECT_EQ(b->log_all(1, std::nullopt).value().size(), 1u);
  // the fixture's clock is in 2024: nothing is newer than a day
  EXPECT_TRUE(b->log_all(50, std::string("1 day ago")).value().empty());
}

TEST_P(BackendContract, AheadBehindCountsBothSides) {
  TempRepo repo;
  // "main" gets two commits after the fork and "up" gets one. The first number belongs to the
  // first argument, so main against up is {2, 1}, and swapping the arguments swaps the numbers.
  repo.commit("a.txt", "1").branch("up").commit("a.txt", "2").commit("a.txt", "3");
  repo.checkout("up").commit("u.txt", "u").checkout("main");
  auto b = open(repo);
  EXPECT_EQ(b->graph_ahead_behind("main", "up").value(), (AheadBehind{2, 1}));
  EXPECT_EQ(b->graph_ahead_behind("up", "main").value(), (AheadBehind{1, 2}));
  EXPECT_FALSE(b->graph_ahead_behind("main", "nope"));
}

TEST_P(BackendContract, BlameRemembersAuthorsOfCommitsSeenEarlier) {
  TempRepo repo;
  // The second commit puts "b" between the two old lines, so the blame runs A, B, A. The first
  // commit thus owns two separate groups of lines.
  repo.commit("f.txt", "a1\na2\n", "A");
  repo.commit("f.txt", "a1\nb\na2\n", "B");
  auto b = open(repo);
  auto lines = b->blame("f.txt", std::nullopt).value();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].hash, lines[2].hash);
  EXPECT_NE(lines[0].hash, lines[1].hash);
  EXPECT_EQ(lines[2].author, "Ada Tester");
  EXPECT_EQ(lines[2].author_time, lines[0].author_time);
  EXPECT_EQ(lines[2].line_no, 3u);
  EXPECT_EQ(lines[1].content, "b");
  auto old = b->blame("f.txt", std::string("HEAD~1")).value();
  EXPECT_EQ(old.size(), 2u);
}

TEST_P(BackendContract, ReflogListsNewestFirstWithTimesAndSelectors) {
  TempRepo repo;
  repo.commit("a.txt", "1").commit("a.txt", "2").commit("a.txt", "3");
  // Three commits leave three entries, and the limit keeps the two newest. The second of them,
  // `entries[1]`, still has an older state before it, which the selector check below relies on.
  auto entries = open(repo)->reflog("HEAD", 2).value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].hash, repo.head());
  if (GetParam().in_process) {
    // libgit2's selector is the id the reference held before the entry.
    EXPECT_EQ(entries[0].selector, entries[1].hash);
    EXPECT_EQ(entries[1].selector, repo.rev("HEAD~2"));
  } else {
    EXPECT_EQ(entries[0].selector, "HEAD@{0}");
    EXPECT_EQ(entries[1].selector, "HEAD@{1}");
  }
  EXPECT_EQ(entries[0].message, "commit: change a.txt");
  EXPECT_EQ(entries[0].name, "Ada Tester");
  EXPECT_GT(entries[0].time, entries[1].time);
  EXPECT_GT(entries[1].time, 1700000000);
}

// --- branches ---------------------------------------------------------------------------

TEST_P(BackendContract, CreateDeleteRenameAndUpstreamOfBranches) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("origin");
  auto b = open(repo);
  ASSERT_GIT_OK(b->create_branch("topic", "main"));
  EXPECT_EQ(b->current_branch().value(), "main");  // no switch
  EXPECT_FALSE(b->create_branch("topic", "main"));  // never replaced
  ASSERT_GIT_OK(b->rename_branch("topic", "renamed"));
  ASSERT_GIT_OK(b->create_branch("other", "main"));
  // Renaming onto a name that is taken is refused, so neither branch is lost; "renamed" has to
  // exist for the steps that follow.
  EXPECT_FALSE(b->rename_branch("renamed", "other"));
  ASSERT_GIT_OK(b->set_upstream("renamed", "origin/main"));
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "renamed@{upstream}"}), "origin/main");
  // Gives the branch a commit that neither main nor its upstream origin/main has. That is what
  // makes the unforced delete refuse and the forced one necessary.
  repo.checkout("renamed").commit("r.txt", "unmerged").checkout("main");
  EXPECT_FALSE(b->delete_branch("renamed", false));  // not merged
  EXPECT_GIT_OK(b->delete_branch("renamed", true));
  // Force overrides the merge check only; a branch that is already gone is still an error.
  EXPECT_FALSE(b->delete_branch("renamed", true));
}

TEST_P(BackendContract, DeleteBranchesAnswersPerNameInOrder) {
  TempRepo repo;
  repo.commit("a.txt", "1").branch("one").branch("two");
  auto b = open(repo);
  // An empty list is answered with an empty result, not with an error.
  EXPECT_TRUE(b->delete_branches({}, false).empty());
  // git deletes "one" and "two" in the joint run and fails on "missing"; the two that
  // went must still be reported as deleted.
  auto results = b->delete_branches({"one", "missing", "two"}, false);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_TRUE(results[2]);
  EXPECT_EQ(local_branches(repo), "main");
}

TEST_P(BackendContract, CheckoutOfABranchNamedLikeAModifiedFileKeepsTheFile) {
  TempRepo repo;
  // Both branches point at the same commit, so a real switch leaves the edit in place. If the name
  // were taken as a path, the file would go back to "original" and HEAD would stay on main; the
  // two checks at the end tell these apart.
  repo.commit("notes", "original\n").branch("notes");
  repo.write("notes", "precious local edit\n");
  auto b = open(repo);
  ASSERT_GIT_OK(b->checkout_branch("notes"));
  EXPECT_EQ(repo.read("notes"), "precious local edit\n");
  EXPECT_EQ(b->current_branch().value(), "notes");
}

// --- tags ------------------------------------------------------------------------------

TEST_P(BackendContract, TagsAnnotatedAndLightweight) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open(repo);
  ASSERT_GIT_OK(b->create_tag("v1.2.0", "HEAD", std::string("Release | one\n\nbody")));
  // The numbers are chosen so that the sort order shows: as plain text "v1.10.0" would come below
  // "v1.2.0", because '1' is less than '2', while as versions 10 is above 2.
  ASSERT_GIT_OK(b->create_tag("v1.10.0", "HEAD", std::nullopt));
  EXPECT_FALSE(b->create_tag("v1.10.0", "HEAD", std::nullopt));  // not replaced
  auto tags = b->tags().value();
  ASSERT_GE(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "v1.10.0");  // version order, highest first
  EXPECT_FALSE(tags[0].annotated);
  // A lightweight tag is just a ref to the commit, so both ids are the same. An annotated tag is
  // an object of its own that points at the commit; there `object_id` names the tag and
  // `target_id` the commit, in abbreviated form.
  EXPECT_EQ(tags[0].object_id, tags[0].target_id);
  EXPECT_EQ(tags[0].tagger_time, std::nullopt);
  EXPECT_EQ(tags[0].message, std::nullopt);  // not the commit's subject
  const auto& ann = tags[1];
  EXPECT_EQ(ann.name, "v1.2.0");
  EXPECT_TRUE(ann.annotated);
  EXPECT_NE(ann.object_id, ann.target_id);
  EXPECT_EQ(ann.target_id, repo.git({"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(ann.tagger, "Ada Tester");
  EXPECT_TRUE(ann.local);
  EXPECT_GT(ann.tagger_time.value_or(0), 0);
  ASSERT_TRUE(ann.message);
  EXPECT_TRUE(ann.message->starts_with("Release | one"));
  ASSERT_GIT_OK(b->delete_tag("v1.2.0"));
  EXPECT_EQ(b->tags().value().size(), 1u);
  EXPECT_FALSE(b->delete_tag("v1.2.0"));
}

// --- index, commits and the working tree --------------------------------------------------

TEST_P(BackendContract, StageUnstageAndDiscardManyFiles) {
  TempRepo repo;
  std::vector<std::string> paths;
  // 300 paths exceed the limit of 200 that `PerPathRoute` restores, so long lists are covered here
  // without lowering it.
  for (int i = 0; i < 300; ++i) {
    const std::string p = "dir/file-" + std::to_string(i) + ".txt";
    repo.write(p, "v1\n");
    paths.push_back(p);
  }
  repo.commit("base");
  for (const auto& p : paths) repo.write(p, "v2\n");
  auto b = open(repo);
  ASSERT_GIT_OK(b->stage_files(paths));
  EXPECT_EQ(line_counts(repo, true).size(), 300u);
  ASSERT_GIT_OK(b->unstage_files(paths));
  EXPECT_TRUE(line_counts(repo, true).empty());
  // Discards two files out of the list; the third must keep its edit, which shows that the discard
  // stays within the paths it was given.
  ASSERT_GIT_OK(b->discard_files({paths[0], paths[1]}));
  EXPECT_EQ(repo.read(paths[0]), "v1\n");
  EXPECT_EQ(repo.read(paths[2]), "v2\n");
  EXPECT_FALSE(b->stage_files({"no/such/file"}));
}

// Staging, unstaging and discarding a list of paths must do what git's own path-taking
// command does with the same list, taken literally: the same index, work tree, success and
// message. Each case runs on two identical repositories, one through the backend, one
// through git.
enum class PathOp { Stage, Unstage, Discard };

// One row of the comparison. `setup` runs after `base_files` and once for each of the two
// repositories, so it must produce the same state both times. `paths` are relative to the
// repository and may name directories or things that do not exist.
struct PathCase {
  std::string name;
  PathOp op;
  std::function<void(TempRepo&)> setup;
  std::vector<std::string> paths;
};

// a.txt, b.txt, dir/c.txt, dir/d.txt and a .gitignore for *.log, committed.
void base_files(TempRepo& r) {
  r.write(".gitignore", "*.log\n").write("a.txt", "a\n").write("b.txt", "b\n");
  r.write("dir/c.txt", "c\n").write("dir/d.txt", "d\n").commit("base");
}

// a.txt conflicted by a merge of "side".
void conflict_on_a(TempRepo& r) {
  // Both sides change the same line of the committed "a\n", so the merge has to stop. It leaves
  // the repository in the middle of a merge, with the versions of a.txt as separate stages in the
  // index.
  r.branch("side").checkout("side").commit("a.txt", "theirs\n").checkout("main");
  r.commit("a.txt", "ours\n");
  EXPECT_FALSE(r.try_git({"merge", "side"}).ok);
}

const std::vector<std::string> kOddNames = {"*.txt", ":(glob)x", "-dash.txt", "caf\xE9.txt",
                                            "line\nbreak.txt", "tab\tname.txt"};

// The first byte of the name goes into the content, so that most files differ: "*.txt" written
// with "v1 " holds "v1 *".
void write_odd(TempRepo& r, const std::string& content) {
  for (const auto& n : kOddNames) r.write(n, content + n.substr(0, 1) + "\n");
}

std::vector<PathCase> path_cases() {
  using P = PathOp;
  return {
      {"stage modified, deleted and new files", P::Stage,
       [](TempRepo& r) { r.write("a.txt", "a2\n").remove("b.txt").write("new.txt", "n\n"); },
       {"a.txt", "b.txt", "new.txt"}},
      {"stage untracked directories with and without a slash", P::Stage,
       [](TempRepo& r) {
         // skip.log matches the committed "*.log" rule. Inside a directory that is staged as a
         // whole git passes over it silently, whereas naming an ignored file directly is an error,
         // as the x.log case further down shows.
         r.write("fresh/x.txt", "x\n").write("fresh/deep/y.txt", "y\n").write("other/z.txt", "z\n");
         r.write("fresh/skip.log", "ignored inside\n");
       },
       {"fresh", "other/"}},
      {"stage a directory holding every kind of change", P::Stage,
       [](TempRepo& r) { r.write("dir/c.txt", "c2\n").remove("dir/d.txt").write("dir/e.txt", "e\n"); },
       {"dir"}},
      {"stage refuses an ignored file and stages the rest", P::Stage,
       [](TempRepo& r) { r.write("x.log", "l\n").write("a.txt", "a2\n").write("n.txt", "n\n"); },
       {"x.log", "a.txt", "n.txt"}},
      {"stage of a path git does not know stages nothing", P::Stage,
       [](TempRepo& r) { r.write("a.txt", "a2\n").write("n.txt", "n\n"); },
       {"a.txt", "n.txt", "no/such.txt"}},
      {"stage a file where a directory was", P::Stage,
       [](TempRepo& r) { r.remove("dir").write("dir", "f\n"); },
       {"dir/c.txt", "dir/d.txt", "dir"}},
      {"stage a new file inside what was a file", P::Stage,
       [](TempRepo& r) { r.remove("a.txt").write("a.txt/inner.txt", "i\n"); },
       {"a.txt/inner.txt"}},
      {"stage an executable bit and a symbolic link", P::Stage,
       [](TempRepo& r) {
         // Only the mode of a.txt changes, not its content, so the route must compare modes as
         // well. The link has to be stored as a link holding the text "a.txt", not as a copy of
         // the file it points to.
         fs::permissions(r.path() / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
         fs::create_symlink("a.txt", r.path() / "link");
       },
       {"a.txt", "link"}},
      {"stage resolves a conflict", P::Stage,
       [](TempRepo& r) {
         // Staging must replace the conflict stages of a.txt with one ordinary entry. Leaving any
         // of them behind would keep the path unmerged, which the stage numbers in the index
         // listing reveal.
         conflict_on_a(r);
         r.write("a.txt", "resolved\n");
       },
       {"a.txt"}},
      {"stage a conflicted file that was deleted", P::Stage,
       [](TempRepo& r) {
         conflict_on_a(r);
         r.remove("a.txt");
       },
       {"a.txt"}},
      {"stage names that look like patterns or options, or hold odd bytes", P::Stage,
       [](TempRepo& r) {
         write_odd(r, "new ");
         // Modified but not in the list: if "*.txt" were expanded, a.txt would be staged too and
         // the index would differ from git's. The cases for unstaging and discarding odd names use
         // the same trap.
         r.write("a.txt", "matches *.txt as a glob\n");
       },
       kOddNames},
      {"stage through a clean filter", P::Stage,
       [](TempRepo& r) {
         // The filter turns "hello" into "HELLO" on the way into the repository. A route that
         // stored the file's raw bytes would record a different object id than git does.
         r.git({"config", "filter.upper.clean", "tr a-z A-Z"});
         r.write(".gitattributes", "*.up filter=upper\n").write("x.up", "hello\n");
       },
       {"x.up", ".gitattributes"}},

      {"unstage modified, added, deleted and unchanged files", P::Unstage,
       [](TempRepo& r) {
         // Covers the ways a path can differ from HEAD: a.txt goes back to the old entry, b.txt
         // returns to the index, new.txt leaves it, and dir/c.txt has nothing to undo.
         r.write("a.txt", "a2\n").remove("b.txt").write("new.txt", "n\n");
         r.git({"add", "-A"});
       },
       {"a.txt", "b.txt", "new.txt", "dir/c.txt"}},
      {"unstage a directory", P::Unstage,
       [](TempRepo& r) {
         // The new file dir/e.txt has to leave the index along with the change to dir/c.txt, while
         // a.txt lies outside the directory and must remain staged.
         r.write("dir/c.txt", "c2\n").write("dir/e.txt", "e\n").write("a.txt", "a2\n");
         r.git({"add", "-A"});
       },
       {"dir"}},
      {"unstage of a path git does not know changes nothing", P::Unstage,
       [](TempRepo& r) {
         // The known path comes first, so a route that handled the paths one after the other would
         // already have unstaged a.txt when it met the unknown one.
         r.write("a.txt", "a2\n");
         r.git({"add", "-A"});
       },
       {"a.txt", "no/such.txt"}},
      {"unstage a conflicted file", P::Unstage, conflict_on_a, {"a.txt"}},
      {"unstage an executable bit", P::Unstage,
       [](TempRepo& r) {
         fs::permissions(r.path() / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
         r.git({"add", "a.txt"});
       },
       {"a.txt"}},
      {"unstage names that look like patterns or options, or hold odd bytes", P::Unstage,
       [](TempRepo& r) {
         write_odd(r, "new ");
         r.write("a.txt", "matches *.txt as a glob\n");
         r.git({"add", "-A"});
       },
       kOddNames},
      {"unstage on a branch without commits", P::Unstage,
       [](TempRepo& r) { r.git({"checkout", "-q", "--orphan", "fresh"}); },
       {"a.txt"}},

      {"discard modified and deleted files", P::Discard,
       [](TempRepo& r) { r.write("a.txt", "a2\n").remove("b.txt"); },
       {"a.txt", "b.txt"}},
      {"discard a directory keeps its untracked files", P::Discard,
       [](TempRepo& r) { r.write("dir/c.txt", "c2\n").remove("dir/d.txt").write("dir/e.txt", "e\n"); },
       {"dir"}},
      {"discard of a path git does not know discards nothing", P::Discard,
       [](TempRepo& r) { r.write("a.txt", "a2\n"); },
       {"a.txt", "nope.txt"}},
      {"discard refuses a conflicted file", P::Discard,
       [](TempRepo& r) {
         // b.txt is listed before the conflicted a.txt. If the paths were handled one at a time,
         // the edit in b.txt would be gone before the refusal, so the whole list has to be checked
         // first.
         conflict_on_a(r);
         r.write("b.txt", "b2\n");
       },
       {"b.txt", "a.txt"}},
      {"discard goes back to the staged content", P::Discard,
       [](TempRepo& r) {
         // Three versions exist now: "a" in HEAD, "staged" in the index and the edited file. A
         // discard restores from the index, so the result is "staged", not "a".
         r.write("a.txt", "staged\n");
         r.git({"add", "a.txt"});
         r.write("a.txt", "staged and edited\n");
       },
       {"a.txt"}},
      {"discard names that look like patterns or options, or hold odd bytes", P::Discard,
       [](TempRepo& r) {
         write_odd(r, "v1 ");
         r.commit("odd names");
         write_odd(r, "v2 ");
         r.write("a.txt", "matches *.txt as a glob\n");
       },
       kOddNames},
      {"discard through a smudge filter", P::Discard,
       [](TempRepo& r) {
         // The repository holds "HELLO" and the work tree "hello". A discard has to run the smudge
         // filter; writing the stored bytes directly would leave capitals in the file.
         r.git({"config", "filter.upper.clean", "tr a-z A-Z"});
         r.git({"config", "filter.upper.smudge", "tr A-Z a-z"});
         r.write(".gitattributes", "*.up filter=upper\n").write("x.up", "hello\n").commit("filtered");
         r.write("x.up", "changed\n");
       },
       {"x.up"}},
  };
}

// What git's own command for the operation does with the list.
testing::GitOutcome by_git(TempRepo& r, PathOp op, const std::vector<std::string>& paths) {
  // This is an option of git itself and has to stand before the subcommand. It makes names such as
  // "*.txt" and ":(glob)x" plain paths, while the "--" added below keeps "-dash.txt" from being
  // read as an option.
  std::vector<std::string> args{"--literal-pathspecs"};
  switch (op) {
    case PathOp::Stage: args.insert(args.end(), {"add", "--"}); break;
    case PathOp::Unstage: args.insert(args.end(), {"restore", "--staged", "--"}); break;
    case PathOp::Discard: args.insert(args.end(), {"checkout", "--"}); break;
  }
  args.insert(args.end(), paths.begin(), paths.end());
  return r.try_git(args);
}

GitResult<void> by_backend(const GitBackend& b, PathOp op, const std::vector<std::string>& paths) {
  switch (op) {
    case PathOp::Stage: return b.stage_files(paths);
    case PathOp::Unstage: return b.unstage_files(paths);
    case PathOp::Discard: return b.discard_files(paths);
  }
  // Reached only by a value outside the three enumerators, since each case returns.
  return {};
}

TEST_P(BackendContract, PathListsEndAsGitsOwnCommandLeavesThem) {
  const PerPathRoute per_path;  // short lists run git's own command anyway
  for (const auto& c : path_cases()) {
    SCOPED_TRACE(c.name);
    TempRepo mine;
    TempRepo theirs;
    // Both repositories go through the same steps before either operation runs, so any later
    // difference comes from the operation itself.
    for (TempRepo* r : {&mine, &theirs}) {
      base_files(*r);
      c.setup(*r);
    }
    const auto expected = by_git(theirs, c.op, c.paths);
    const auto got = by_backend(*open(mine), c.op, c.paths);
    // Failing alike is as much a part of the contract as succeeding alike. A mismatch ends the
    // whole test, since comparing the trees would then say little; the trace names the case.
    ASSERT_EQ(got.has_value(), expected.ok) << (got ? "" : got.error().message()) << expected.err;
    if (!got) {
      // The text must match git's own error output in full, not just in part, whichever route or
      // backend produced it.
      EXPECT_EQ(got.error().message(), "git failed: " + expected.err);
    }
    // This listing shows mode, object id and stage number for each entry, so it catches a lost
    // executable bit, an unfiltered blob or leftover conflict stages. Status adds the work tree
    // and the untracked files.
    const std::vector<std::string> index{"ls-files", "-z", "--stage"};
    const std::vector<std::string> status{"status", "--porcelain=v1", "-z", "--untracked-files=all"};
    EXPECT_EQ(mine.git(index), theirs.git(index));
    EXPECT_EQ(mine.git(status), theirs.git(status));
    for (const auto& p : c.paths) {
      // Directories and deleted paths have no content to read. The existence check below looks at
      // the path itself without following a link, so it covers these as well.
      if (fs::is_regular_file(theirs.path() / p)) {
        EXPECT_EQ(mine.read(p), theirs.read(p)) << p;
      }
      EXPECT_EQ(fs::exists(fs::symlink_status(mine.path() / p)),
                fs::exists(fs::symlink_status(theirs.path() / p)))
          << p;
    }
  }
}

TEST_P(BackendContract, CommitAndAmendReturnTheNewId) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  repo.write("a.txt", "2").git({"add", "a.txt"});
  auto b = open(repo);
  const std::string id = b->create_commit("-m looks like an option", false).value();
  EXPECT_EQ(id, repo.head());
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "-m looks like an option");
  const std::string amended = b->create_commit("reworded", true).value();
  EXPECT_NE(amended, id);
  // Still two: the amend replaced the second commit instead of adding a third. Nothing is staged
  // after it, which sets up the commit without changes that follows.
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2");
  auto nothing = b->create_commit("empty", false);
  if (GetParam().in_process) {
    // libgit2 commits the index as it is, even when it equals HEAD's tree.
    ASSERT_GIT_OK(nothing);
    EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), repo.git({"rev-parse", "HEAD~1^{tree}"}));
  } else {
    ASSERT_FALSE(nothing);
    EXPECT_NE(nothing.error().message().find("nothing to commit"), std::string::npos);
  }
}

// Commits and amends as git makes them: an amend is stamped by whoever amends, now, and
// keeps the author and the author's date; the reflog says which kind of commit each was,
// with the message's first line, so the time machine tells an amend from a commit.
TEST_P(BackendContract, CommitsAndAmendsAreStampedAndLoggedAsGitDoes) {
  TempRepo repo;  // its own commits carry dates in 2024
  repo.write("a.txt", "1\n").git({"add", "a.txt"});
  auto b = open(repo);
  // git takes the dates from the environment the test runner fixed: this is the real clock.
  const testing::ScopedEnv committer_date("GIT_COMMITTER_DATE", nullptr);
  const testing::ScopedEnv author_date("GIT_AUTHOR_DATE", nullptr);
  const auto newest_log = [&] { return repo.git({"reflog", "-1", "--format=%gs"}); };
  const auto newest_log_time = [&] {
    // With `--date=unix` the selector reads like "HEAD@{1600000000}". The text after the brace is
    // "1600000000}", and `stoll` stops at the closing brace.
    const std::string selector = repo.git({"reflog", "-1", "--date=unix", "--format=%gd"});
    return std::stoll(selector.substr(selector.find('{') + 1));
  };

  // The leading empty line and the trailing spaces must not reach the reflog, and the second line
  // of the paragraph must not be joined to the first. The branch has no commit yet, hence
  // "(initial)".
  ASSERT_GIT_OK(b->create_commit("\nFirst subject  \nand its second line\n\nBody", false));
  EXPECT_EQ(newest_log(), "commit (initial): First subject");
  repo.write("a.txt", "2\n").git({"add", "a.txt"});
  ASSERT_GIT_OK(b->create_commit("Second", false));
  EXPECT_EQ(newest_log(), "commit: Second");

  // The commit to amend, made as if long ago by someone else.
  repo.write("a.txt", "3\n").git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "Old", "--author=Bea Other <bea@example.org>",
            "--date=2020-05-06T07:08:09Z"});
  const std::string old = repo.head();
  // Taken before the amend, so the new committer time and the reflog time can be held against it.
  const auto started = static_cast<long long>(std::time(nullptr));
  repo.write("a.txt", "4\n").git({"add", "a.txt"});
  ASSERT_GIT_OK(b->create_commit("Amended subject\n\nwith a body", true));

  EXPECT_NE(repo.head(), old);
  // The amended commit takes over the parent of the one it replaces; it does not become that
  // commit's child.
  EXPECT_EQ(repo.rev("HEAD^"), repo.rev(old + "^"));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an|%ae|%aI"}),
            "Bea Other|bea@example.org|2020-05-06T07:08:09+00:00");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%cn|%ce"}), "Ada Tester|ada@example.com");
  // Not a speed test: only "now, not the replaced commit's date".
  EXPECT_GE(std::stoll(repo.git({"log", "-1", "--format=%ct"})), started - 60);
  EXPECT_EQ(newest_log(), "commit (amend): Amended subject");
  EXPECT_GE(newest_log_time(), started - 60);
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "3");
}

TEST_P(BackendContract, CommitAmendAndAnnotatedTagWithoutAnIdentityAreRefusedAsSuch) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  const std::string head = repo.head();
  repo.write("a.txt", "2").git({"add", "a.txt"});
  auto b = open(repo);
  // Created only after the repository has its first commit, because that commit needs an identity
  // itself. It stays in force to the end of the test.
  const testing::WithoutGitIdentity no_identity;
  for (const bool amend : {false, true}) {
    auto r = b->create_commit("m", amend);
    ASSERT_FALSE(r) << "amend " << amend;
    EXPECT_EQ(r.error(), GitError::identity_not_set()) << r.error().message();
  }
  auto tag = b->create_tag("v1", "HEAD", std::string("notes"));
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error(), GitError::identity_not_set()) << tag.error().message();
  // The refusals must leave nothing behind: HEAD has not moved and no tag was created, although a
  // change was staged the whole time.
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(repo.git({"tag", "--list"}), "");
  ASSERT_GIT_OK(b->create_tag("light", "HEAD", std::nullopt));  // records nobody
}

TEST_P(BackendContract, CommitAndTagTakeAnIdentityGivenOnlyByTheEnvironment) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  repo.write("a.txt", "2").git({"add", "a.txt"});
  auto b = open(repo);
  // Has to come before the variables are set: first every identity is taken away, then the
  // environment alone supplies one. Author and committer differ so that a mix-up of the two would
  // show.
  const testing::WithoutGitIdentity no_identity;
  ::setenv("GIT_AUTHOR_NAME", "Env Author", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
  ::setenv("GIT_COMMITTER_NAME", "Env Committer", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
  ASSERT_GIT_OK(b->create_commit("from the environment", false));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae> %cn <%ce>"}),
            "Env Author <author@example.com> Env Committer <committer@example.com>");
  ASSERT_GIT_OK(b->create_tag("v1", "HEAD", std::string("notes")));
  // A tag has no author; its tagger is the committer identity.
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(taggername)", "refs/tags/v1"}), "Env Committer");
}

TEST_P(BackendContract, StashSaveListApplyPopDrop) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open(repo);
  EXPECT_TRUE(b->stash_list().value().empty());
  repo.write("a.txt", "2").write("new.txt", "untracked");
  // `true` takes the untracked new.txt along, so it disappears from the work tree. The second
  // stash below has no message and leaves untracked files out.
  ASSERT_GIT_OK(b->stash_save(std::string("first | stash"), true));
  EXPECT_FALSE(repo.exists("new.txt"));
  repo.write("a.txt", "3");
  ASSERT_GIT_OK(b->stash_save(std::nullopt, false));
  auto list = b->stash_list().value();
  ASSERT_EQ(list.size(), 2u);
  // The newest stash has index 0, so "first | stash" has moved to index 1 by now. git itself puts
  // "On main: " in front of the given message.
  EXPECT_EQ(list[0].index, 0u);
  EXPECT_EQ(list[1].index, 1u);
  EXPECT_EQ(list[1].message, "On main: first | stash");
  EXPECT_EQ(list[0].hash, repo.rev("stash@{0}"));
  EXPECT_FALSE(list[0].date.empty());
  // Applying restores the files, new.txt included, but keeps the entry, so the list still holds
  // two.
  ASSERT_GIT_OK(b->stash_apply(1));
  EXPECT_EQ(repo.read("new.txt"), "untracked");
  EXPECT_EQ(b->stash_list().value().size(), 2u);
  // Removes the newer stash, and the older one moves from index 1 to 0. The two lines after it
  // clear away what the apply restored, since the pop would otherwise run into the changed a.txt
  // and the existing new.txt.
  ASSERT_GIT_OK(b->stash_drop(0));
  repo.git({"checkout", "--", "a.txt"});
  repo.remove("new.txt");
  ASSERT_GIT_OK(b->stash_pop(0));
  EXPECT_TRUE(b->stash_list().value().empty());
  EXPECT_EQ(repo.read("a.txt"), "2");
  EXPECT_FALSE(b->stash_drop(5));
}

TEST_P(BackendContract, ResetSoftMixedAndHard) {
  TempRepo repo;
  repo.commit("a.txt", "1").commit("s.txt", "s", "side work");
  repo.git({"rm", "-q", "s.txt"});
  repo.git({"commit", "-q", "-m", "drop s"});
  auto b = open(repo);

  // Resolved before the first reset, because "HEAD~2" means another commit as soon as HEAD moves.
  const std::string base = repo.rev("HEAD~2");
  repo.write("a.txt", "dirty");
  // HEAD goes back to the commit that has s.txt while the index still lacks it, so the file shows
  // up as a staged removal. The unstaged edit in a.txt has to survive this and the mixed reset,
  // and only the hard one overwrites it.
  ASSERT_GIT_OK(b->reset("HEAD~1", ResetMode::Soft));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "s.txt");  // the removal, staged
  // The target is the current commit, so HEAD stays put and just the index is rewritten from it,
  // which drops the staged removal.
  ASSERT_GIT_OK(b->reset("HEAD", ResetMode::Mixed));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(repo.read("a.txt"), "dirty");
  ASSERT_GIT_OK(b->reset(base, ResetMode::Hard));
  EXPECT_EQ(repo.read("a.txt"), "1");
  EXPECT_EQ(repo.head(), base);
  EXPECT_FALSE(b->reset("no-such-commit", ResetMode::Soft));
}

TEST_P(BackendContract, CommitAfterResolvingAMergeRecordsBothParentsAndEndsTheMerge) {
  TempRepo repo;
  repo.commit("a.txt", "base\n").branch("clash");
  repo.checkout("clash").commit("a.txt", "theirs\n").checkout("main").commit("a.txt", "ours\n");
  auto b = open(repo);
  ASSERT_FALSE(repo.try_git({"merge", "clash"}).ok);  // stops on the conflict
  repo.write("a.txt", "resolved\n").git({"add", "a.txt"});
  // Both ids are read before the commit, as HEAD moves with it. They are expected in this order:
  // the current branch is the first parent and the merged branch the second.
  const std::string ours = repo.head();
  const std::string theirs = repo.rev("clash");
  ASSERT_GIT_OK(b->create_commit("Merge clash", false));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%P"}), ours + " " + theirs);
  // If MERGE_HEAD stayed behind, git would still take the merge for unfinished and record a second
  // parent again on the next commit.
  EXPECT_FALSE(repo.try_git({"rev-parse", "-q", "--verify", "MERGE_HEAD"}).ok);
}

// --- configuration and raw runs ------------------------------------------------------------

TEST_P(BackendContract, ConfigReadsValuesAndTellsUnsetFromEmpty) {
  TempRepo repo;
  auto b = open(repo);
  EXPECT_EQ(b->config_get("korvane.unset").value(), std::nullopt);
  repo.git({"config", "korvane.empty", ""});
  EXPECT_EQ(b->config_get("korvane.empty").value(), "");
  // `--end-of-options` lets git store a value that starts with a dash. Reading it back has to
  // return the text unchanged.
  repo.git({"config", "--end-of-options", "korvane.dash", "-looks-like-an-option"});
  EXPECT_EQ(b->config_get("korvane.dash").value(), "-looks-like-an-option");
}

TEST_P(BackendContract, RunsInTheRepositoryWithEnvironmentAndInput) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  auto b = open(repo);
  // The output is passed on as git wrote it, with the final line break; callers that want the bare
  // name have to cut it off.
  EXPECT_EQ(b->output(git::Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD")).value(),
            "main\n");
  git::RunOptions env;
  env.env = {{"GIT_AUTHOR_NAME", "Env Name"}};
  // git prints the name first, followed by address and time, so the first 8 characters are exactly
  // "Env Name". The variable is given for this single run only.
  EXPECT_EQ(b->output(git::Command{"var"}.arg("GIT_AUTHOR_IDENT"), env).value().substr(0, 8),
            "Env Name");
  git::RunOptions input;
  input.input = "hello\n";
  // This is git's object id for a blob holding "hello" and a line break, so a byte lost or added
  // on the way to standard input would give another id.
  EXPECT_EQ(b->output(git::Command{"hash-object"}.flag("--stdin"), input).value(),
            "ce013625030ba8dba906f756967f9e9ca394464a\n");
  auto bad = b->run(git::Command{"no-such-subcommand"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), GitErrorKind::Failed);
  EXPECT_TRUE(bad.error().message().starts_with("git failed: ")) << bad.error().message();
}

// --- names that look like options --------------------------------------------------------

TEST_P(BackendContract, NamesAndRevisionsThatLookLikeOptionsAreRefused) {
  TempRepo repo;
  repo.commit("a.txt", "1").bare_remote("origin");
  auto b = open(repo);
  // Lies beside the repository, not in it. Several of the strings below name it as output file or
  // in a command, so its appearance would show that git had acted on one of them as an option.
  const fs::path marker = repo.path().parent_path() / "pwned";
  const std::string hostile[] = {"-D", "--output=" + marker.string(),
                                 "--exec=touch " + marker.string(), "--upload-pack=touch " + marker.string()};
  for (const auto& h : hostile) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(b->create_branch(h, "main"));
    // The new name itself is valid, for instance "ok-2" for "-D", so the refusal can only come
    // from the starting revision.
    EXPECT_FALSE(b->create_branch("ok-" + std::to_string(h.size()), h));
    EXPECT_FALSE(b->delete_branch(h, true));
    EXPECT_FALSE(b->rename_branch("main", h));
    EXPECT_FALSE(b->set_upstream("main", h));
    EXPECT_FALSE(b->log(5, 0, h));
    EXPECT_FALSE(b->graph_ahead_behind(h, "main"));
    EXPECT_FALSE(b->blame("a.txt", h));
    EXPECT_FALSE(b->reflog(h, 5));
    EXPECT_FALSE(b->create_tag(h, "main", std::nullopt));
    EXPECT_FALSE(b->delete_tag(h));
    EXPECT_FALSE(b->checkout_branch(h));
    EXPECT_FALSE(b->reset(h, ResetMode::Hard));
    // Even a refused name gets its own answer in the list; `at(0)` throws if the list came back
    // empty.
    auto results = b->delete_branches({h}, true);
    EXPECT_FALSE(results.at(0));
  }
  EXPECT_FALSE(fs::exists(marker));
  // No call may have had a partial effect: no "ok-" branch, no tag, main not renamed and HEAD
  // still on it.
  EXPECT_EQ(local_branches(repo), "main");
  EXPECT_TRUE(b->tags().value().empty());
  EXPECT_EQ(b->head_info().value(), (HeadInfo{"main", false}));
}

}  // namespace git_backend_cli_test
}  // namespace
namespace testing {
// The libgit2 backend with its configuration isolated for tests (git2_backend_test.cpp);
// null when libgit2 cannot open the path.
std::shared_ptr<GitBackend> open_git2_for_tests(const std::string& path);
}  // namespace testing
namespace {
namespace git_backend_cli_test {

// Each contract test runs once per row here. The last argument supplies the ending of the test
// name, "Cli" or "Git2", which GoogleTest requires to be unique and made of letters, digits and
// underscores. A further backend needs just another row.
INSTANTIATE_TEST_SUITE_P(
    Backends, BackendContract,
    ::testing::Values(BackendParam{"Cli", [](const std::string& p) -> std::shared_ptr<GitBackend> {
                                     return std::make_shared<CliBackend>(p);
                                   }},
                      BackendParam{"Git2", &testing::open_git2_for_tests, true}),
    [](const ::testing::TestParamInfo<BackendParam>& info) { return info.param.name; });

// --- behaviour of the command-line backend alone -----------------------------------------------

TEST(CliBackend, LogWithCountZeroListsNothing) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  CliBackend b(repo.dir());
  // Zero is a real limit, not a sign for "no limit".
  EXPECT_TRUE(b.log(0, 0, std::nullopt).value().empty());
}

TEST(CliBackend, InvalidNamesAreRefusedWithAClearMessage) {
  TempRepo repo;
  repo.commit("a.txt", "1");
  CliBackend b(repo.dir());
  struct Case { std::string name, message; };
  const Case cases[] = {
      {"-D", "Invalid branch name: -D"},
      {"a..b", "Invalid branch name: a..b"},
      {"HEAD", "Invalid branch name: HEAD"},
      {"with space", "Invalid branch name: with space"},
      {"x.lock", "Invalid branch name: x.lock"},
  };
  for (const auto& c : cases) {
    // The starting point "main" exists, so the name is the only ground for a refusal. The messages
    // are the backend's own, without the "git failed: " that marks an error reported by git.
    auto r = b.create_branch(c.name, "main");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), GitError::other(c.message));
  }
  // The wording follows the kind of argument: a tag name and a revision each get their own
  // message, even though both are refused for the leading dash.
  EXPECT_EQ(b.create_tag("--mirror", "main", std::nullopt).error().message(), "Invalid tag name: --mirror");
  EXPECT_EQ(b.reset("--hard", ResetMode::Soft).error().message(), "Invalid revision: --hard");
}

}  // namespace git_backend_cli_test
}  // namespace
}  // namespace korvane
