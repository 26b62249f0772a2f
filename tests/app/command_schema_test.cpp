// Every registered command's answer against the manifest's type for it
// (ui/src/lib/commands/*.json): a command with a fixture below runs over a real repository
// and its ok answer must match its value type exactly (no unknown key, no missing required
// key, every value of its type); every other command runs with the manifest's sample
// arguments over a repository that does not exist, and its failure must be {code, message}
// with a code of the manifest. So a field renamed in C++ or a shape the UI types one way
// and the core answers another fails here, not in a view.
//
// KORVANE_SCHEMA_DUMP=<directory> writes every answer there, for writing a new type.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register_all.hpp"
#include "app/registry.hpp"
#include "tests/app/wire_schema.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

#ifndef KORVANE_COMMAND_MANIFEST
#error "KORVANE_COMMAND_MANIFEST must name ui/src/lib/commands"
#endif

namespace korvane::app {
namespace {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;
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
};

struct Fixture {
  TempRepo repo;
  std::string head;     // main's tip
  std::string parent;   // the commit before it
  std::string feature;  // feature's tip
};

const Registry& full_registry() {
  static const Registry* registry = [] {
    auto* r = new Registry();
    register_all_commands(*r);
    return r;
  }();
  return *registry;
}

void build(Fixture& f, Setup setup) {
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
  if (setup == Setup::Conflict) {
    r.branch("clash").checkout("clash").commit("c.txt", "theirs\n", "clash side").checkout("main");
    r.commit("c.txt", "ours\n", "main side");
    f.head = r.head();
    r.try_git({"merge", "clash"});
    return;
  }
  if (setup == Setup::Clean) return;
  if (setup == Setup::Stack) {
    const CommandAnswer made = dispatch_and_wait(
        full_registry(), "stack_create",
        json{{"repoPath", r.dir()}, {"name", "s1"}, {"base", "main"}, {"branches", {"feature"}}});
    ASSERT_TRUE(made.ok) << made.value.dump();
  }
  r.write("a.txt", "one\nTWO\nthree\n");
  r.write("s.txt", "staged\n");
  r.git({"add", "s.txt"});
  r.write("u.txt", "untracked\n");
}

// A fixture row: the command, its repository, and the arguments that differ from the
// manifest's sample arguments. In the arguments, "$HEAD",
// "$PARENT" and "$FEATURE" are commit ids, and "$HOME/…" a path in the test's home.
struct Row {
  std::string command;
  Setup setup = Setup::Repo;
  json args = json::object();
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.command; }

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
      {"tm_get_quick_undo"},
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
  };
  return table;
}

json substitute(const json& v, const Fixture& f) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "$REPO") return f.repo.dir();
    if (s == "$HEAD") return f.head;
    if (s == "$PARENT") return f.parent;
    if (s == "$FEATURE") return f.feature;
    if (s.rfind("$HOME/", 0) == 0) return std::string(std::getenv("HOME")) + s.substr(5);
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
  Fixture f;
  build(f, row.setup);
  json args = sample_args(m, decl->second, f.repo.dir());
  for (const auto& [key, v] : row.args.items()) args[key] = substitute(v, f);
  const CommandAnswer answer = dispatch_and_wait(full_registry(), row.command, args);
  dump_answer(row.command, answer);
  ASSERT_TRUE(answer.ok) << row.command << " failed on its fixture: " << answer.value.dump();
  for (const std::string& why : wire::check(m, decl->second.value, answer.value)) {
    ADD_FAILURE() << row.command << " answers outside " << decl->second.value.dump() << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CommandSchemaRow, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.command; });

// Every other command that takes a repository, over one that does not exist: a failure is
// {code, message} (with the optional operation and details) and its code is a known one; an
// ok answer (a command that needs no repository to answer) matches its value type.
TEST(CommandSchema, CommandsWithoutAFixtureFailWithAKnownCodeOrAnswerTheirType) {
  const wire::Manifest& m = manifest();
  for (const std::string& fault : m.faults) ADD_FAILURE() << fault;
  std::set<std::string> with_fixture;
  for (const Row& row : rows()) {
    EXPECT_TRUE(with_fixture.insert(row.command).second) << row.command << " has two rows";
  }
  int failure_checked = 0;
  for (const auto& [name, decl] : m.commands) {
    if (with_fixture.count(name) || decl.pending || !decl.args.count("repoPath")) continue;
    const CommandAnswer answer =
        dispatch_and_wait(full_registry(), name, sample_args(m, decl, missing_repository()));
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
  for (const Row& row : rows()) {
    const auto decl = m.commands.find(row.command);
    if (decl != m.commands.end() && !is_free(decl->second.value)) ++typed;
  }
  std::printf("command schema: %zu commands described; %d answer on a fixture and are held to a "
              "value type (%zu fixtures); %d more checked for the failure shape only\n",
              m.commands.size(), typed, rows().size(), failure_checked);
}

}  // namespace
}  // namespace korvane::app
