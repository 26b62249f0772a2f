/*
 * Checks how a command travels from an Invocation through a Registry to its reply, and how Args
 * reads or refuses the JSON payload on the way. Call builds an Invocation whose reply fulfils a
 * promise, so a test can wait for an answer from another thread, and call() makes the whole round
 * trip for one command. Tests of concurrency park their handlers on a condition, a future or a
 * Gate, and must open it before they collect the parked answers. Tests that dispatch build a
 * registry of their own, except the one that compares the process-wide set of commands.
 */
#include "app/dispatch/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/commands/register_all.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/runtime.hpp"

namespace korvane::app {
namespace {
namespace registry_test {

using nlohmann::json;
using namespace std::chrono_literals;

// What a reply delivers: whether the command succeeded, and its result or error as JSON text. A
// string result therefore arrives with its quotes.
struct Answer {
  bool ok = false;
  std::string value;
};

// An invocation whose answer can be awaited; counts answers so a second one shows up.
struct Call {
  // Shared with the reply, which may run on another thread and outlive this Call. The future below
  // is initialised from this member, so the promise must stay declared before it.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  // Counts replies separately from the promise, since a promise can take one value only and could
  // not show a second reply.
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);
  std::future<Answer> future = promise->get_future();

  // Builds an invocation tied to this Call. A payload of "{}" means no arguments, while an absent
  // payload stands for a call made with bytes instead of JSON. Use it for one dispatch per Call,
  // because the future can deliver one answer.
  Invocation make(std::string command, std::optional<std::string> payload = "{}",
                  std::string window = "main") {
    Invocation inv;
    inv.window = std::move(window);
    inv.command = std::move(command);
    inv.payload_json = std::move(payload);
    inv.reply = [p = promise, n = answers](bool ok, std::string value) {
      // fetch_add returns the count before this reply, so the first reply sees 0 and fulfils the
      // promise. A later one is only counted: a second set_value would throw inside the
      // dispatcher.
      if (n->fetch_add(1) == 0) p->set_value(Answer{ok, std::move(value)});
    };
    return inv;
  }
  // Looks without blocking, which lets a test ask whether the reply has already come at this very
  // moment.
  bool answered() const { return answers->load() > 0; }
  // Can be called once per Call, since get() uses up the future. The time limit records a failure
  // with EXPECT because ASSERT cannot be used in a function that returns a value.
  Answer wait() {
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "call never answered";
    return future.get();
  }
};

// Uses dispatch_or_reject, which also answers for unknown names. Plain dispatch returns false for
// those and sends no reply, so waiting on it would be in vain.
Answer call(const Registry& registry, std::string command, std::optional<std::string> payload) {
  Call c;
  registry.dispatch_or_reject(c.make(std::move(command), std::move(payload)));
  return c.wait();
}

// A registry with one command of each length at the edges of the real name range.
Registry edge_registry() {
  Registry r;
  // Answers with the name the command was called by, so a test can tell from the value which
  // command was reached.
  const auto echo = [](const Args& args) -> CommandResult { return json(args.command()); };
  r.add_async("get_pr", echo);
  r.add_async("release_check_version_conflicts_remote", echo);
  r.add_sync("webview_ping", echo);
  return r;
}

TEST(Registry, RejectsEveryNameThatIsNotRegisteredByteForByte) {
  const Registry r = edge_registry();
  // Near misses of the registered names: changed case, a space at either end, one character more
  // or less, and the empty name. The last one is the 12 characters of webview_ping plus a NUL; it
  // needs the explicit length 13, or the string would end before the NUL.
  const std::string names[] = {
      "Webview_ping",   "webview_Ping",  " webview_ping", "webview_ping ", "webview_pingx",
      "webview_pin",    "get_p",         "get_pr_",       "GET_PR",        "",
      "release_check_version_conflicts_remotes", std::string("webview_ping\0", 13),
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const Answer a = call(r, name, "{}");
    EXPECT_FALSE(a.ok);
    // The expected text goes through dump() as well, so that the NUL in the last name is compared
    // in its escaped JSON form.
    EXPECT_EQ(a.value, json("Command " + name + " not found").dump());
  }
  // The exact names still work, so the refusals above do not come from a registry that refuses
  // everything.
  EXPECT_EQ(call(r, "get_pr", "{}").value, R"("get_pr")");
  EXPECT_EQ(call(r, "release_check_version_conflicts_remote", "{}").value,
            R"("release_check_version_conflicts_remote")");
}

TEST(Registry, LeavesAnUnknownInvocationUntouchedForTheShellToAnswer) {
  const Registry r = edge_registry();
  Call c;
  Invocation inv = c.make("no_such_command", R"({"a":1})");
  // std::move is only a cast, so inv keeps its contents unless dispatch takes them. A false return
  // promises that it did not, and the checks below rely on that.
  EXPECT_FALSE(r.dispatch(std::move(inv)));
  // Still whole: the shell answers it itself.
  EXPECT_EQ(inv.command, "no_such_command");
  // The reply must still be callable, as the next line uses it to answer in place of the registry.
  ASSERT_TRUE(inv.reply);
  inv.reply(false, not_found_rejection(inv.command));
  EXPECT_EQ(c.wait().value, R"("Command no_such_command not found")");
}

TEST(Registry, KeepsEveryNameOnceAndRefusesEmptyNames) {
  Registry r;
  const auto nothing = [](const Args&) -> CommandResult { return json(nullptr); };
  EXPECT_TRUE(r.add_async("clear_debug_log", nothing));
  // The first registration wins, even when the second asks for the other kind. The checks below
  // find one entry, still Async.
  EXPECT_FALSE(r.add_sync("clear_debug_log", nothing));
  EXPECT_FALSE(r.add_async("", nothing));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r.find("clear_debug_log")->kind, CommandKind::Async);
}

TEST(Registry, ProcessRegistryHoldsExactlyTheBuiltCommands) {
  register_all_commands();
  register_all_commands();  // a second call adds nothing
  const auto names = registry().names();
  const std::set<std::string_view> got(names.begin(), names.end());
  // The complete list of commands, to be extended whenever a family registers a new one. It is a
  // set, so the order here does not matter, and a name written twice would go unnoticed.
  const std::set<std::string_view> want = {
      "webview_ping",      "set_menu_item_checked", "set_menu_items_enabled",
      "set_debug_logging", "get_debug_log_path",    "clear_debug_log",
      "append_debug_log",
      "get_config_list",
      "get_config_detailed",
      "get_config_value_unmasked",
      "set_config_value",
      "unset_config_value",
      "config_add_to_array",
      "config_remove_from_array",
      "validate_credential",
      "get_resolved_binaries",
      "set_binary_preference",
      "set_binary_override",
      "get_license_text",
      "load_workspaces",
      "save_workspaces",
      "get_repo_status",
      "get_repo_summary",
      "stage_files",
      "unstage_files",
      "stage_hunk",
      "unstage_hunk",
      "discard_file",
      "discard_files",
      "discard_all",
      "remove_stale_index_lock",
      "list_stashes",
      "create_stash",
      "apply_stash",
      "drop_stash",
      "rename_stash",
      "get_commit_log",
      "get_file_diff",
      "watch_repo",
      "unwatch_repo",
      "pause_watchers",
      "resume_watchers",
      "start_auto_fetch",
      "stop_auto_fetch",
      "get_commit_context",
      "create_commit",
      "amend_commit",
      "get_amend_context",
      "check_operation_state",
      "get_operation_sides",
      "continue_operation",
      "abort_operation",
      "get_conflict_files",
      "get_conflict_versions",
      "resolve_conflict",
      "write_resolved",
      "load_merge_state",
      "save_merge_state",
      "delete_merge_state",
      "validate_merge_content",
      "get_token_usage",
      "reset_token_usage",
      "get_pricing_overrides",
      "set_pricing_override",
      "delete_pricing_override",
      "generate_commit_message",
      "get_branches",
      "detect_gitflow",
      "init_gitflow",
      "check_branch_safety",
      "check_branches_safety",
      "create_branch",
      "checkout_branch",
      "delete_branch",
      "delete_branches",
      "rename_branch",
      "get_remotes",
      "get_remote_url",
      "set_remote_url",
      "add_remote",
      "remove_remote",
      "rename_remote",
      "remote_branch_exists",
      "delete_remote_branch",
      "set_upstream",
      "pull_branch",
      "pull_current_branch",
      "pull_remote_into_current",
      "fetch_remote",
      "push_branch",
      "push_current_branch",
      "push_branches",
      "merge_branch",
      "rebase_branch",
      "merge_preview",
      "interactive_rebase",
      "cherry_pick",
      "get_next_story_id",
      "get_tags",
      "create_tag",
      "delete_tag",
      "push_tag",
      "push_all_tags",
      "fetch_tag",
      "revert_commit",
      "reset_to_commit",
      "get_reset_overwrites",
      "is_merge_commit",
      "count_commits_between",
      "is_last_commit_pushed",
      "list_tracked_files",
      "bisect_start",
      "bisect_mark",
      "bisect_reset",
      "bisect_log",
      "search_commits", "get_commit_detail", "blame_file", "file_history",
      "file_diff_at_commit", "get_reflog",
      "prepare_conflict_file", "ai_resolve_conflict", "ai_resolve_file",
      "get_branch_classification",
      "radar_scan_pair", "radar_scan", "radar_quick_scan", "radar_compare",
      "finish_feature", "finish_hotfix", "release_git_flow",
      "grep_files",
      "list_prs", "get_pr", "list_prs_with_ci", "get_ci_status", "get_ci_summary_batch",
      "init_repository", "get_install_id", "resolve_path",
      "lfs_fetch", "lfs_pull", "lfs_push", "lfs_init", "lfs_info", "lfs_prune", "lfs_set_smudge",
      "lfs_track", "lfs_untrack",
      "list_submodules", "add_submodule", "update_submodule", "sync_submodule", "set_submodule_branch",
      "remove_submodule", "list_worktrees", "add_worktree", "remove_worktree", "add_to_gitignore",
      "delete_directory",
      "clone_repository", "cancel_clone", "check_clone_destination", "check_init_destination",
      "validate_git_url", "ls_remote_refs", "deepen_repository", "unshallow_repository",
      "has_github_token", "get_authenticated_user", "github_api_get_user", "list_github_orgs",
      "list_gitignore_templates", "list_license_templates",
      "health_check", "send_usage_ping", "test_ssh_github", "open_in_finder", "open_in_terminal",
      "get_git_identity", "set_git_identity", "list_ssh_keys", "generate_ssh_key",
      "add_ssh_key_to_agent", "add_ssh_key_to_github", "list_github_ssh_keys",
      "tm_get_timeline", "tm_get_event_detail", "tm_get_quick_undo",
      "tm_analyze_safety", "tm_preview_restore", "tm_execute_restore",
      "release_generate_changelog", "release_write_changelog", "release_detect_commands",
      "release_preflight_clean", "release_preflight_branch", "release_preflight_build",
      "release_preflight_tests", "release_run_command", "release_cancel_commands",
      "get_commit_stats", "get_default_prompts", "test_custom_prompt",
      "stack_list", "stack_create", "stack_update", "stack_delete", "stack_detect_order",
      "stack_suggest", "stack_status", "stack_sync", "stack_sync_dry_run",
      "get_release_preview", "release_detect_version_files", "release_bump_version",
      "create_release", "update_release", "get_release", "list_releases", "delete_release_by_id",
      "generate_release_notes", "upload_release_asset", "delete_release_asset",
      "get_branch_protection", "rename_github_branch",
      "list_notifications", "mark_notification_read", "mark_all_notifications_read",
      "list_repo_events",
      "list_github_repos", "create_github_repository", "fork_github_repository",
      "poll_repo_accessible", "transfer_github_repository", "poll_transfer_complete",
      "delete_github_repository", "get_repo_settings", "update_repo_settings",
      "check_github_repo_available", "check_repo_name_available",
      "get_overview_stats", "get_org_billing",
      "get_pr_with_ci", "get_pr_detail", "get_default_base_branch", "get_pr_context", "generate_pr",
      "create_pr", "update_pr_body", "update_pr_state", "merge_pr", "enable_pr_auto_merge",
      "disable_pr_auto_merge", "mark_pr_ready", "request_reviewers",
      "list_reviews", "list_review_comments", "list_issue_comments", "create_issue_comment",
      "reply_to_review_comment",
      "get_workflow_runs", "get_workflow_run_details", "get_workflow_run_detail", "get_job_steps",
      "get_workflow_dispatch_inputs", "trigger_workflow_dispatch", "get_workflow_job_logs",
      "list_workflows", "rerun_workflow", "cancel_workflow",
      "list_issue_comments_for_issue", "create_comment_on_issue", "list_repo_labels",
      "list_milestones", "list_collaborators",
      "list_issue_project_data", "add_issue_to_project", "remove_issue_from_project",
      "list_linked_prs",
      "list_issues", "count_issues", "get_issue", "get_issues_batch", "create_branch_from_issue",
      "create_issue", "update_issue", "set_issue_type", "list_issue_types", "list_sub_issues",
      "get_parent_issue",
      "release_check_version_conflicts_local", "release_check_version_conflicts_remote",
      "release_check_gh_status", "release_create_github_release",
      "stack_status_with_prs", "stack_update_pr_descriptions", "stack_submit_prs",
      "stack_check_merge_waterfall", "stack_execute_merge_waterfall",
      "release_push", "release_rollback",
      "release_unfinished", "release_finish_unfinished", "release_rollback_unfinished"};
  // Equality works in both directions: it fails for a command that is missing and for one that was
  // added without being listed.
  EXPECT_EQ(got, want);
  // The kind decides where a handler runs: a Sync one on the thread that dispatches, before
  // dispatch returns. These entries fix that choice for a few commands.
  EXPECT_EQ(registry().find("webview_ping")->kind, CommandKind::Sync);
  EXPECT_EQ(registry().find("set_menu_item_checked")->kind, CommandKind::Sync);
  EXPECT_EQ(registry().find("set_menu_items_enabled")->kind, CommandKind::Sync);
  EXPECT_EQ(registry().find("append_debug_log")->kind, CommandKind::Async);
  // A name no family registers is simply not there.
  EXPECT_EQ(call(registry(), "stack_submit_everything", R"({"repoPath":"/x"})").value,
            R"("Command stack_submit_everything not found")");
}

TEST(Registry, RefusesArgumentsBeforeTheCommandRuns) {
  // Goes up only after both arguments were read, so it tells a refusal from a command that ran and
  // then failed.
  std::atomic<int> runs{0};
  Registry r;
  // Reads repoPath before count and returns at the first error. That order decides which message a
  // call with two bad arguments gets.
  r.add_async("watch_repo", [&](const Args& args) -> CommandResult {
    auto path = args.required<std::string>("repoPath");
    if (!path) return unexpected(path.error());
    auto count = args.required<std::uint32_t>("count");
    if (!count) return unexpected(count.error());
    ++runs;
    return json(*path);
  });
  // An absent payload is the bytes case. The reason is the part of the message after "invalid args
  // ", which is put back in front when comparing.
  struct Row {
    std::optional<std::string> payload;
    std::string reason;
  };
  // Five rows fail at repoPath. The one with count -1 has a good path and so gets as far as the
  // second argument, where a negative number is no u32.
  const Row rows[] = {
      {"{}", "`repoPath` for command `watch_repo`: command watch_repo missing required key repoPath"},
      {R"({"repoPath":null,"count":1})",
       "`repoPath` for command `watch_repo`: invalid type: null, expected a string"},
      {R"({"repoPath":7,"count":1})",
       "`repoPath` for command `watch_repo`: invalid type: integer `7`, expected a string"},
      {R"({"repoPath":"/r","count":-1})",
       "`count` for command `watch_repo`: invalid value: integer `-1`, expected u32"},
      {std::nullopt,
       "`repoPath` for command `watch_repo`: command watch_repo expected a value for key "
       "repoPath but the IPC call used a bytes payload"},
      // The first refusal in parameter order wins.
      {R"({"count":"x"})",
       "`repoPath` for command `watch_repo`: command watch_repo missing required key repoPath"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload.value_or("<bytes>"));
    const Answer a = call(r, "watch_repo", row.payload);
    EXPECT_FALSE(a.ok);
    // A refused argument has the same object shape as any internal error, a code and a message,
    // and is not a bare string as for an unknown command.
    EXPECT_EQ(a.value, (json{{"code", "INTERNAL"}, {"message", "invalid args " + row.reason}}.dump()));
  }
  // None of the refused calls got past its argument checks.
  EXPECT_EQ(runs.load(), 0);
  // Keys the command does not read change nothing.
  const Answer a = call(r, "watch_repo", R"({"repoPath":"/r","count":3,"extra":[1,2]})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, R"("/r")");
  // Exactly one run, from the good call; this also shows that the counter works and the zero above
  // meant something.
  EXPECT_EQ(runs.load(), 1);
}

TEST(Registry, RunsTwoCallsOfOneAsyncCommandAtOnceEachWithItsOwnResult) {
  // Each call waits until both are running: if the second waited for the first, neither
  // would get past the rendezvous.
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  Registry r;
  r.add_async("slow_echo", [&](const Args& args) -> CommandResult {
    auto value = args.required<std::string>("value");
    if (!value) return unexpected(value.error());
    // The lock guards running and is given up during the wait below, which is what lets the second
    // handler enter and raise the count to 2.
    std::unique_lock lock(m);
    ++running;
    cv.notify_all();
    // Five seconds is less than the ten that Call::wait allows, so calls that ran one after the
    // other fail with "ran alone" and not with a missing answer.
    if (!cv.wait_for(lock, 5s, [&] { return running >= 2; }))
      return unexpected(CommandError::structured(ErrorCode::Internal, "ran alone"));
    return json(*value);
  });
  Call first, second;
  // Both calls are dispatched before either is awaited. Waiting for the first here would leave it
  // alone at the rendezvous.
  EXPECT_TRUE(r.dispatch(first.make("slow_echo", R"({"value":"one"})")));
  EXPECT_TRUE(r.dispatch(second.make("slow_echo", R"({"value":"two"})")));
  const Answer a = first.wait();
  const Answer b = second.wait();
  EXPECT_TRUE(a.ok) << a.value;
  EXPECT_TRUE(b.ok) << b.value;
  // Each answer must carry its own argument, which would fail if the two running calls shared
  // their payload or mixed up their replies.
  EXPECT_EQ(a.value, R"("one")");
  EXPECT_EQ(b.value, R"("two")");
}

TEST(Registry, AnswersSyncCommandsBeforeDispatchReturnsWhileAsyncOnesStillRun) {
  std::promise<void> release;
  // A shared future can be copied into the handler and waited on through a const copy, which a
  // plain future does not allow.
  std::shared_future<void> released = release.get_future().share();
  Registry r;
  r.add_async("blocked", [released](const Args&) -> CommandResult {
    released.wait();
    return json(1);
  });
  const auto caller = std::this_thread::get_id();
  // Needs no lock, because the handler that writes it is expected to run on this same thread,
  // before dispatch returns.
  std::thread::id ran_on;
  r.add_sync("webview_ping", [&](const Args&) -> CommandResult {
    ran_on = std::this_thread::get_id();
    return json(nullptr);
  });
  Call blocked, ping;
  EXPECT_TRUE(r.dispatch(blocked.make("blocked")));
  EXPECT_TRUE(r.dispatch(ping.make("webview_ping")));
  // Asked before any wait, as waiting would hide a late answer. The ping must be answered by now,
  // and the blocked command cannot be, since its release comes further down.
  EXPECT_TRUE(ping.answered());
  EXPECT_FALSE(blocked.answered());
  EXPECT_EQ(ran_on, caller);
  EXPECT_EQ(ping.wait().value, "null");
  // Must come before the wait on the blocked call, whose handler cannot finish without it.
  release.set_value();
  EXPECT_EQ(blocked.wait().value, "1");
}

TEST(Registry, AnswersACommandThatThrowsOnceWithAnInternalError) {
  Registry r;
  r.add_async("throws_async", [](const Args&) -> CommandResult {
    throw std::runtime_error("boom");
  });
  // Throws an int, which a handler for std::exception does not catch. Dispatch has to turn this
  // into an answer too.
  r.add_sync("throws_sync", [](const Args&) -> CommandResult { throw 42; });
  for (const char* name : {"throws_async", "throws_sync"}) {
    SCOPED_TRACE(name);
    Call c;
    EXPECT_TRUE(r.dispatch(c.make(name)));
    const Answer a = c.wait();
    EXPECT_FALSE(a.ok);
    const json error = json::parse(a.value);
    EXPECT_EQ(error["code"], "INTERNAL");
    // The prefix is required of both. The full text is compared just for the runtime_error, whose
    // what() gives "boom"; an int carries no message.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Task join error: "));
    if (std::string(name) == "throws_async") {
      EXPECT_EQ(error["message"], "Task join error: boom");
    }
    // Gives a second reply time to turn up before the count is read. Without the pause, one sent
    // shortly after the first would be missed.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.answers->load(), 1);
  }
}

TEST(Registry, AnswersCommandErrorsAsTheirObjectAndUnwritableResultsAsSerializationErrors) {
  Registry r;
  r.add_async("fails", [](const Args&) -> CommandResult {
    // The third argument is the operation and appears under that key in the answer.
    return unexpected(CommandError::structured(ErrorCode::NoUpstream, "no upstream", "push"));
  });
  // A json value can hold these bytes, but they are not UTF-8 and cannot be written out. The
  // command itself succeeds, and the failure comes only when its result is turned into text.
  r.add_async("bad_utf8", [](const Args&) -> CommandResult { return json("\xff\xfe"); });
  const Answer failed = call(r, "fails", "{}");
  EXPECT_FALSE(failed.ok);
  // Compares parsed values, so neither key order nor spacing in the text matters.
  EXPECT_EQ(json::parse(failed.value),
            json({{"code", "NO_UPSTREAM"}, {"message", "no upstream"}, {"operation", "push"}}));
  const Answer bad = call(r, "bad_utf8", "{}");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(json::parse(bad.value)["code"], "SERIALIZATION");
}


// A gate that parked work waits at until the test opens it, counting who arrived.
struct Gate {
  // Guards waiting and open. The one condition variable serves both directions, parked work
  // waiting for the opening and the test waiting for arrivals, so each change must wake all
  // waiters.
  std::mutex m;
  std::condition_variable cv;
  // Counts arrivals and never goes down, so the number stays valid after the gate has opened.
  int waiting = 0;
  bool open = false;

  // False when the gate stayed shut for 20 s (the test has failed by then).
  bool pass() {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    return cv.wait_for(lock, 20s, [&] { return open; });
  }
  // Returns false if fewer than n callers arrived within 10 s. That is shorter than the 20 s in
  // pass(), so the test gives up before the first parked work does.
  bool wait_for_waiting(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
  // Opens the gate for good: work that calls pass() later goes straight through.
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

TEST(AsyncDispatch, AQuickCommandAnswersWhileMoreSlowCommandsWaitThanTheTaskPoolHasThreads) {
  // Each slow command parks inside its blocking work, as a fetch against a silent server
  // does. When a command held a task thread to wait for its work on another pool, as many
  // slow commands as the task pool has threads stalled every other command.
  const int slow = static_cast<int>(Runtime::instance().task_threads()) + 2;
  // The slow commands hold one blocking thread each, and the quick one needs another. With 4 task
  // threads, for example, 6 commands are parked, so the blocking pool needs at least 7 threads for
  // the test to mean anything.
  ASSERT_LT(slow, static_cast<int>(Runtime::instance().blocking_threads()));
  // Shared with the handlers, so the gate lives on if the test leaves early while some are still
  // parked.
  auto gate = std::make_shared<Gate>();
  Registry r;
  r.add_async("slow_fetch", [gate](const Args&) -> CommandResult {
    auto done = off_main_cmd([gate]() -> Expected<int, CommandError> {
      // Turns a gate that stayed shut into an error answer, so a failed run ends instead of
      // waiting for ever.
      if (!gate->pass()) return unexpected(CommandError::structured(ErrorCode::Internal, "shut"));
      return 1;
    });
    if (!done) return unexpected(done.error());
    return json(*done);
  });
  r.add_async("quick_status", [](const Args&) -> CommandResult {
    auto done = off_main_cmd([]() -> Expected<int, CommandError> { return 2; });
    if (!done) return unexpected(done.error());
    return json(*done);
  });
  std::vector<Call> parked(static_cast<std::size_t>(slow));
  for (auto& c : parked) EXPECT_TRUE(r.dispatch(c.make("slow_fetch")));
  // Waits until all of them are parked, or the quick command might slip in before the threads are
  // taken. EXPECT lets the test go on to open the gate even if this fails.
  EXPECT_TRUE(gate->wait_for_waiting(slow)) << "the slow commands did not all start";

  Call quick;
  EXPECT_TRUE(r.dispatch(quick.make("quick_status")));
  // The outcome is stored, and checked only after the gate is open. An ASSERT before the release
  // would leave the slow commands parked until their own time limit.
  const bool answered = quick.future.wait_for(10s) == std::future_status::ready;
  gate->release();
  ASSERT_TRUE(answered) << "a quick command waited behind " << slow << " slow ones";
  EXPECT_EQ(quick.future.get().value, "2");
  for (auto& c : parked) EXPECT_EQ(c.wait().value, "1");
}

TEST(AsyncDispatch, WorkHandedOffFromABlockingThreadRunsThereSoAFullPoolCannotDeadlock) {
  // Every blocking thread hands work off at the same moment: were that work queued for a
  // free thread, none would ever come.
  const int threads = static_cast<int>(Runtime::instance().blocking_threads());
  auto gate = std::make_shared<Gate>();
  // What one blocking thread saw: whether the handed-off work ran on that same thread, and the
  // message made of an exception thrown in it.
  struct Outcome {
    bool same_thread = false;
    std::string thrown;
  };
  std::vector<std::future<Outcome>> outcomes;
  // One task for each blocking thread. As each holds its thread at the gate, together they fill
  // the pool and leave no thread free for queued work.
  for (int i = 0; i < threads; ++i) {
    auto p = std::make_shared<std::promise<Outcome>>();
    outcomes.push_back(p->get_future());
    Runtime::instance().spawn_blocking([gate, p] {
      gate->pass();
      const auto caller = std::this_thread::get_id();
      // Compares thread ids from inside the work: they are equal only if off_main_cmd ran it in
      // place on the blocking thread.
      auto ran = off_main_cmd([caller]() -> Expected<bool, CommandError> {
        return std::this_thread::get_id() == caller;
      });
      // Work that runs in place must still have its exception turned into an error. If it escaped
      // here, the promise below would never be set.
      auto thrown = off_main_cmd([]() -> Expected<bool, CommandError> {
        throw std::runtime_error("boom");
      });
      // Reads the value only if the call succeeded. An empty thrown text would mean that no error
      // came back, which the comparison at the end rejects.
      p->set_value(Outcome{ran && *ran, thrown ? "" : thrown.error().message()});
    });
  }
  // The arrivals reach this number only if that many tasks run at the same time, since none of
  // them can leave before the release.
  EXPECT_TRUE(gate->wait_for_waiting(threads)) << "the pool is smaller than it says";
  gate->release();
  for (auto& f : outcomes) {
    // Stops before get(), which would block without limit on a deadlocked thread.
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready) << "blocking threads deadlocked";
    const Outcome o = f.get();
    EXPECT_TRUE(o.same_thread);
    EXPECT_EQ(o.thrown, "Task join error: boom");
  }
}

// What each reader makes of one value: the refusal reason, or "ok".
enum class Type { String, Bool, I64, U32, U64, Strings, Raw };

// Turns a type known at run time into the matching typed read of key k, so that one table can
// cover the readers.
std::string read_as(Type type, const Args& args, bool required) {
  // Generic because each read returns a different result type. It cuts the text after the first
  // "`: ", so "invalid args `k` for command `c`: invalid type: null, expected a string" becomes
  // "invalid type: null, expected a string".
  const auto reason = [](const auto& r) -> std::string {
    if (r) return "ok";
    const std::string& text = r.error().text;
    return text.substr(text.find("`: ") + 3);
  };
  switch (type) {
    case Type::String: return required ? reason(args.required<std::string>("k")) : reason(args.optional<std::string>("k"));
    case Type::Bool: return required ? reason(args.required<bool>("k")) : reason(args.optional<bool>("k"));
    case Type::I64: return required ? reason(args.required<std::int64_t>("k")) : reason(args.optional<std::int64_t>("k"));
    case Type::U32: return required ? reason(args.required<std::uint32_t>("k")) : reason(args.optional<std::uint32_t>("k"));
    case Type::U64: return required ? reason(args.required<std::uint64_t>("k")) : reason(args.optional<std::uint64_t>("k"));
    case Type::Strings: return required ? reason(args.required<std::vector<std::string>>("k")) : reason(args.optional<std::vector<std::string>>("k"));
    case Type::Raw: return required ? reason(args.required<json>("k")) : reason(args.optional<json>("k"));
  }
  // Reached only by a value outside the enum; the function has to return something on that path as
  // well.
  return "?";
}

TEST(Args, RefusesValuesInTheDeserializersWords) {
  struct Row {
    const char* payload;
    Type type;
    const char* reason;
  };
  // The numbers sit at the limits: 4294967295 is the largest u32 and one more is refused,
  // 18446744073709551615 is the largest u64, and 9223372036854775808 is one above the largest i64
  // while its negative is the smallest. An integer out of range is an invalid value, but a
  // fraction such as 1.5 is an invalid type. Keys are case-sensitive, and a payload that is an
  // array counts as lacking the key.
  const Row rows[] = {
      {R"({"k":null})", Type::String, "invalid type: null, expected a string"},
      {R"({"k":5})", Type::String, "invalid type: integer `5`, expected a string"},
      {R"({"k":true})", Type::String, "invalid type: boolean `true`, expected a string"},
      {R"({"k":{}})", Type::String, "invalid type: map, expected a string"},
      {R"({"k":1})", Type::Bool, "invalid type: integer `1`, expected a boolean"},
      {R"({"k":"true"})", Type::Bool, "invalid type: string \"true\", expected a boolean"},
      {R"({"k":[]})", Type::Bool, "invalid type: sequence, expected a boolean"},
      {R"({"k":null})", Type::Bool, "invalid type: null, expected a boolean"},
      {R"({"k":-1})", Type::U32, "invalid value: integer `-1`, expected u32"},
      {R"({"k":4294967296})", Type::U32, "invalid value: integer `4294967296`, expected u32"},
      {R"({"k":4294967295})", Type::U32, "ok"},
      {R"({"k":1.5})", Type::U32, "invalid type: floating point `1.5`, expected u32"},
      {R"({"k":-7})", Type::U64, "invalid value: integer `-7`, expected u64"},
      {R"({"k":18446744073709551615})", Type::U64, "ok"},
      {R"({"k":"3"})", Type::U64, "invalid type: string \"3\", expected u64"},
      {R"({"k":9223372036854775808})", Type::I64,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"k":-9223372036854775808})", Type::I64, "ok"},
      {R"({"k":false})", Type::I64, "invalid type: boolean `false`, expected i64"},
      {R"({"k":"a"})", Type::Strings, "invalid type: string \"a\", expected a sequence"},
      {R"({"k":["a",2]})", Type::Strings, "invalid type: integer `2`, expected a string"},
      {R"({"k":["a","b"]})", Type::Strings, "ok"},
      {R"({"k":[]})", Type::Strings, "ok"},
      {R"({"k":"a\"b"})", Type::U32, "invalid type: string \"a\\\"b\", expected u32"},
      {R"({"k":null})", Type::Raw, "ok"},
      {R"({})", Type::Raw, "command c missing required key k"},
      {R"({"K":"x"})", Type::String, "command c missing required key k"},
      {R"([1,2])", Type::String, "command c missing required key k"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    // Builds Args directly, without a registry, so the texts compared are those of the readers
    // alone. The command name c shows up in the messages about a missing key.
    const Args args("c", "main", std::optional<std::string>(row.payload));
    EXPECT_EQ(read_as(row.type, args, true), row.reason);
  }
}

TEST(Args, ReadsAMissingOrNullOptionalAsAbsentButStillChecksItsType) {
  const Args args("unwatch_repo", "main",
                  std::optional<std::string>(R"({"a":null,"b":"s","c":-1})"));
  // There are two layers here: value() unwraps the successful read, and has_value() then asks
  // whether the argument was given.
  EXPECT_FALSE(args.optional<std::string>("sessionId").value().has_value());
  EXPECT_FALSE(args.optional<std::string>("a").value().has_value());
  EXPECT_EQ(args.optional<std::string>("b").value(), std::optional<std::string>("s"));
  // Null counts as absent even for raw json, although a required raw read accepts null as a value,
  // as the table above shows.
  EXPECT_FALSE(args.optional<json>("a").value().has_value());
  // An argument that is present but wrong is refused, not treated as absent, so a caller's mistake
  // does not silently become a default.
  EXPECT_EQ(args.optional<std::uint64_t>("c").error().text,
            "invalid args `c` for command `unwatch_repo`: invalid value: integer `-1`, "
            "expected u64");
}

TEST(Args, RefusesEveryKeyOfABytesPayloadEvenAnOptionalOne) {
  // The empty optional stands for a bytes payload: there is no JSON text in which to look for a
  // key.
  const Args args("append_debug_log", "main", std::optional<std::string>());
  const std::string want =
      "invalid args `line` for command `append_debug_log`: command append_debug_log expected a "
      "value for key line but the IPC call used a bytes payload";
  EXPECT_EQ(args.required<std::string>("line").error().text, want);
  // An optional key is refused with the same words. Treating it as absent would let a command run
  // although its arguments could not be read.
  EXPECT_EQ(args.optional<std::string>("line").error().text, want);
}

TEST(Args, RefusesEveryKeyOfAPayloadNestedTooDeeplyWithoutReadingIt) {
  // Deeper than any stored value could need; copied or written, it would exhaust the stack.
  const std::string deep = "{\"k\":" + std::string(60000, '[') + std::string(60000, ']') + "}";
  // Constructing Args does not throw on such a payload. The refusal is kept until a key is read
  // and then names that key.
  const Args args("save_workspaces", "main", std::optional<std::string>(deep));
  const std::string want = "invalid args `k` for command `save_workspaces`: JSON nested "
                           "deeper than 512 levels";
  EXPECT_EQ(args.required<json>("k").error().text, want);
  // The type asked for plays no part: the depth message comes before any complaint that an array
  // is not a string.
  EXPECT_EQ(args.optional<std::string>("k").error().text, want);

  // The object around the arrays counts as a level, so 511 arrays make 512 in all, the deepest
  // that is still accepted.
  const std::string deepest_allowed =
      "{\"k\":" + std::string(511, '[') + std::string(511, ']') + "}";
  EXPECT_TRUE(Args("c", "main", std::optional<std::string>(deepest_allowed)).required<json>("k"));

  // Through the registry, the refusal has the shape of every other failure.
  Registry r;
  r.add_async("save_workspaces", [](const Args& args) -> CommandResult {
    // On a refused argument this leaves the handler with the error. Were it to go on, the command
    // would answer null and the call would succeed.
    KORVANE_ARG(value, json, "k");
    return json(nullptr);
  });
  const Answer answer = call(r, "save_workspaces", deep);
  EXPECT_FALSE(answer.ok);
  // The message is the same text that Args gave directly above, now wrapped in an object with the
  // INTERNAL code.
  EXPECT_EQ(json::parse(answer.value), (json{{"code", "INTERNAL"}, {"message", want}}));
}

}  // namespace registry_test
}  // namespace
}  // namespace korvane::app
