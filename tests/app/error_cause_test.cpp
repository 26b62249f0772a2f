// One cause, one code, whichever command meets it. The page picks its hint and its follow-up
// action by the code alone, so a branch that does not exist must not read as a git failure
// in one command and as an internal fault in the next:
//   - a branch, revision or remote the repository does not have: BRANCH_NOT_FOUND;
//   - a name git would read as an option ("-D", "--upload-pack=…"): BRANCH_NOT_FOUND as
//     well, refused before any git run, so the option is never read;
//   - a repository folder that holds no repository, or does not exist: REPO_NOT_FOUND, with
//     the folder in its details (and `reason: "missing"` for one that does not exist), and
//     nothing made or written there.
// Commands are called by name with JSON arguments, as the page calls them. One repository
// serves every row; its remote is a local bare repository whose receive-pack and upload-pack
// leave a mark, so a row that reaches the remote before refusing is caught; GitHub and the AI
// service point at a closed loopback port, so a row that calls out answers NETWORK_ERROR.
//
// The repository causes run over every command of the manifest that takes `repoPath`,
// except those listed with the reason the cause does not apply to them; the name causes run
// over the rows below, and every argument of the manifest whose name says it is a branch, a
// revision or a remote is either in a row or listed with its reason.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "tests/app/all_commands.hpp"
#include "tests/app/wire_schema.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

#ifndef KORVANE_COMMAND_MANIFEST
#error "KORVANE_COMMAND_MANIFEST must name ui/src/lib/commands"
#endif

namespace korvane::app {
namespace {
namespace error_cause_test {

using korvane::testing::all_commands;
namespace fs = std::filesystem;
namespace wire = korvane::testing::wire;
using korvane::testing::CommandAnswer;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;

const wire::Manifest& manifest() {
  static const wire::Manifest m = wire::read_manifest(KORVANE_COMMAND_MANIFEST);
  return m;
}

CommandAnswer call(const std::string& command, const json& args) {
  korvane::testing::DispatchOptions options;
  options.unregistered = korvane::testing::Unregistered::Fail;
  return korvane::testing::dispatch_and_wait(all_commands(), command, args, options);
}

// ---- The shared repository ----------------------------------------------------------------

// main (a.txt) and topic (t.txt), a tag v1, a stack "s1" of topic on main, and a bare origin
// holding both branches. Built once; no row may change it.
struct Fixture {
  TempRepo repo;
  fs::path marks;          // a line per use of the remote or per option git ran
  fs::path option_script;  // an executable that leaves a mark: what "--upload-pack=" names
  fs::path plain;          // a folder holding a file and no repository
  fs::path gone;           // a folder that does not exist
  std::unique_ptr<ScopedEnv> github_url, ai_url, github_token, ai_key;

  Fixture() {
    repo.commit("a.txt", "a\n").tag("v1").branch("topic").checkout("topic").commit("t.txt", "t\n");
    repo.checkout("main").bare_remote("origin");
    const fs::path root = repo.path().parent_path();
    marks = root / "marks.txt";
    const auto script = [&](const std::string& name, const std::string& then) {
      const fs::path p = root / name;
      korvane::testing::write_text(p, "#!/bin/sh\necho " + name + " >> '" + marks.string() + "'\n" + then);
      ::chmod(p.c_str(), 0755);
      return p;
    };
    // Local transport runs these in place of git's own programs: the remote still works.
    repo.git({"config", "remote.origin.receivepack",
              script("receive-pack", "exec git-receive-pack \"$@\"\n").string()});
    repo.git({"config", "remote.origin.uploadpack",
              script("upload-pack", "exec git-upload-pack \"$@\"\n").string()});
    option_script = script("option-ran", "exit 1\n");
    plain = root / "plain";
    korvane::testing::write_text(plain / "notes.txt", "no repository here\n");
    gone = root / "gone";

    const std::string nowhere = "http://127.0.0.1:" + std::to_string(korvane::testing::closed_port());
    github_url = std::make_unique<ScopedEnv>("KORVANE_GITHUB_API_URL", nowhere.c_str());
    ai_url = std::make_unique<ScopedEnv>("KORVANE_ANTHROPIC_BASE_URL", nowhere.c_str());
    github_token = std::make_unique<ScopedEnv>("GITHUB_TOKEN", "ghp_stand_in_token");
    ai_key = std::make_unique<ScopedEnv>("ANTHROPIC_API_KEY", "sk-stand-in-key");

    const auto stack = call("stack_create", {{"repoPath", repo.dir()}, {"name", "s1"},
                                             {"base", "main"}, {"branches", {"topic"}}});
    EXPECT_TRUE(stack.ok) << stack;
  }

  std::string marks_text() const { return korvane::testing::read_text(marks); }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // kept for the whole run: the rows share it
  return *f;
}

// ---- Branch, revision and remote names ----------------------------------------------------

enum class Kind {
  Branch,    // a local branch: missing and option-like names
  Revision,  // any revision: missing and option-like
  Remote,    // a configured remote: missing and option-like
  NewName,   // a name to create: only option-like (a missing one is the point)
  // A branch on the remote: whether it is there only the remote can say, so an option-like
  // name is refused beforehand and a missing one once the remote has answered.
  RemoteSide,
};

struct NameRow {
  std::string command;
  std::string key;  // the argument under test; a list argument gets a one-element list
  Kind kind;
  json args;        // the other arguments, ordinary values (without repoPath)
  // A branch missing here may still be on the remote, which is asked before the answer.
  bool asks_remote_when_missing = false;
};

std::vector<NameRow> name_rows() {
  const json none = json::object();
  return {
      {"checkout_branch", "branch", Kind::Branch, none, /*asks_remote_when_missing=*/true},
      {"create_branch", "name", Kind::NewName, {{"source", "main"}, {"checkout", false}}},
      {"create_branch", "source", Kind::Revision, {{"name", "fresh"}, {"checkout", false}}},
      {"delete_branch", "branch", Kind::Branch, {{"force", false}, {"deleteRemote", false}}},
      {"delete_branch", "branch", Kind::Branch, {{"force", true}, {"deleteRemote", true}}},
      {"rename_branch", "oldName", Kind::Branch, {{"newName", "renamed"}, {"renameRemote", false}}},
      {"rename_branch", "newName", Kind::NewName, {{"oldName", "topic"}, {"renameRemote", false}}},
      {"check_branch_safety", "branch", Kind::Branch, none},
      {"check_branches_safety", "branches", Kind::Branch, none},
      {"merge_branch", "branch", Kind::Branch, {{"strategy", "no-ff"}}},
      {"merge_preview", "branch", Kind::Branch, none},
      {"rebase_branch", "onto", Kind::Revision, none},
      {"push_branch", "branch", Kind::Branch, none},
      {"pull_branch", "branch", Kind::Branch, none},
      {"push_branches", "remote", Kind::Remote,
       {{"branches", {"topic"}}, {"pushTags", false}, {"forceWithLease", false}}},
      {"pull_remote_into_current", "remoteBranch", Kind::RemoteSide, {{"remote", "origin"}}},
      {"pull_remote_into_current", "remote", Kind::Remote, {{"remoteBranch", "topic"}}},
      {"remote_branch_exists", "remote", Kind::Remote, {{"branch", "topic"}}},
      {"set_upstream", "branch", Kind::Branch, {{"remote", "origin"}, {"remoteBranch", "topic"}}},
      {"set_upstream", "remoteBranch", Kind::Branch, {{"branch", "topic"}, {"remote", "origin"}}},
      {"set_upstream", "remote", Kind::Remote, {{"branch", "topic"}, {"remoteBranch", "topic"}}},
      {"delete_remote_branch", "branch", Kind::RemoteSide, {{"remote", "origin"}, {"force", false}}},
      {"delete_remote_branch", "remote", Kind::Remote, {{"branch", "topic"}, {"force", false}}},
      {"radar_compare", "branchA", Kind::Branch, {{"branchB", "main"}}},
      {"radar_compare", "branchB", Kind::Branch, {{"branchA", "topic"}}},
      {"radar_scan_pair", "branchA", Kind::Branch, {{"branchB", "main"}}},
      {"radar_scan_pair", "branchB", Kind::Branch, {{"branchA", "topic"}}},
      {"stack_create", "base", Kind::Branch, {{"name", "s2"}, {"branches", {"topic"}}}},
      {"stack_create", "branches", Kind::Branch, {{"name", "s2"}, {"base", "main"}}},
      {"stack_update", "branches", Kind::Branch, {{"name", "s1"}}},
      {"stack_detect_order", "branches", Kind::Branch, none},
      {"add_worktree", "branch", Kind::Branch, {{"path", "wt"}, {"newBranch", false}}},
      {"add_worktree", "startPoint", Kind::Revision,
       {{"path", "wt"}, {"branch", "fresh"}, {"newBranch", true}}},
      {"create_branch_from_issue", "startPoint", Kind::Revision,
       {{"issueNumber", 1}, {"issueTitle", "Fix"}, {"checkout", true}, {"assignToSelf", false}}},
      {"get_pr_context", "base", Kind::Branch, none},
      {"generate_pr", "base", Kind::Branch, none},
      {"release_push", "remote", Kind::Remote, none},
      {"lfs_push", "remote", Kind::Remote, none},
      {"rename_remote", "oldName", Kind::Remote, {{"newName", "upstream"}}},
      {"rename_remote", "newName", Kind::NewName, {{"oldName", "origin"}}},

      {"get_file_diff", "commitHash", Kind::Revision, {{"file", "a.txt"}, {"staged", false}}},
      {"get_commit_detail", "hash", Kind::Revision, none},
      {"file_diff_at_commit", "commit", Kind::Revision, {{"filePath", "a.txt"}}},
      {"blame_file", "commit", Kind::Revision, {{"filePath", "a.txt"}}},
      {"count_commits_between", "from", Kind::Revision, {{"to", "HEAD"}}},
      {"count_commits_between", "to", Kind::Revision, {{"from", "HEAD"}}},
      {"is_last_commit_pushed", "target", Kind::Revision, none},
      {"is_merge_commit", "commitHash", Kind::Revision, none},
      {"cherry_pick", "commitHash", Kind::Revision, none},
      {"revert_commit", "commitHash", Kind::Revision, none},
      {"reset_to_commit", "commitHash", Kind::Revision, {{"mode", "hard"}}},
      {"get_reset_overwrites", "commitHash", Kind::Revision, none},
      {"interactive_rebase", "onto", Kind::Revision, {{"instructions", json::array()}}},
      {"bisect_start", "badCommit", Kind::Revision, {{"goodCommit", "v1"}}},
      {"bisect_start", "goodCommit", Kind::Revision, {{"badCommit", "HEAD"}}},
      {"create_tag", "commit", Kind::Revision,
       {{"name", "v2"}, {"message", ""}, {"annotated", false}, {"pushAfter", false}}},
      {"tm_analyze_safety", "targetHash", Kind::Revision, none},
      {"tm_preview_restore", "targetHash", Kind::Revision, none},
      {"tm_execute_restore", "targetHash", Kind::Revision, none},
  };
}

// Arguments named like a branch, revision or remote that no row above tests, and why.
const std::map<std::string, std::string>& names_without_row() {
  static const std::string github =
      "names a branch or ref on GitHub, sent in an API request and never to git; GitHub's answer "
      "decides";
  static const std::map<std::string, std::string> list = {
      {"add_submodule branch", "a branch of the submodule's own remote, which git checks on clone"},
      {"set_submodule_branch branch", "a branch of the submodule's remote, stored as configuration"},
      {"ai_resolve_conflict ourBranch", "a label in the AI prompt"},
      {"ai_resolve_conflict theirBranch", "a label in the AI prompt"},
      {"ai_resolve_conflict base", "the text of the common ancestor, not a revision"},
      {"ai_resolve_file ourBranch", "a label in the AI prompt"},
      {"ai_resolve_file theirBranch", "a label in the AI prompt"},
      {"delete_branches branches", "answers each name in its list of failures, not as an error"},
      {"push_branches branches", "answers each name in its list of errors, not as an error"},
      {"tm_get_event_detail beforeHash",
       "a step's recorded commit; one pruned since shows an empty detail, and no git runs for a "
       "text starting with \"-\""},
      {"tm_get_event_detail afterHash",
       "a step's recorded commit; one pruned since shows an empty detail, and no git runs for a "
       "text starting with \"-\""},
      {"update_submodule remote", "a flag: update from the submodule's remote"},
      {"check_repo_name_available newName", "a repository name on GitHub"},
      {"transfer_github_repository newName", "a repository name on GitHub"},
      {"remote_branch_exists branch",
       "a question: a branch the remote lacks is the answer false (RemoteQuestion)"},
      {"search_commits hash", "a search: a prefix that matches nothing finds nothing"},
      {"finish_feature branch", "checked by git-flow's own rules once git-flow is set up"},
      {"finish_hotfix branch", "checked by git-flow's own rules once git-flow is set up"},
      {"init_gitflow developBranch", "git-flow configuration values"},
      {"init_gitflow productionBranch", "git-flow configuration values"},
      {"release_rollback masterOid", "ids the release recorded itself, restored as they were"},
      {"release_rollback developOid", "ids the release recorded itself, restored as they were"},
      {"release_rollback releaseBranch", "a branch the release created itself"},
      {"tm_analyze_safety switchTo", "a branch taken from the reflog, checked with the target"},
      {"tm_preview_restore switchTo", "a branch taken from the reflog, checked with the target"},
      {"tm_execute_restore switchTo", "a branch taken from the reflog, checked with the target"},
      {"create_pr base", github},
      {"get_branch_protection branch", github},
      {"get_ci_status gitRef", github},
      {"get_ci_summary_batch branches", github},
      {"get_pr_detail headRef", github},
      {"get_pr_with_ci headRef", github},
      {"get_workflow_run_details branch", github},
      {"get_workflow_runs branch", github},
      {"rename_github_branch oldName", github},
      {"rename_github_branch newName", github},
      {"trigger_workflow_dispatch gitRef", github},
      {"create_release targetCommitish", github},
      {"generate_release_notes targetCommitish", github},
      {"generate_release_notes previousTagName", github},
      {"release_create_github_release tag", github},
  };
  return list;
}

// What the manifest calls a branch, revision or remote.
bool names_a_ref(const std::string& key) {
  static const std::set<std::string> exact = {
      "branch",  "branches",  "remote",   "remoteBranch", "oldName",  "newName",  "onto",
      "source",  "base",      "from",     "to",           "target",   "hash",     "commit",
      "commitHash", "startPoint", "branchA", "branchB",    "targetHash", "beforeHash",
      "afterHash", "badCommit", "goodCommit", "headRef",  "gitRef",   "switchTo", "ourBranch",
      "theirBranch", "targetCommitish", "previousTagName", "tag", "masterOid", "developOid",
      "releaseBranch", "developBranch", "productionBranch"};
  return exact.count(key) > 0;
}

std::string row_name(const NameRow& row) { return row.command + " " + row.key; }

json with_value(const NameRow& row, const std::string& value) {
  const wire::Manifest& m = manifest();
  json args = row.args;
  args["repoPath"] = fixture().repo.dir();
  const auto decl = m.commands.find(row.command);
  const bool list = decl != m.commands.end() && decl->second.args.count(row.key) &&
                    decl->second.args.at(row.key).type.ends_with("[]");
  args[row.key] = list ? json::array({value}) : json(value);
  return args;
}

class NameCause : public ::testing::TestWithParam<NameRow> {};

TEST_P(NameCause, AnswersBranchNotFoundBeforeTheRemoteOrAnyOptionIsReached) {
  const NameRow& row = GetParam();
  Fixture& f = fixture();
  const std::string head = f.repo.head();
  std::vector<std::pair<const char*, std::string>> causes = {
      {"option", "-D"},
      {"option with a value", "--upload-pack=" + f.option_script.string()},
  };
  const bool missing_applies = row.kind != Kind::NewName;
  const bool asks_remote = row.asks_remote_when_missing || row.kind == Kind::RemoteSide;
  if (missing_applies) causes.insert(causes.begin(), {"missing", "nosuch"});
  for (const auto& [cause, value] : causes) {
    SCOPED_TRACE(row_name(row) + " = " + value + " (" + cause + ")");
    fs::remove(f.marks);
    const CommandAnswer a = call(row.command, with_value(row, value));
    EXPECT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << a;
    const std::string marks = f.marks_text();
    EXPECT_EQ(marks.find("option-ran"), std::string::npos) << "git read an option: " << a;
    if (value != "nosuch" || !asks_remote) {
      EXPECT_EQ(marks, "") << "reached the remote before refusing: " << a;
    }
    EXPECT_EQ(f.repo.head(), head) << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, NameCause, ::testing::ValuesIn(name_rows()),
                         [](const ::testing::TestParamInfo<NameRow>& info) {
                           return info.param.command + "_" + info.param.key + "_" +
                                  std::to_string(info.index);
                         });

// Every argument of the manifest that names a branch, revision or remote is tested above or
// listed with its reason, so a command added later with such an argument cannot be missed.
TEST(NameCause, EveryRefArgumentOfTheManifestHasARowOrAReason) {
  std::set<std::string> covered;
  for (const NameRow& row : name_rows()) covered.insert(row_name(row));
  for (const auto& [name, decl] : manifest().commands) {
    if (!decl.args.count("repoPath")) continue;
    for (const auto& [key, arg] : decl.args) {
      if (!names_a_ref(key)) continue;
      const std::string what = name + " " + key;
      EXPECT_TRUE(covered.count(what) || names_without_row().count(what))
          << what << " names a branch, revision or remote but has neither a row nor a reason";
    }
  }
  for (const auto& [what, why] : names_without_row()) {
    EXPECT_FALSE(covered.count(what)) << what << " has a row and a reason";
  }
}

// ---- The repository folder ----------------------------------------------------------------

// Commands that take `repoPath` but to which a folder without a repository is no failure of
// theirs, and why. (The settings writers are held to it: the sample scope is the
// repository's, which needs one.)
const std::map<std::string, std::string>& without_repository() {
  static const std::string settings = "reads or writes settings; the repository only adds its own layer";
  static const std::string account = "a call for the GitHub account; the repository only picks the token";
  static const std::map<std::string, std::string> list = {
      {"get_config_list", settings},
      {"get_config_detailed", settings},
      {"get_config_value_unmasked", settings},
      {"has_github_token", settings},
      {"get_git_identity", "the identity git would use there, global values included"},
      {"set_git_identity", "refuses a repository scope without a repository in its own words"},
      {"list_ssh_keys", "the user's SSH keys"},
      {"add_ssh_key_to_github", account},
      {"list_github_ssh_keys", account},
      {"get_authenticated_user", account},
      {"github_api_get_user", account},
      {"list_github_orgs", account},
      {"list_github_repos", account},
      {"list_gitignore_templates", account},
      {"list_license_templates", account},
      {"check_github_repo_available", account},
      {"create_github_repository", account},
      {"fork_github_repository", account},
      {"mark_notification_read", account},
      {"poll_repo_accessible", account},
      {"poll_transfer_complete", account},
      {"remove_issue_from_project", account},
      {"test_custom_prompt", "tries an AI prompt; the repository only picks the settings"},
      {"unwatch_repo", "stops what watch_repo started; nothing to stop is no failure"},
      {"stop_auto_fetch", "stops what start_auto_fetch started; nothing to stop is no failure"},
      {"release_cancel_commands", "stops running release commands; none running is no failure"},
      {"delete_merge_state",
       "removes the program's own record kept for the path; a repository gone since still has "
       "it removed"},
  };
  return list;
}

// Commands that answer REPO_NOT_FOUND only because git's own words ("not a git repository")
// reach the message rules: the answer carries no path, so the page cannot name the folder.
// The GitHub commands read the remote's address with git before anything else and answer
// its failure in those words; a GitHub command that needs no repository is listed above.
bool path_not_yet_in_details(const std::string& command, const wire::CommandDecl& decl) {
  return command == "release_create_github_release" ||
         fs::path(decl.file).filename() == "github.json";
}

// Ordinary values for the arguments where the manifest's sample ("x") is refused before the
// repository is looked at.
json repository_args(const std::string& command, const wire::CommandDecl& decl, const std::string& where) {
  const wire::Manifest& m = manifest();
  json args = json::object();
  for (const auto& [key, arg] : decl.args) {
    if (arg.optional) continue;
    args[key] = key == "repoPath" ? json(where) : wire::sample(m, json(arg.type));
  }
  static const std::map<std::string, json> overrides = {
      {"apply_stash", {{"stashRef", "stash@{0}"}}},
      {"drop_stash", {{"stashRef", "stash@{0}"}}},
      {"rename_stash", {{"stashRef", "stash@{0}"}}},
      {"bisect_mark", {{"mark", "good"}}},
      {"interactive_rebase", {{"instructions", json::array()}}},
      {"release_bump_version", {{"bumpType", "patch"}}},
      {"resolve_conflict", {{"resolution", "ours"}}},
      {"merge_branch", {{"strategy", "no-ff"}}},
      // The repository's own layer (the sample scope), for a key that is a setting.
      {"set_config_value", {{"key", "defaultRemote"}}},
      {"unset_config_value", {{"key", "defaultRemote"}}},
      {"config_add_to_array", {{"key", "protectedBranches"}}},
      {"config_remove_from_array", {{"key", "protectedBranches"}}},
  };
  if (const auto o = overrides.find(command); o != overrides.end()) {
    for (const auto& [key, value] : o->second.items()) args[key] = value;
  }
  return args;
}

std::vector<std::string> repository_commands() {
  std::vector<std::string> out;
  for (const auto& [name, decl] : manifest().commands) {
    // A command the manifest describes but the core does not register yet is the manifest
    // test's finding, not this one's.
    if (decl.args.count("repoPath") && !decl.pending && all_commands().contains(name) &&
        !without_repository().count(name)) {
      out.push_back(name);
    }
  }
  return out;
}

class RepositoryCause : public ::testing::TestWithParam<std::string> {};

TEST_P(RepositoryCause, APlainOrMissingFolderAnswersRepoNotFound) {
  const std::string& command = GetParam();
  Fixture& f = fixture();
  const wire::CommandDecl& decl = manifest().commands.at(command);
  // Each row starts from the same plain folder, whatever an earlier row left there.
  fs::remove_all(f.plain);
  korvane::testing::write_text(f.plain / "notes.txt", "no repository here\n");
  for (const fs::path& where : {f.plain, f.gone}) {
    SCOPED_TRACE(command + " in " + where.string());
    const CommandAnswer a = call(command, repository_args(command, decl, where.string()));
    EXPECT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), "REPO_NOT_FOUND") << a;
    // The page names the folder from the details, whatever the message says, and tells a
    // folder that is gone from one without a repository by their reason.
    const json& sent = a.value.value("details", json::object());
    for (const std::string& why : wire::check(manifest(), json("RepoNotFoundDetails"), sent)) {
      ADD_FAILURE() << "details outside RepoNotFoundDetails: " << why;
    }
    if (!path_not_yet_in_details(command, decl) || sent.contains("path")) {
      json details{{"path", where.string()}};
      if (where == f.gone) details["reason"] = "missing";
      EXPECT_EQ(sent, details) << a;
    } else if (!sent.empty()) {
      // git's own words: no folder to name, but still told from other failures.
      EXPECT_EQ(sent, (json{{"reason", "notARepository"}})) << a;
    }
  }
  // Nothing was made there: not the missing folder, not a file in the plain one.
  EXPECT_FALSE(fs::exists(f.gone));
  std::set<std::string> inside;
  for (const auto& e : fs::directory_iterator(f.plain)) inside.insert(e.path().filename().string());
  EXPECT_EQ(inside, std::set<std::string>{"notes.txt"});
}

INSTANTIATE_TEST_SUITE_P(EveryRepositoryCommand, RepositoryCause,
                         ::testing::ValuesIn(repository_commands()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- A state of the repository: a merge under way, a stale index lock, a missing path ----

// A repository whose merge of "other" into main stopped on a conflict in a.txt; main and other
// each have a commit after the first, "first" names the first commit.
TempRepo& merging_template() {
  static TempRepo* repo = [] {
    auto* r = new TempRepo();
    r->commit("a.txt", "one\n").tag("first").branch("other").checkout("other")
        .commit("a.txt", "other\n").commit("o.txt", "o\n").checkout("main")
        .commit("a.txt", "main\n");
    r->try_git({"merge", "other"});  // stops on the conflict in a.txt
    return r;
  }();
  return *repo;
}

// main (a.txt, b.txt) with a change to b.txt staged; the stale-lock rows add an index.lock
// left behind by a git run that died a minute ago.
TempRepo& changed_template() {
  static TempRepo* repo = [] {
    auto* r = new TempRepo();
    r->commit("a.txt", "a\n").branch("side").commit("b.txt", "b\n").write("b.txt", "changed\n");
    r->git({"add", "b.txt"});
    return r;
  }();
  return *repo;
}

// main pushed to a bare origin and tracking it; "untracked" has no upstream; "gone" tracks a
// branch since deleted on origin. Two more remotes cannot be asked: "down" is a closed port,
// "away" a folder that is not there.
TempRepo& remote_template() {
  static TempRepo* repo = [] {
    auto* r = new TempRepo();
    r->commit("a.txt", "a\n").branch("gone").bare_remote("origin").branch("untracked");
    r->git({"push", "-q", "origin", "--delete", "gone"});
    r->git({"config", "branch.gone.remote", "origin"});
    r->git({"config", "branch.gone.merge", "refs/heads/gone"});
    r->git({"remote", "add", "down",
            "http://127.0.0.1:" + std::to_string(korvane::testing::closed_port()) + "/x.git"});
    r->git({"remote", "add", "away", (r->path().parent_path() / "no-remote-here").string()});
    return r;
  }();
  return *repo;
}

void leave_stale_lock(const TempRepo& repo) {
  const fs::path lock = repo.path() / ".git" / "index.lock";
  korvane::testing::write_text(lock, "");
  fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

enum class State { Merging, StaleLock, MissingPath, NothingToApply, NoUpstream, UpstreamGone };

struct StateRow {
  State state;
  std::string command;
  json args;         // without repoPath
  std::string code;  // the one code the cause answers
};

std::string state_name(State s);
void PrintTo(const StateRow& row, std::ostream* os) { *os << state_name(row.state) << " " << row.command; }

std::string state_name(State s) {
  switch (s) {
    case State::Merging: return "merging";
    case State::StaleLock: return "stale_lock";
    case State::MissingPath: return "missing_path";
    case State::NothingToApply: return "nothing_to_apply";
    case State::NoUpstream: return "no_upstream";
    case State::UpstreamGone: return "upstream_gone";
  }
  return "?";
}

std::vector<StateRow> state_rows() {
  const json none = json::object();
  std::vector<StateRow> rows;
  // Whatever would move HEAD, rewrite a branch or put the index aside refuses a merge under
  // way the same way, so the page offers to finish or abort it.
  const std::vector<std::pair<std::string, json>> merging = {
      {"checkout_branch", {{"branch", "other"}}},
      {"reset_to_commit", {{"commitHash", "first"}, {"mode", "hard"}}},
      {"reset_to_commit", {{"commitHash", "first"}, {"mode", "mixed"}}},
      {"tm_execute_restore", {{"targetHash", "first"}}},
      {"release_bump_version", {{"bumpType", "patch"}}},
      {"merge_branch", {{"branch", "other"}, {"strategy", "no-ff"}}},
      {"rebase_branch", {{"onto", "other"}}},
      {"interactive_rebase", {{"onto", "first"}, {"instructions", json::array()}}},
      {"cherry_pick", {{"commitHash", "other"}}},
      {"revert_commit", {{"commitHash", "HEAD"}}},
      {"bisect_start", {{"badCommit", "HEAD"}, {"goodCommit", "first"}}},
      {"pull_current_branch", none},
      {"amend_commit", {{"message", "amended"}}},
  };
  for (const auto& [command, args] : merging) rows.push_back({State::Merging, command, args, "IN_PROGRESS_OP"});
  // Whatever writes the index names the stale lock and its age, so the page can offer to
  // remove it, instead of git's "Unable to create index.lock" read as contention.
  const std::vector<std::pair<std::string, json>> locked = {
      {"stage_files", {{"files", {"b.txt"}}}},
      {"create_commit", {{"message", "m"}}},
      {"checkout_branch", {{"branch", "side"}}},
      {"discard_all", none},
  };
  for (const auto& [command, args] : locked) rows.push_back({State::StaleLock, command, args, "STALE_INDEX_LOCK"});
  // A path the repository does not know is a plain git failure that names it, never a
  // missing branch.
  const std::vector<std::pair<std::string, json>> missing = {
      {"stage_files", {{"files", {"nosuch.txt"}}}},
      {"unstage_files", {{"files", {"nosuch.txt"}}}},
      {"discard_file", {{"filePath", "nosuch.txt"}}},
  };
  for (const auto& [command, args] : missing) rows.push_back({State::MissingPath, command, args, "GIT_FAILURE"});
  // A hunk git applies without a change (context lines only, or a line taken out and put
  // back) is no staged hunk: "Hunk staged" would report work that was not done.
  const std::string head = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n";
  const std::string staged = "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n";
  const std::vector<std::pair<std::string, json>> unchanged = {
      {"stage_hunk", {{"patch", head + "@@ -1 +1 @@\n a\n"}}},
      {"stage_hunk", {{"patch", head + "@@ -1 +1 @@\n-a\n+a\n"}}},
      {"unstage_hunk", {{"patch", staged + "@@ -1 +1 @@\n changed\n"}}},
  };
  for (const auto& [command, args] : unchanged) rows.push_back({State::NothingToApply, command, args, "GIT_FAILURE"});
  // A branch without an upstream has nothing of its own to pull: said before git runs, not
  // as git's words about whatever origin holds under that name.
  rows.push_back({State::NoUpstream, "pull_current_branch", none, "NO_UPSTREAM"});
  // A branch the remote does not have is a missing branch, whichever command asks for it.
  rows.push_back({State::UpstreamGone, "pull_current_branch", none, "BRANCH_NOT_FOUND"});
  rows.push_back({State::UpstreamGone, "pull_remote_into_current",
                  {{"remote", "origin"}, {"remoteBranch", "gone"}}, "BRANCH_NOT_FOUND"});
  rows.push_back({State::UpstreamGone, "delete_remote_branch",
                  {{"remote", "origin"}, {"branch", "gone"}, {"force", false}}, "BRANCH_NOT_FOUND"});
  return rows;
}

class StateCause : public ::testing::TestWithParam<StateRow> {};

TEST_P(StateCause, AnswersItsOneCodeAndChangesNothing) {
  const StateRow& row = GetParam();
  const bool remote = row.state == State::NoUpstream || row.state == State::UpstreamGone;
  TempRepo repo = row.state == State::Merging ? merging_template().copy()
                  : remote                    ? remote_template().copy()
                                              : changed_template().copy();
  if (row.state == State::NoUpstream) repo.checkout("untracked");
  if (row.state == State::UpstreamGone) repo.checkout("gone");
  repo.try_git({"update-index", "-q", "--refresh"});  // the copy's file times are new
  if (row.state == State::StaleLock) leave_stale_lock(repo);
  const std::string head = repo.head();
  const std::string status = repo.git({"status", "--porcelain=v1"});
  json args = row.args;
  args["repoPath"] = repo.dir();
  const CommandAnswer a = call(row.command, args);
  EXPECT_FALSE(a.ok) << a;
  EXPECT_EQ(a.code(), row.code) << a;
  if (row.state == State::MissingPath) {
    EXPECT_NE(a.message().find("nosuch.txt"), std::string::npos) << "names no path: " << a;
  }
  EXPECT_EQ(repo.head(), head) << a;
  if (row.state != State::StaleLock) {
    EXPECT_EQ(repo.git({"status", "--porcelain=v1"}), status) << a;
  }
  if (row.state == State::Merging) {
    EXPECT_TRUE(fs::exists(repo.path() / ".git" / "MERGE_HEAD")) << a;
  }
  if (row.code == "BRANCH_NOT_FOUND") {
    EXPECT_EQ(a.value.value("details", json::object()).value("branch", ""), "origin/gone") << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StateCause, ::testing::ValuesIn(state_rows()),
                         [](const ::testing::TestParamInfo<StateRow>& info) {
                           return state_name(info.param.state) + "_" + info.param.command + "_" +
                                  std::to_string(info.index);
                         });

// ---- Whether a remote has a branch --------------------------------------------------------

// "false" is the remote's own answer; a remote that could not be asked is a failure with the
// network's code, never a "no". (A remote that is not configured: NameCause.)
struct RemoteQuestionRow {
  std::string remote;
  std::string branch;
  json answer;       // the ok answer, or null for a failure
  std::string code;  // the failure's code
};

void PrintTo(const RemoteQuestionRow& row, std::ostream* os) { *os << row.remote << " " << row.branch; }

class RemoteQuestion : public ::testing::TestWithParam<RemoteQuestionRow> {};

TEST_P(RemoteQuestion, AnswersNoOnlyWhenTheRemoteSaidSo) {
  const RemoteQuestionRow& row = GetParam();
  const CommandAnswer a = call("remote_branch_exists", {{"repoPath", remote_template().dir()},
                                                        {"remote", row.remote},
                                                        {"branch", row.branch}});
  if (row.answer.is_null()) {
    EXPECT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), row.code) << a;
    EXPECT_NE(a.message(), "") << a;
  } else {
    EXPECT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, row.answer) << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoteQuestion,
                         ::testing::Values(RemoteQuestionRow{"origin", "main", true, ""},
                                           RemoteQuestionRow{"origin", "gone", false, ""},
                                           RemoteQuestionRow{"down", "main", nullptr, "NETWORK_ERROR"},
                                           RemoteQuestionRow{"away", "main", nullptr, "NETWORK_ERROR"}),
                         [](const ::testing::TestParamInfo<RemoteQuestionRow>& info) {
                           return info.param.remote + "_" + info.param.branch;
                         });

// ---- A repository without commits ---------------------------------------------------------

// Nothing committed yet is an empty history, not a missing branch or git's "does not have any
// commits yet": each command answers its ordinary empty answer.
struct EmptyRow {
  std::string command;
  json args;    // without repoPath
  json answer;  // the whole answer
};

void PrintTo(const EmptyRow& row, std::ostream* os) { *os << row.command; }

class EmptyRepository : public ::testing::TestWithParam<EmptyRow> {};

TEST_P(EmptyRepository, AnswersItsEmptyAnswer) {
  const EmptyRow& row = GetParam();
  TempRepo repo;  // "main", no commit
  json args = row.args;
  args["repoPath"] = repo.dir();
  const CommandAnswer a = call(row.command, args);
  EXPECT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, row.answer) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EmptyRepository,
    ::testing::Values(
        EmptyRow{"tm_get_timeline", {{"limit", 50}},
                 {{"currentBranch", "main"}, {"events", json::array()}}},
        EmptyRow{"tm_get_quick_undo", json::object(), {{"available", false}}},
        EmptyRow{"radar_quick_scan", json::object(),
                 {{"currentBranch", "main"}, {"highCount", 0}, {"mediumCount", 0},
                  {"totalConflicts", 0}}}),
    [](const ::testing::TestParamInfo<EmptyRow>& info) { return info.param.command; });

// Every command of the manifest that takes a path of the work tree has a row above or a
// reason here, so a command added later cannot give a missing file another code.
const std::map<std::string, std::string>& paths_without_row() {
  static const std::string new_path = "a path to create, not one the repository knows";
  static const std::string conflicted = "a file of the conflict under way; no conflict, nothing to read";
  static const std::map<std::string, std::string> list = {
      {"discard_files", "answers each path in its list of failures, not as an error"},
      {"add_submodule", new_path},
      {"add_worktree", new_path},
      {"remove_worktree", "a worktree, which git names in its own refusal"},
      {"upload_release_asset", "a file to upload, read from anywhere"},
      {"search_commits", "a search: a path that matches nothing finds nothing"},
      {"file_history", "a history: a path never committed has none"},
      {"blame_file", "a file at a commit; git names the path and the commit"},
      {"file_diff_at_commit", "a file at a commit; a file the commit lacks has an empty diff"},
      {"get_file_diff", "a diff: a path without changes has an empty one"},
      {"get_conflict_versions", conflicted},
      {"resolve_conflict", conflicted},
      {"write_resolved", conflicted},
      {"prepare_conflict_file", conflicted},
      {"ai_resolve_conflict", "the conflict's text comes with the call"},
      {"ai_resolve_file", "the conflict's text comes with the call"},
  };
  return list;
}

TEST(StateCause, EveryPathArgumentOfTheManifestHasARowOrAReason) {
  std::set<std::string> covered;
  for (const StateRow& row : state_rows()) {
    if (row.state == State::MissingPath) covered.insert(row.command);
  }
  static const std::set<std::string> path_keys = {"files", "filePath", "file", "path", "paths"};
  for (const auto& [name, decl] : manifest().commands) {
    if (!decl.args.count("repoPath")) continue;
    for (const auto& [key, arg] : decl.args) {
      if (!path_keys.count(key)) continue;
      EXPECT_TRUE(covered.count(name) || paths_without_row().count(name))
          << name << " " << key << " names a path but has neither a row nor a reason";
    }
  }
  for (const auto& [name, why] : paths_without_row()) {
    EXPECT_FALSE(covered.count(name)) << name << " has a row and a reason";
    EXPECT_TRUE(manifest().commands.count(name)) << name << " is listed but not in the manifest";
  }
}

TEST(RepositoryCause, EveryListedCommandTakesARepositoryPath) {
  for (const auto& [name, why] : without_repository()) {
    const auto decl = manifest().commands.find(name);
    ASSERT_NE(decl, manifest().commands.end()) << name << " is listed but not in the manifest";
    EXPECT_TRUE(decl->second.args.count("repoPath")) << name << " is listed but takes no repoPath";
  }
}

}  // namespace error_cause_test
}  // namespace
}  // namespace korvane::app
