// Every registered command's answer against the manifest's type for it
// (ui/src/lib/commands/*.json): a command with a fixture below runs over a real repository
// and its ok answer must match its value type exactly (no unknown key, no missing required
// key, every value of its type); every other command runs with the manifest's sample
// arguments over a repository that does not exist, and its failure must be {code, message}
// with a code of the manifest. So a field renamed in C++ or a shape the UI types one way
// and the core answers another fails here, not in a view.
//
// GitHub commands answer over the loopback GitHub stand-in serving GitHub's published
// examples, AI commands over the loopback AI stand-in. Every registered command is either
// called here for a real answer or listed in `unreachable()` with the reason, so a command
// added later without a check fails the coverage test.
//
// KORVANE_SCHEMA_DUMP=<directory> writes every answer there, for writing a new type.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "tests/app/all_commands.hpp"
#include "tests/app/wire_schema.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

#ifndef KORVANE_COMMAND_MANIFEST
#error "KORVANE_COMMAND_MANIFEST must name ui/src/lib/commands"
#endif

namespace korvane::app {
namespace {
namespace command_schema_test {

using korvane::testing::all_commands;
using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::HttpStub;
using korvane::testing::json_response;
using korvane::testing::Response;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
namespace wire = korvane::testing::wire;

// The repository a fixture row runs over.
enum class Setup {
  // main with three commits (a tag v1.0.0 on the second), a branch `feature` one commit
  // ahead, a stash, and a bare origin holding both branches; the work tree has a.txt
  // changed, s.txt staged and u.txt untracked.
  Repo,
  // Repo without the work-tree changes.
  Clean,
  // Repo with a stack "s1" of `feature` on main.
  Stack,
  // Repo, then a merge of `clash` stopped on a conflict in c.txt.
  Conflict,
  // Clean with origin at github.com/octocat/Hello-World, a token, and the GitHub stand-in
  // serving that repository's published examples (see `serve_github`).
  Github,
  // Repo with an AI key and the AI stand-in answering every request with one proposal.
  Ai,
  // Clean after a fetch of depth 1: the repository is shallow.
  Shallow,
  // Repo with a linked worktree of a new branch `topic` at $HOME/schema-linked.
  Worktree,
  // Clean with a bisection started between main's tip (bad) and its first commit (good).
  Bisect,
  // Conflict with c.txt resolved and staged: the merge can go on.
  Resolved,
  // Clean with a left-over .git/index.lock.
  IndexLock,
  // Repo with a.txt's change staged.
  Staged,
  // Clean with the origin added as submodule `sub` (committed), file transport allowed.
  Submodule,
  // Clean with git-flow set up (develop), a feature feat/x and a hotfix/1.0.1 to finish.
  Gitflow,
  // Stack with origin at GitHub and the stand-in, as Github.
  StackGithub,
  // Clean with *.bin tracked by LFS in a committed .gitattributes.
  LfsTracked,
  // Clean with a price override for model "m" stored in ~/.korvane.
  Pricing,
  // Repo with the usage service's stand-in answering pings.
  UsagePing,
  // Clean with two more commits on main: c.txt rewritten, then an f.txt other than
  // feature's. Picking `feature`'s tip and reverting the commit that added c.txt ($HEAD
  // stays that commit) both stop on a conflict.
  Diverged,
  // Clean after a time-machine restore to $PARENT: the program's own log holds its event.
  Restored,
  // Gitflow with a release finish of 1.1.0 stopped after its merge into main: untagged, not
  // merged into develop.
  UnfinishedRelease,
};

bool on_github(Setup s) { return s == Setup::Github || s == Setup::StackGithub; }

struct Fixture {
  TempRepo repo;
  std::string head;     // main's tip
  std::string parent;   // the commit before it
  std::string feature;  // feature's tip
};

// What every setup starts from: main's three commits, the tag, `feature`, the bare origin
// and the stash. Built once per process and copied for each row: building it takes some
// twenty git runs, most of a row's time.
Fixture base_copy() {
  static const Fixture base = [] {
    Fixture f{TempRepo(), {}, {}, {}};
    TempRepo& r = f.repo;
    r.commit("a.txt", "one\ntwo\nthree\n", "first");
    r.commit("b.txt", "bee\n", "second");
    r.tag("v1.0.0", "release one");
    r.commit("c.txt", "base\n", "third");
    r.branch("feature").checkout("feature").commit("f.txt", "feature\n", "feature work").checkout("main");
    r.bare_remote();
    r.git({"push", "-q", "origin", "--tags"});
    r.write("a.txt", "one\nTWO\nthree\n");
    r.git({"stash", "push", "-m", "parked"});
    f.head = r.head();
    f.parent = r.rev("HEAD~1");
    f.feature = r.rev("feature");
    return f;
  }();
  return Fixture{base.repo.copy(), base.head, base.parent, base.feature};
}

void build(Fixture& f, Setup setup) {
  TempRepo& r = f.repo;
  if (setup == Setup::Conflict) {
    r.branch("clash").checkout("clash").commit("c.txt", "theirs\n", "clash side").checkout("main");
    r.commit("c.txt", "ours\n", "main side");
    f.head = r.head();
    r.try_git({"merge", "clash"});
    return;
  }
  if (setup == Setup::Resolved) {
    r.branch("clash").checkout("clash").commit("c.txt", "theirs\n", "clash side").checkout("main");
    r.commit("c.txt", "ours\n", "main side");
    f.head = r.head();
    r.try_git({"merge", "clash"});
    r.write("c.txt", "both\n");
    r.git({"add", "c.txt"});
    return;
  }
  switch (setup) {
    case Setup::Github:
      r.git({"remote", "set-url", "origin", "https://github.com/octocat/Hello-World.git"});
      r.write(".github/workflows/ci.yml",
              "on:\n  workflow_dispatch:\n    inputs:\n      level:\n        description: Log level\n"
              "        required: true\n        default: warning\n        type: choice\n"
              "        options: [info, warning]\n");
      return;
    case Setup::IndexLock: {
      // Left by a git that died a day ago: old enough to count as stale.
      r.write(".git/index.lock", "");
      const auto lock = r.path() / ".git" / "index.lock";
      std::filesystem::last_write_time(lock, std::filesystem::last_write_time(lock) - std::chrono::hours(24));
      return;
    }
    case Setup::Pricing: {
      const CommandAnswer set = dispatch_and_wait(
          all_commands(), "set_pricing_override",
          json{{"model", "m"}, {"input", 1}, {"output", 2}, {"cacheWrite", 1}, {"cacheRead", 1}});
      ASSERT_TRUE(set.ok) << set.value.dump();
      return;
    }
    case Setup::LfsTracked:
      r.commit(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n", "track bin");
      return;
    case Setup::Submodule:
      r.git({"config", "protocol.file.allow", "always"});
      r.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", r.remote_path().string(), "sub"});
      r.git({"commit", "-q", "-m", "add sub"});
      f.head = r.head();
      return;
    case Setup::Gitflow: {
      const CommandAnswer flow = dispatch_and_wait(
          all_commands(), "init_gitflow",
          json{{"repoPath", r.dir()}, {"developBranch", "develop"}, {"productionBranch", "main"},
               {"featurePrefix", "feat/"}, {"hotfixPrefix", "hotfix/"}, {"bugfixPrefix", "bugfix/"},
               {"releasePrefix", "release/"}, {"supportPrefix", "support/"}, {"createDevelop", true}});
      ASSERT_TRUE(flow.ok) << flow.value.dump();
      // `feat/`: the fixture's branch `feature` leaves no room for refs below feature/.
      r.branch("feat/x", "develop").checkout("feat/x").commit("x.txt", "x\n", "feature x");
      r.branch("hotfix/1.0.1", "main").checkout("hotfix/1.0.1").commit("h.txt", "h\n", "hotfix");
      r.checkout("main");
      return;
    }
    case Setup::UnfinishedRelease: {
      build(f, Setup::Gitflow);
      r.branch("release/1.1.0", "develop").checkout("release/1.1.0").commit("VERSION", "1.1.0\n", "release: v1.1.0");
      r.checkout("main");
      r.git({"merge", "-q", "--no-ff", "-m", "Merge release/1.1.0 into main", "release/1.1.0"});
      return;
    }
    case Setup::Shallow:
      r.git({"fetch", "-q", "--depth", "1", "origin", "main"});
      return;
    case Setup::Diverged:
      r.commit("c.txt", "later\n", "rewrite c").commit("f.txt", "main\n", "main f");
      return;
    case Setup::Restored: {
      const CommandAnswer restored = dispatch_and_wait(
          all_commands(), "tm_execute_restore", json{{"repoPath", r.dir()}, {"targetHash", f.parent}});
      ASSERT_TRUE(restored.ok) << restored.value.dump();
      return;
    }
    case Setup::Worktree:
      r.git({"worktree", "add", "-q", "-b", "topic", std::string(std::getenv("HOME")) + "/schema-linked"});
      break;
    case Setup::Bisect:
      r.git({"bisect", "start", f.head, r.rev("HEAD~2")});
      return;
    default:
      break;
  }
  if (setup == Setup::Clean) return;
  if (setup == Setup::Stack || setup == Setup::StackGithub) {
    const CommandAnswer made = dispatch_and_wait(
        all_commands(), "stack_create",
        json{{"repoPath", r.dir()}, {"name", "s1"}, {"base", "main"}, {"branches", {"feature"}}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    if (setup == Setup::StackGithub) {
      r.git({"remote", "set-url", "origin", "https://github.com/octocat/Hello-World.git"});
    }
  }
  r.write("a.txt", "one\nTWO\nthree\n");
  r.write("s.txt", "staged\n");
  r.git({"add", "s.txt"});
  r.write("u.txt", "untracked\n");
  if (setup == Setup::Staged) r.git({"add", "a.txt"});
}

// A fixture row: the command, its repository, the arguments that differ from the
// manifest's sample arguments, and for a command's further rows the form they call (named
// in the test's name). In the arguments, "$HEAD",
// "$PARENT" and "$FEATURE" are commit ids, and "$HOME/…" a path in the test's home.
struct Row {
  std::string command;
  Setup setup = Setup::Repo;
  json args = json::object();
  std::string form = {};
};

std::string row_name(const Row& row) { return row.form.empty() ? row.command : row.command + "_" + row.form; }

void PrintTo(const Row& row, std::ostream* os) { *os << row_name(row); }

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // worktree
      {"get_repo_status"},
      {"get_repo_summary"},
      {"get_commit_context"},
      {"get_file_diff", Setup::Repo, {{"file", "a.txt"}, {"staged", false}}},
      {"stage_files", Setup::Repo, {{"files", {"a.txt"}}}},
      {"unstage_files", Setup::Repo, {{"files", {"s.txt"}}}},
      {"discard_file", Setup::Repo, {{"filePath", "a.txt"}}},
      {"discard_files", Setup::Repo, {{"files", {"a.txt"}}}},
      {"discard_all"},
      {"list_stashes"},
      {"create_stash", Setup::Repo, {{"message", "wip"}, {"includeUntracked", true}, {"stagedOnly", false}}},
      {"apply_stash", Setup::Clean, {{"stashRef", "stash@{0}"}, {"pop", false}}},
      {"drop_stash", Setup::Repo, {{"stashRef", "stash@{0}"}}},
      {"rename_stash", Setup::Repo, {{"stashRef", "stash@{0}"}, {"newMessage", "renamed"}}},
      {"get_amend_context"},
      {"create_commit", Setup::Repo, {{"message", "commit staged"}}},
      {"amend_commit", Setup::Repo, {{"message", "amended"}}},
      {"add_to_gitignore", Setup::Repo, {{"entries", {"*.log"}}, {"scope", "repo"}}},
      {"list_worktrees"},
      {"lfs_info"},
      {"grep_files", Setup::Repo, {{"pattern", "one"}}},
      {"list_submodules"},
      {"resolve_path", Setup::Repo, {{"relativePath", "a.txt"}}},
      {"check_operation_state"},
      {"lfs_track", Setup::Repo, {{"patterns", {"*.bin"}}}},
      {"add_worktree", Setup::Repo, {{"path", "$HOME/wt-topic"}, {"branch", "topic"}, {"newBranch", true}}},
      // history
      {"get_commit_log", Setup::Repo, {{"count", 50}}},
      {"search_commits", Setup::Repo, {{"message", "e"}}},
      {"get_tags"},
      {"get_commit_detail", Setup::Repo, {{"hash", "$HEAD"}}},
      {"file_history", Setup::Repo, {{"filePath", "a.txt"}}},
      {"file_diff_at_commit", Setup::Repo, {{"filePath", "c.txt"}, {"commit", "$HEAD"}}},
      {"blame_file", Setup::Repo, {{"filePath", "a.txt"}}},
      {"get_reflog", Setup::Repo, {{"limit", 20}}},
      {"count_commits_between", Setup::Repo, {{"from", "$PARENT"}, {"to", "$HEAD"}}},
      {"is_merge_commit", Setup::Repo, {{"commitHash", "$HEAD"}}},
      {"is_last_commit_pushed", Setup::Repo, {{"target", "$PARENT"}}},
      {"list_tracked_files"},
      {"create_tag", Setup::Repo,
       {{"name", "v2.0.0"}, {"commit", "$HEAD"}, {"message", "two"}, {"annotated", true}, {"pushAfter", false}}},
      {"delete_tag", Setup::Repo, {{"name", "v1.0.0"}, {"deleteLocal", true}, {"deleteRemote", false}}},
      {"push_tag", Setup::Repo, {{"name", "v1.0.0"}}},
      {"push_all_tags"},
      {"fetch_tag", Setup::Repo, {{"name", "v1.0.0"}}},
      {"cherry_pick", Setup::Clean, {{"commitHash", "$FEATURE"}}},
      {"revert_commit", Setup::Clean, {{"commitHash", "$HEAD"}}},
      {"reset_to_commit", Setup::Repo, {{"commitHash", "$PARENT"}, {"mode", "soft"}}},
      {"get_reset_overwrites", Setup::Repo, {{"commitHash", "$PARENT"}}},
      {"get_next_story_id"},
      {"get_commit_stats", Setup::Repo, {{"repoPaths", {"$REPO"}}}},
      {"bisect_start", Setup::Repo, {{"badCommit", "$HEAD"}, {"goodCommit", "$PARENT"}}},
      {"bisect_reset"},
      // branches
      {"get_branches"},
      {"get_remotes"},
      {"checkout_branch", Setup::Clean, {{"branch", "feature"}}},
      {"create_branch", Setup::Repo, {{"name", "topic"}, {"source", "main"}, {"checkout", false}}},
      {"delete_branch", Setup::Repo, {{"branch", "feature"}, {"force", true}, {"deleteRemote", false}}},
      {"delete_branches", Setup::Repo, {{"branches", {"feature"}}}},
      {"rename_branch", Setup::Repo, {{"oldName", "feature"}, {"newName", "feature2"}, {"renameRemote", false}}},
      {"check_branch_safety", Setup::Repo, {{"branch", "feature"}}},
      {"check_branches_safety", Setup::Repo, {{"branches", {"feature", "main"}}}},
      {"get_branch_classification"},
      {"delete_remote_branch", Setup::Repo, {{"remote", "origin"}, {"branch", "feature"}, {"force", false}}},
      {"set_upstream", Setup::Repo, {{"branch", "feature"}, {"remote", "origin"}, {"remoteBranch", "feature"}}},
      {"remote_branch_exists", Setup::Repo, {{"remote", "origin"}, {"branch", "feature"}}},
      {"fetch_remote"},
      {"pull_current_branch", Setup::Clean},
      {"pull_branch", Setup::Repo, {{"branch", "feature"}}},
      {"pull_remote_into_current", Setup::Repo, {{"remote", "origin"}, {"remoteBranch", "main"}}},
      {"push_current_branch"},
      {"push_branch", Setup::Repo, {{"branch", "feature"}}},
      {"push_branches", Setup::Repo,
       {{"remote", "origin"}, {"branches", {"feature"}}, {"pushTags", false}, {"forceWithLease", false}}},
      {"rename_remote", Setup::Repo, {{"oldName", "origin"}, {"newName", "upstream"}}},
      {"set_remote_url", Setup::Repo, {{"name", "origin"}, {"url", "$HOME/elsewhere.git"}}},
      {"get_remote_url", Setup::Repo, {{"name", "origin"}}},
      {"remove_remote", Setup::Repo, {{"name", "origin"}}},
      {"detect_gitflow"},
      {"init_gitflow", Setup::Clean,
       {{"developBranch", "develop"}, {"productionBranch", "main"}, {"featurePrefix", "feature/"},
        {"hotfixPrefix", "hotfix/"}, {"bugfixPrefix", "bugfix/"}, {"releasePrefix", "release/"},
        {"supportPrefix", "support/"}, {"createDevelop", true}}},
      {"radar_quick_scan"},
      {"radar_scan"},
      {"radar_compare", Setup::Repo, {{"branchA", "main"}, {"branchB", "feature"}}},
      {"radar_scan_pair", Setup::Repo, {{"branchA", "main"}, {"branchB", "feature"}}},
      // merge
      {"merge_preview", Setup::Repo, {{"branch", "feature"}}},
      {"get_conflict_files", Setup::Conflict},
      {"get_operation_sides", Setup::Conflict},
      {"get_conflict_versions", Setup::Conflict, {{"file", "c.txt"}}},
      {"prepare_conflict_file", Setup::Conflict, {{"file", "c.txt"}}},
      {"resolve_conflict", Setup::Conflict, {{"file", "c.txt"}, {"resolution", "ours"}}},
      {"write_resolved", Setup::Conflict, {{"file", "c.txt"}, {"content", "resolved\n"}}},
      {"abort_operation", Setup::Conflict},
      {"load_merge_state"},
      {"validate_merge_content", Setup::Repo, {{"content", "plain\n"}}},
      // settings
      {"get_config_list"},
      {"get_config_detailed"},
      {"get_git_identity", Setup::Repo},
      {"get_resolved_binaries"},
      {"get_install_id"},
      {"get_token_usage"},
      {"get_pricing_overrides"},
      {"get_default_prompts"},
      {"load_workspaces"},
      {"set_config_value", Setup::Repo, {{"key", "defaultRemote"}, {"value", "origin"}, {"global", false}}},
      {"unset_config_value", Setup::Repo, {{"key", "defaultRemote"}, {"global", false}}},
      {"config_add_to_array", Setup::Repo, {{"key", "protectedBranches"}, {"value", "release"}, {"global", false}}},
      {"config_remove_from_array", Setup::Repo, {{"key", "protectedBranches"}, {"value", "main"}, {"global", false}}},
      {"get_config_value_unmasked", Setup::Repo, {{"key", "defaultRemote"}}},
      {"set_binary_preference", Setup::Repo, {{"preference", "auto"}}},
      // stacks
      {"stack_list"},
      {"stack_create", Setup::Repo, {{"name", "s1"}, {"base", "main"}, {"branches", {"feature"}}}},
      {"stack_detect_order", Setup::Repo, {{"branches", {"feature"}}}},
      {"stack_suggest", Setup::Repo, {{"protected", {"main"}}}},
      {"stack_status", Setup::Stack, {{"name", "s1"}}},
      {"stack_sync_dry_run", Setup::Stack, {{"name", "s1"}}},
      {"stack_update", Setup::Stack, {{"name", "s1"}, {"branches", {"feature"}}}},
      {"stack_delete", Setup::Stack, {{"name", "s1"}}},
      // time machine
      {"tm_get_timeline", Setup::Repo, {{"limit", 20}}},
      // A commit on a clean tree that origin does not have yet: the offer with all its keys.
      {"tm_get_quick_undo", Setup::LfsTracked},
      {"tm_analyze_safety", Setup::Repo, {{"targetHash", "$PARENT"}}},
      {"tm_preview_restore", Setup::Repo, {{"targetHash", "$PARENT"}}},
      {"tm_get_event_detail", Setup::Repo, {{"eventId", "e"}, {"beforeHash", "$PARENT"}, {"afterHash", "$HEAD"}}},
      // release
      {"release_detect_version_files"},
      {"release_detect_commands"},
      {"release_preflight_clean"},
      {"release_preflight_branch"},
      {"get_release_preview"},
      {"release_preflight_build"},
      {"release_preflight_tests"},
      {"release_generate_changelog", Setup::Repo, {{"version", "1.1.0"}, {"useAi", false}}},
      {"release_run_command", Setup::Repo, {{"command", "x"}}},
      {"release_write_changelog", Setup::Repo, {{"version", "1.1.0"}, {"notes", "- one"}}},
      // setup
      {"check_clone_destination", Setup::Repo, {{"path", "$HOME/fresh"}}},
      {"check_init_destination", Setup::Repo, {{"path", "$HOME/fresh"}}},
      {"cancel_clone", Setup::Repo, {{"destination", "$HOME/fresh"}}},
      {"clone_repository", Setup::Repo, {{"url", "$ORIGIN"}, {"destination", "$HOME/schema-clone"}, {"shallow", false}}},
      {"ls_remote_refs", Setup::Repo, {{"url", "$ORIGIN"}}},
      {"init_repository", Setup::Repo,
       {{"path", "$HOME/schema-init"}, {"createDir", true}, {"readme", true}, {"korvanerc", false}, {"initialCommit", true}}},
      {"set_git_identity", Setup::Repo,
       {{"repoPath", "$REPO"}, {"scope", "repo"}, {"name", "Ann"}, {"email", "ann@example.com"}}},
      {"list_ssh_keys"},
      {"generate_ssh_key", Setup::Repo,
       {{"keyType", "ed25519"}, {"email", "ann@example.com"}, {"addToAgent", false}, {"filename", "id_schema"}}},
      {"deepen_repository", Setup::Repo, {{"depth", 1}}},
      {"unshallow_repository", Setup::Shallow},
      {"validate_git_url", Setup::Repo, {{"url", "$ORIGIN_URL"}}},
      // more worktree
      {"lfs_init"},
      {"lfs_untrack", Setup::LfsTracked, {{"patterns", {"*.bin"}}}},
      {"lfs_set_smudge", Setup::Repo, {{"enabled", true}}},
      {"lfs_prune"},
      {"lfs_fetch"},
      {"lfs_pull"},
      {"remove_worktree", Setup::Worktree, {{"path", "$HOME/schema-linked"}}},
      {"stage_hunk", Setup::Repo, {{"patch", "$PATCH"}}},
      {"unstage_hunk", Setup::Staged, {{"patch", "$PATCH"}}},
      {"remove_stale_index_lock", Setup::IndexLock},
      {"watch_repo"},
      {"unwatch_repo"},
      {"pause_watchers"},
      {"resume_watchers"},
      {"add_submodule", Setup::Submodule, {{"url", "$ORIGIN"}, {"path", "sub2"}}},
      {"update_submodule", Setup::Submodule, {{"submodulePath", "sub"}, {"init", true}}},
      {"sync_submodule", Setup::Submodule, {{"submodulePath", "sub"}}},
      {"set_submodule_branch", Setup::Submodule, {{"submodulePath", "sub"}, {"branch", "main"}}},
      {"remove_submodule", Setup::Submodule, {{"submodulePath", "sub"}}},
      {"lfs_push", Setup::Clean, {{"remote", "origin"}}},
      // more branches
      {"add_remote", Setup::Repo, {{"name", "upstream"}, {"url", "$ORIGIN"}, {"fetchAfter", false}}},
      {"finish_feature", Setup::Gitflow, {{"branch", "feat/x"}, {"squash", false}}},
      {"finish_hotfix", Setup::Gitflow, {{"branch", "hotfix/1.0.1"}, {"tagName", "v1.0.1"}}},
      {"start_auto_fetch"},
      {"stop_auto_fetch"},
      // more history, merge, release, settings, time machine, stacks
      {"bisect_mark", Setup::Bisect, {{"mark", "good"}}},
      {"merge_branch", Setup::Clean, {{"branch", "feature"}, {"strategy", "no-ff"}}},
      {"rebase_branch", Setup::Clean, {{"onto", "feature"}}},
      {"continue_operation", Setup::Resolved},
      {"save_merge_state", Setup::Repo, {{"state", {{"files", json::array()}}}}},
      {"delete_merge_state"},
      {"release_cancel_commands"},
      {"append_debug_log", Setup::Repo, {{"line", "schema"}, {"isDev", true}}},
      {"clear_debug_log", Setup::Repo, {{"isDev", true}}},
      {"get_debug_log_path", Setup::Repo, {{"isDev", true}}},
      {"set_debug_logging", Setup::Repo, {{"enabled", false}, {"isDev", true}}},
      {"save_workspaces", Setup::Repo, {{"workspaces", json::array()}}},
      {"webview_ping"},
      {"set_menu_item_checked", Setup::Repo, {{"id", "schema.unknown"}, {"checked", false}}},
      {"set_menu_items_enabled", Setup::Repo, {{"ids", json::array()}, {"enabled", true}}},
      {"stack_status_with_prs", Setup::StackGithub, {{"name", "s1"}}},
      {"stack_submit_prs", Setup::StackGithub, {{"name", "s1"}, {"draft", true}}},
      {"stack_update_pr_descriptions", Setup::StackGithub, {{"name", "s1"}}},
      {"stack_check_merge_waterfall", Setup::StackGithub, {{"name", "s1"}}},
      {"bisect_log", Setup::Bisect},
      {"interactive_rebase", Setup::Clean, {{"onto", "$PARENT"}, {"instructions", {"pick $HEAD"}}}},
      {"release_bump_version", Setup::Clean, {{"bumpType", "patch"}}},
      {"release_check_version_conflicts_local", Setup::Repo, {{"versions", {"1.0.0", "1.1.0"}}}},
      {"release_git_flow", Setup::Clean, {{"version", "1.1.0"}}},
      {"release_push", Setup::Gitflow, {{"remote", "origin"}}},
      {"release_unfinished", Setup::UnfinishedRelease},
      {"release_unfinished", Setup::Clean, {}, "none"},
      {"release_finish_unfinished", Setup::UnfinishedRelease, {{"version", "1.1.0"}}},
      {"release_rollback_unfinished", Setup::UnfinishedRelease, {{"version", "1.1.0"}}},
      {"release_rollback", Setup::Clean,
       {{"previousVersion", "1.0.0"}, {"completedSteps", json::array()}, {"masterOid", "$HEAD"}, {"developOid", "$HEAD"}}},
      {"set_binary_override", Setup::Repo, {{"kind", "git"}}},
      {"set_pricing_override", Setup::Repo,
       {{"model", "m"}, {"input", 1.5}, {"output", 2}, {"cacheWrite", 0.5}, {"cacheRead", 0.25}}},
      {"delete_pricing_override", Setup::Pricing, {{"model", "m"}}},
      {"reset_token_usage", Setup::Pricing},
      {"tm_execute_restore", Setup::Clean, {{"targetHash", "$PARENT"}}},
      {"stack_sync", Setup::Stack, {{"name", "s1"}}},
      // Further forms of answers checked above.
      {"cherry_pick", Setup::Diverged, {{"commitHash", "$FEATURE"}}, "conflict"},
      {"revert_commit", Setup::Diverged, {{"commitHash", "$HEAD"}}, "conflict"},
      {"tm_get_timeline", Setup::Restored, {{"limit", 20}}, "with_restore_event"},
      {"search_commits", Setup::Repo, {{"hash", "$HEAD"}}, "by_hash"},
      // GitHub, over the stand-in
      {"get_default_base_branch", Setup::Github},
      {"has_github_token", Setup::Github},
      {"list_prs", Setup::Github},
      {"get_pr", Setup::Github, {{"prNumber", 1347}}},
      {"list_prs_with_ci", Setup::Github},
      {"get_pr_with_ci", Setup::Github, {{"prNumber", 1347}, {"headRef", "main"}}},
      {"get_pr_detail", Setup::Github, {{"prNumber", 1347}, {"headRef", "main"}}},
      {"get_pr_context", Setup::Github, {{"base", "$PARENT"}}},
      {"get_ci_status", Setup::Github, {{"gitRef", "main"}}},
      {"get_ci_summary_batch", Setup::Github, {{"branches", {"main"}}}},
      {"create_pr", Setup::Github, {{"title", "t"}, {"body", "b"}, {"base", "feature"}, {"draft", false}}},
      {"update_pr_body", Setup::Github, {{"prNumber", 1347}, {"body", "b"}}},
      {"update_pr_state", Setup::Github, {{"prNumber", 1347}, {"state", "closed"}}},
      {"merge_pr", Setup::Github, {{"prNumber", 1347}, {"method", "merge"}}},
      {"request_reviewers", Setup::Github, {{"prNumber", 1347}, {"reviewers", {"octocat"}}}},
      {"list_reviews", Setup::Github, {{"prNumber", 1347}}},
      {"list_review_comments", Setup::Github, {{"prNumber", 1347}}},
      {"list_issue_comments", Setup::Github, {{"prNumber", 1347}}},
      {"create_issue_comment", Setup::Github, {{"prNumber", 1347}, {"body", "b"}}},
      {"reply_to_review_comment", Setup::Github, {{"prNumber", 1347}, {"commentId", 1}, {"body", "b"}}},
      {"list_issues", Setup::Github},
      {"count_issues", Setup::Github},
      {"get_issue", Setup::Github, {{"number", 1347}}},
      {"get_issues_batch", Setup::Github, {{"numbers", {1347}}}},
      {"create_issue", Setup::Github,
       {{"title", "t"}, {"body", "b"}, {"labels", json::array()}, {"assignees", json::array()}}},
      {"update_issue", Setup::Github, {{"number", 1347}, {"title", "t"}}},
      {"set_issue_type", Setup::Github, {{"issueNumber", 1347}, {"typeName", "Bug"}}},
      {"create_branch_from_issue", Setup::Github,
       {{"issueNumber", 1347}, {"issueTitle", "Found a bug"}, {"checkout", false}, {"assignToSelf", false}}},
      {"list_issue_types", Setup::Github},
      {"list_sub_issues", Setup::Github, {{"issueNumber", 1347}}},
      {"get_parent_issue", Setup::Github, {{"issueNumber", 1347}}},
      {"list_issue_comments_for_issue", Setup::Github, {{"issueNumber", 1347}}},
      {"create_comment_on_issue", Setup::Github, {{"issueNumber", 1347}, {"body", "b"}}},
      {"list_repo_labels", Setup::Github},
      {"list_milestones", Setup::Github},
      {"list_collaborators", Setup::Github},
      {"get_workflow_runs", Setup::Github},
      {"get_workflow_run_detail", Setup::Github, {{"runId", 1}}},
      {"get_workflow_run_details", Setup::Github, {{"branch", "main"}}},
      {"get_job_steps", Setup::Github, {{"jobId", 1}}},
      {"list_workflows", Setup::Github},
      {"get_workflow_job_logs", Setup::Github, {{"jobId", 1}}},
      {"get_workflow_dispatch_inputs", Setup::Github, {{"workflowPath", ".github/workflows/ci.yml"}}},
      {"rerun_workflow", Setup::Github, {{"runId", 1}}},
      {"cancel_workflow", Setup::Github, {{"runId", 1}}},
      {"trigger_workflow_dispatch", Setup::Github, {{"workflowId", 1}, {"gitRef", "main"}, {"inputs", json::object()}}},
      {"create_release", Setup::Github, {{"tagName", "v1.0.0"}, {"draft", false}, {"prerelease", false}}},
      {"update_release", Setup::Github, {{"releaseId", 1}, {"name", "one"}}},
      {"get_release", Setup::Github, {{"releaseId", 1}}},
      {"list_releases", Setup::Github},
      {"delete_release_by_id", Setup::Github, {{"releaseId", 1}}},
      {"delete_release_asset", Setup::Github, {{"assetId", 1}}},
      {"generate_release_notes", Setup::Github, {{"tagName", "v1.0.0"}}},
      {"upload_release_asset", Setup::Github, {{"releaseId", 1}, {"filePath", "$REPO/a.txt"}}},
      {"get_branch_protection", Setup::Github, {{"branch", "main"}}},
      {"rename_github_branch", Setup::Github, {{"oldName", "main"}, {"newName", "trunk"}}},
      {"list_notifications", Setup::Github},
      {"mark_notification_read", Setup::Github, {{"threadId", "1"}}},
      {"mark_all_notifications_read", Setup::Github},
      {"list_repo_events", Setup::Github},
      {"get_overview_stats", Setup::Github},
      {"get_org_billing", Setup::Github},
      {"get_authenticated_user", Setup::Github},
      {"github_api_get_user", Setup::Github, {{"username", "octocat"}}},
      {"list_github_orgs", Setup::Github},
      {"list_gitignore_templates", Setup::Github},
      {"list_license_templates", Setup::Github},
      {"list_github_repos", Setup::Github, {{"section", "search"}, {"searchQuery", "hello"}}},
      {"create_github_repository", Setup::Github, {{"name", "Hello-World"}, {"private", false}, {"autoInit", false}}},
      {"fork_github_repository", Setup::Github, {{"owner", "octocat"}, {"repo", "Hello-World"}}},
      {"get_repo_settings", Setup::Github},
      {"update_repo_settings", Setup::Github, {{"updates", {{"has_wiki", false}}}}},
      {"check_github_repo_available", Setup::Github, {{"owner", "octocat"}, {"name", "Hello-World"}}},
      {"check_repo_name_available", Setup::Github, {{"newName", "Hello-World"}}},
      {"poll_repo_accessible", Setup::Github, {{"fullName", "octocat/Hello-World"}, {"maxWaitSecs", 1}}},
      {"poll_transfer_complete", Setup::Github, {{"expectedFullName", "octocat/Hello-World"}, {"maxWaitSecs", 1}}},
      {"transfer_github_repository", Setup::Github, {{"newOwner", "acme"}, {"confirmFullName", "octocat/Hello-World"}}},
      {"delete_github_repository", Setup::Github, {{"confirmFullName", "octocat/Hello-World"}}},
      {"list_github_ssh_keys", Setup::Github},
      {"add_ssh_key_to_github", Setup::Github, {{"publicKey", "ssh-ed25519 AAAA"}, {"title", "laptop"}}},
      {"validate_credential", Setup::Github, {{"key", "githubAccessToken"}, {"value", "ghp_other"}}},
      {"release_check_gh_status", Setup::Github},
      {"release_create_github_release", Setup::Github, {{"tag", "v1.0.0"}, {"notes", "- one"}}},
      {"release_check_version_conflicts_remote", Setup::Github, {{"versions", {"1.0.0"}}}},
      // AI, over the stand-in
      {"generate_commit_message", Setup::Ai},
      {"test_custom_prompt", Setup::Ai, {{"feature", "commit"}, {"promptText", "Write one line."}}},
      {"generate_pr", Setup::Ai, {{"base", "$PARENT"}}},
      {"ai_resolve_conflict", Setup::Ai,
       {{"file", "c.txt"}, {"ours", "ours\n"}, {"theirs", "theirs\n"}, {"base", "base\n"}}},
      {"ai_resolve_file", Setup::Ai, {{"file", "c.txt"}, {"conflicts", {{{"id", 0}, {"ours", "a"}, {"theirs", "b"}}}}}},
      {"health_check", Setup::Ai},
      {"send_usage_ping", Setup::UsagePing},
  };
  return table;
}

// GitHub's published examples at the paths the commands read for octocat/Hello-World (the
// stand-in ignores queries). GraphQL gets no rule: it answers 400, so a command that asks
// GraphQL first takes its REST way.
void serve_github(GithubStandin& github) {
  const std::string repo = "/repos/octocat/Hello-World";
  struct Route {
    const char* method;
    std::string path;
    const char* example;  // nullptr: no body
    int status = 200;
  };
  const std::vector<Route> routes = {
      {"GET", "/user", "private-user"},
      {"GET", "/users/octocat", "private-user"},
      {"GET", "/user/orgs", "organization-simple-items"},
      {"GET", "/user/repos", "minimal-repository-items"},
      {"POST", "/user/repos", "full-repository", 201},
      {"GET", "/user/keys", "key-items"},
      {"POST", "/user/keys", "key", 201},
      {"GET", "/licenses", "license-simple-items"},
      {"GET", "/search/repositories", "repo-search-result-item-paginated"},
      {"GET", "/search/issues", "issue-search-result-item-paginated"},
      {"GET", "/rate_limit", "rate-limit-overview"},
      {"GET", "/orgs/octocat/issue-types", "issue-type-items"},
      {"PATCH", "/notifications/threads/1", nullptr, 205},
      {"GET", repo, "full-repository"},
      {"PATCH", repo, "full-repository"},
      {"DELETE", repo, nullptr, 204},
      {"POST", repo + "/transfer", "minimal-repository", 202},
      {"POST", repo + "/forks", "full-repository", 202},
      {"GET", repo + "/pulls", "pull-request-simple-items"},
      {"POST", repo + "/pulls", "pull-request", 201},
      {"GET", repo + "/pulls/1347", "pull-request"},
      {"PATCH", repo + "/pulls/1347", "pull-request"},
      {"PUT", repo + "/pulls/1347/merge", "pull-request-merge-result-response-if-merge-was-successful"},
      {"POST", repo + "/pulls/1347/requested_reviewers", "pull-request-simple", 201},
      {"GET", repo + "/pulls/1347/reviews", "pull-request-review-items"},
      {"GET", repo + "/pulls/1347/comments", "pull-request-review-comment-items"},
      {"POST", repo + "/pulls/1347/comments/1/replies", "pull-request-review-comment", 201},
      {"GET", repo + "/issues", "issue-items"},
      {"POST", repo + "/issues", "issue", 201},
      {"GET", repo + "/issues/1347", "issue"},
      {"PATCH", repo + "/issues/1347", "issue"},
      {"GET", repo + "/issues/1347/comments", "issue-comment-items"},
      {"POST", repo + "/issues/1347/comments", "issue-comment", 201},
      {"GET", repo + "/issues/1347/sub_issues", "issue-items"},
      {"GET", repo + "/issues/1347/parent", "issue"},
      {"GET", repo + "/labels", "label-items"},
      {"GET", repo + "/milestones", "milestone-items"},
      {"GET", repo + "/collaborators", "collaborator-items"},
      {"GET", repo + "/contributors", "contributor-items-response-if-repository-contains-content"},
      {"GET", repo + "/languages", "language"},
      {"GET", repo + "/dependabot/alerts", "dependabot-alerts-for-repository"},
      {"GET", repo + "/events", "repo-events-items"},
      {"GET", repo + "/notifications", "thread-items"},
      {"PUT", repo + "/notifications", nullptr, 205},
      {"GET", repo + "/releases", "release-items"},
      {"POST", repo + "/releases", "release", 201},
      {"GET", repo + "/releases/latest", "release"},
      {"GET", repo + "/releases/tags/v1.0.0", "release"},
      {"GET", repo + "/releases/1", "release"},
      {"PATCH", repo + "/releases/1", "release"},
      {"DELETE", repo + "/releases/1", nullptr, 204},
      {"POST", repo + "/releases/1/assets", "release-asset", 201},
      {"DELETE", repo + "/releases/assets/1", nullptr, 204},
      {"POST", repo + "/releases/generate-notes", "release-notes-content"},
      {"GET", repo + "/branches/main/protection", "branch-protection"},
      {"POST", repo + "/branches/main/rename", "branch-with-protection", 201},
      {"GET", repo + "/commits/main/check-runs", "check-run-paginated"},
      {"GET", repo + "/actions/runs", "workflow-run-paginated"},
      {"GET", repo + "/actions/runs/1", "workflow-run"},
      {"GET", repo + "/actions/runs/30433642/jobs", "job-paginated"},
      {"GET", repo + "/actions/runs/1/jobs", "job-paginated"},
      {"POST", repo + "/actions/runs/1/rerun", nullptr, 201},
      {"GET", repo + "/actions/jobs/1", "job"},
      {"GET", repo + "/actions/workflows", "workflow-paginated"},
      {"POST", repo + "/actions/workflows/1/dispatches", nullptr, 204},
  };
  for (const Route& r : routes) {
    github.stub().on(r.method, r.path,
                     r.example ? json_response(github_example(r.example), r.status)
                               : Response{r.status, {}, ""});
  }
  // A cancel is accepted with an empty object (GitHub's description has no example of it).
  github.stub().on("POST", repo + "/actions/runs/1/cancel", json_response(json::object(), 202));
  // A job's log: GitHub answers with a redirect to its storage, a host of its own that GitHub's
  // REST description does not cover.
  static HttpStub storage;
  storage.on("GET", "/logs/1", Response{200, {{"Content-Type", "text/plain"}}, "step one\n"});
  github.stub().on("GET", repo + "/actions/jobs/1/logs",
                   Response{302, {{"Location", storage.base_url() + "/logs/1"}}, ""});
  // The gitignore list is plain names; GitHub's description has no example of it.
  github.stub().on("GET", "/gitignore/templates", json_response(json::array({"C", "Go", "Node"})));
}

// The AI service's answer to every request: one text block in the pull-request text's
// TITLE:/BODY: form whose body is the JSON object a conflict resolution asks for (read from
// its first brace to its last), so every AI command reads a usable answer from it.
Response ai_answer() {
  const json proposal = {{"merged", "resolved\n"}, {"confidence", "high"}, {"reasoning", "both sides"}};
  const std::string text = "TITLE: Resolve c.txt\nBODY:\n" + proposal.dump();
  return json_response(json{{"content", {{{"type", "text"}, {"text", text}}}},
                            {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}}});
}

// The services a row's set-up needs, for as long as the row runs.
struct Services {
  std::optional<GithubStandin> github;
  std::optional<ScopedEnv> github_token;
  std::optional<HttpStub> ai;
  std::optional<ScopedEnv> ai_base;
  std::optional<ScopedEnv> ai_key;
  std::optional<ScopedEnv> config_count, config_key, config_value;
  std::optional<HttpStub> usage;
  std::optional<ScopedEnv> usage_base;

  explicit Services(Setup setup) {
    if (setup == Setup::UsagePing) {
      usage.emplace();
      usage->on("GET", "/ping", korvane::testing::Response{204, {}, ""});
      usage_base.emplace("KORVANE_USAGE_PING_URL", usage->base_url().c_str());
    }
    if (setup == Setup::Submodule) {
      // Submodules from a local path: git refuses the file transport for them by default.
      config_count.emplace("GIT_CONFIG_COUNT", "1");
      config_key.emplace("GIT_CONFIG_KEY_0", "protocol.file.allow");
      config_value.emplace("GIT_CONFIG_VALUE_0", "always");
    }
    if (on_github(setup)) {
      github.emplace();
      serve_github(*github);
      github_token.emplace("GITHUB_TOKEN", "ghp_schema_test_token");
    }
    if (setup == Setup::Ai) {
      ai.emplace();
      ai->on("POST", "/v1/messages", ai_answer());
      ai_base.emplace("KORVANE_ANTHROPIC_BASE_URL", ai->base_url().c_str());
      ai_key.emplace("ANTHROPIC_API_KEY", "sk-ant-schema-test");
    }
  }

  // What the stand-in was asked, for a failure message.
  std::string requests() const {
    std::string out;
    if (github) {
      for (const auto& r : github->requests()) out += "\n  " + r.method + " " + r.target;
    }
    return out;
  }
};

// The reason shared by the commands that read and write only through GitHub's GraphQL API.
constexpr const char* kGraphqlOnly =
    "answers only through GitHub's GraphQL API, for which GitHub publishes no example answers "
    "the stand-in could serve";

// Registered commands no row calls for a real answer, each with the reason. The coverage
// test fails for a registered command that is neither in `rows()` nor here.
const std::map<std::string, std::string>& unreachable() {
  static const std::map<std::string, std::string> list = {
      {"open_in_finder", "starts the desktop's file manager, a program outside the test"},
      {"open_in_terminal", "starts a terminal emulator, a program outside the test"},
      {"add_ssh_key_to_agent", "needs a running ssh-agent; the test process has none"},
      {"test_ssh_github", "opens an SSH connection to github.com; no loopback stand-in speaks SSH"},
      {"add_issue_to_project", kGraphqlOnly},
      {"remove_issue_from_project", kGraphqlOnly},
      {"list_issue_project_data", kGraphqlOnly},
      {"list_linked_prs", kGraphqlOnly},
      {"enable_pr_auto_merge", kGraphqlOnly},
      {"disable_pr_auto_merge", kGraphqlOnly},
      {"mark_pr_ready", kGraphqlOnly},
      {"get_license_text",
       "reads the licence files shipped beside the bundled binaries next to the executable; a "
       "test build ships none"},
      {"delete_directory",
       "refuses every folder below /tmp (a system directory to it), where every test folder lives"},
      {"stack_execute_merge_waterfall",
       "acts only once GitHub reports the stack's bottom pull request merged, which no published "
       "example says of this stack's branches"},
  };
  return list;
}

json substitute(const json& v, const Fixture& f) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "$REPO") return f.repo.dir();
    if (s == "$ORIGIN") return f.repo.remote_path().string();
    if (s == "$ORIGIN_URL") return "file://" + f.repo.remote_path().string();
    if (s == "$HEAD") return f.head;
    if (s == "$PARENT") return f.parent;
    if (s == "$FEATURE") return f.feature;
    if (s.rfind("$HOME/", 0) == 0) return std::string(std::getenv("HOME")) + s.substr(5);
    if (s.rfind("$REPO/", 0) == 0) return f.repo.dir() + s.substr(5);
    if (s == "pick $HEAD") return "pick " + f.head;
    // a.txt's change in the work tree of Repo, as a patch of the index.
    if (s == "$PATCH") {
      return "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1,3 +1,3 @@\n one\n-two\n+TWO\n three\n";
    }
    return v;
  }
  if (v.is_array() || v.is_object()) {
    json out = v;
    for (auto& [k, x] : out.items()) x = substitute(x, f);
    return out;
  }
  return v;
}

// The manifest's sample arguments, with `repoPath` naming `repo`.
json sample_args(const wire::Manifest& m, const wire::CommandDecl& decl, const std::string& repo) {
  json args = json::object();
  for (const auto& [key, arg] : decl.args) {
    if (arg.optional) continue;
    args[key] = key == "repoPath" ? json(repo) : wire::sample(m, json(arg.type));
  }
  return args;
}


bool is_free(const json& type) { return type.is_string() && type.get<std::string>() == "json"; }

const wire::Manifest& manifest() {
  static const wire::Manifest m = wire::read_manifest(KORVANE_COMMAND_MANIFEST);
  return m;
}

std::string missing_repository() {
  return (std::filesystem::path(std::getenv("HOME")) / "no-such-repository").string();
}

// KORVANE_SCHEMA_DUMP: one file per command, for writing its type.
void dump_answer(const std::string& command, const CommandAnswer& answer) {
  const char* dir = std::getenv("KORVANE_SCHEMA_DUMP");
  if (!dir) return;
  std::ofstream(std::filesystem::path(dir) / (command + ".json"))
      << json{{"ok", answer.ok}, {"value", answer.value}}.dump(1);
}

class CommandSchemaRow : public ::testing::TestWithParam<Row> {};

// A command over its fixture answers ok, with exactly its value type.
TEST_P(CommandSchemaRow, AnswersWithItsValueType) {
  const Row& row = GetParam();
  const wire::Manifest& m = manifest();
  const auto decl = m.commands.find(row.command);
  ASSERT_NE(decl, m.commands.end()) << row.command << " is not in the manifest";
  // Paths in the home the row names are its own: gone before it runs, so a second run
  // (or another row) never finds them made.
  for (const auto& [key, v] : row.args.items()) {
    if (v.is_string() && v.get<std::string>().rfind("$HOME/", 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(std::string(std::getenv("HOME")) + v.get<std::string>().substr(5), ignored);
    }
  }
  // Per-user state (~/.korvane) starts empty too: another test of this process may have left
  // a value there that is no answer this row describes.
  {
    std::error_code ignored;
    std::filesystem::remove_all(std::string(std::getenv("HOME")) + "/.korvane", ignored);
  }
  Fixture f = base_copy();
  build(f, row.setup);
  const Services services(row.setup);
  json args = sample_args(m, decl->second, f.repo.dir());
  for (const auto& [key, v] : row.args.items()) args[key] = substitute(v, f);
  const CommandAnswer answer = dispatch_and_wait(all_commands(), row.command, args);
  dump_answer(row.command, answer);
  ASSERT_TRUE(answer.ok) << row.command << " failed on its fixture: " << answer.value.dump()
                         << services.requests();
  for (const std::string& why : wire::check(m, decl->second.value, answer.value)) {
    ADD_FAILURE() << row.command << " answers outside " << decl->second.value.dump() << ": " << why;
  }
  // What a row started in the process (a timer, a watcher) is stopped again.
  if (row.command == "start_auto_fetch") {
    dispatch_and_wait(all_commands(), "stop_auto_fetch", json{{"repoPath", f.repo.dir()}});
  } else if (row.command == "watch_repo") {
    dispatch_and_wait(all_commands(), "unwatch_repo",
                      json{{"repoPath", f.repo.dir()}, {"sessionId", answer.value}});
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CommandSchemaRow, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return row_name(info.param); });

// Every other command that takes a repository, over one that does not exist: a failure is
// {code, message} (with the optional operation and details) and its code is a known one; an
// ok answer (a command that needs no repository to answer) matches its value type.
TEST(CommandSchema, CommandsWithoutAFixtureFailWithAKnownCodeOrAnswerTheirType) {
  const wire::Manifest& m = manifest();
  for (const std::string& fault : m.faults) ADD_FAILURE() << fault;
  std::set<std::string> with_fixture;
  std::set<std::string> forms;
  for (const Row& row : rows()) {
    with_fixture.insert(row.command);
    EXPECT_TRUE(forms.insert(row_name(row)).second) << row_name(row) << " has two rows";
  }
  int failure_checked = 0;
  for (const auto& [name, decl] : m.commands) {
    if (with_fixture.count(name) || decl.pending || !decl.args.count("repoPath")) continue;
    const CommandAnswer answer =
        dispatch_and_wait(all_commands(), name, sample_args(m, decl, missing_repository()));
    dump_answer(name, answer);
    if (answer.ok) {
      for (const std::string& why : wire::check(m, decl.value, answer.value)) {
        ADD_FAILURE() << name << " answers outside " << decl.value.dump() << ": " << why;
      }
      continue;
    }
    ++failure_checked;
    for (const std::string& why : wire::check(m, json("CommandErrorValue"), answer.value)) {
      ADD_FAILURE() << name << " fails outside CommandErrorValue: " << why;
    }
    const std::string code = answer.code();
    EXPECT_NE(std::find(m.error_codes.begin(), m.error_codes.end(), code), m.error_codes.end())
        << name << " fails with the unknown code " << code;
  }
  int typed = 0;
  for (const std::string& name : with_fixture) {
    const auto decl = m.commands.find(name);
    if (decl != m.commands.end() && !is_free(decl->second.value)) ++typed;
  }
  std::printf("command schema: %zu commands described; %d answer on a fixture and are held to a "
              "value type (%zu fixtures); %d more checked for the failure shape only\n",
              m.commands.size(), typed, rows().size(), failure_checked);
}


// Every registered command is called with a fixture above or listed in `unreachable()`, and
// the list names only registered commands that no row calls: a command added later without a
// check fails here.
TEST(CommandSchema, EveryRegisteredCommandIsCheckedOrListedAsUnreachable) {
  const wire::Manifest& m = manifest();
  std::set<std::string> checked;
  for (const Row& row : rows()) checked.insert(row.command);
  std::vector<std::string> unchecked;
  std::size_t registered = 0;
  for (const std::string_view name : all_commands().names()) {
    ++registered;
    const std::string n(name);
    if (!checked.count(n) && !unreachable().count(n)) unchecked.push_back(n);
  }
  std::sort(unchecked.begin(), unchecked.end());
  for (const std::string& name : unchecked) {
    ADD_FAILURE() << name << " is registered but neither checked by a row nor listed in "
                     "unreachable() with a reason";
  }
  for (const auto& [name, why] : unreachable()) {
    EXPECT_TRUE(all_commands().contains(name)) << name << " is listed as unreachable but not registered";
    EXPECT_FALSE(checked.count(name)) << name << " is listed as unreachable but a row checks it";
  }
  for (const std::string& name : checked) {
    EXPECT_TRUE(m.commands.count(name)) << name << " has a row but is not in the manifest";
  }
  std::printf("command schema coverage: %zu registered; %zu checked on a fixture; %zu unreachable:\n",
              registered, checked.size(), unreachable().size());
  for (const auto& [name, why] : unreachable()) std::printf("  %s: %s\n", name.c_str(), why.c_str());
}

}  // namespace command_schema_test
}  // namespace
}  // namespace korvane::app
