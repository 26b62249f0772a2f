// The `details` a failing command sends, held against the types ui/src/lib/commands/errors.json
// declares for them. The page reads details through those types alone, so a key renamed, a
// number sent as text or an optional field that is in truth always (or never) there would
// otherwise only show as a hint or an offer that silently stops appearing.
//
// Each row builds its error with the same function the command answers with. errors.json is
// read as it is: a details type nothing here builds, or a field of it that no row sends, fails
// too, so the file and the code cannot drift apart in either direction.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/branches/branch_ops.hpp"
#include "app/commands/branches/pull.hpp"
#include "app/commands/branches/push.hpp"
#include "app/commands/branches/remote_refusal.hpp"
#include "app/commands/error.hpp"
#include "app/commands/github/pr_changes.hpp"
#include "app/commands/history/inspect.hpp"
#include "app/commands/merge/conflict.hpp"
#include "app/commands/worktree/maintenance.hpp"
#include "app/commands/worktree/staging.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"
#include "tests/app/wire_schema.hpp"

#ifndef KORVANE_COMMAND_MANIFEST
#error "KORVANE_COMMAND_MANIFEST must name ui/src/lib/commands"
#endif

namespace korvane::app::commands {
namespace {
namespace error_details_wire_test {

namespace wire = korvane::testing::wire;
using nlohmann::json;

// Both tests share this one parsed manifest, read on the first call and kept for the life of the
// process. Faults met while reading are stored in it rather than reported here, so a test that
// relies on it has to look at `faults` itself, as the first one does.
const wire::Manifest& manifest() {
  static const wire::Manifest m = wire::read_manifest(KORVANE_COMMAND_MANIFEST);
  return m;
}

// The types errors.json itself declares for `details`: every one but the error's own record.
std::set<std::string> details_types() {
  // Reads errors.json a second time, apart from manifest(), because the second test needs the
  // names this one file declares.
  std::ifstream in(std::string(KORVANE_COMMAND_MANIFEST) + "/errors.json");
  // With exceptions off, a missing or malformed file parses to a discarded value, which is not an
  // object. The set then comes back empty, and the second test turns that into a failure instead
  // of passing with nothing to check.
  const json doc = json::parse(in, nullptr, /*allow_exceptions=*/false);
  std::set<std::string> out;
  if (!doc.is_object()) return out;
  // Kept in a named variable because items() refers to the object it walks; called directly on the
  // temporary that value() returns, the loop would read a destroyed object.
  const json types = doc.value("types", json::object());
  for (const auto& [name, _] : types.items()) {
    // CommandErrorValue is the envelope around the details. No row names it as its details type,
    // so leaving it in would make the second test ask for a row that cannot exist.
    if (name != "CommandErrorValue") out.insert(name);
  }
  return out;
}

// One error and what is expected of it. `build` is a function so that the error is made afresh
// inside each test, and in the first one under the row's trace, rather than while the table is
// being set up.
struct Case {
  std::string name;
  std::string type;  // the details type errors.json declares for it
  // Stated for each row because the details type does not settle it: CreatedBranchDetails, for
  // one, goes out under three different codes.
  ErrorCode code;
  std::function<CommandError()> build;
};

// The reset time is set after construction, since http() is given just the status and the text. A
// row that passes no reset leaves it at 0.
ServiceError github_refusal(long status, std::string text, std::int64_t reset = 0) {
  ServiceError e = ServiceError::http(status, std::move(text));
  e.rate_limit_reset = reset;
  return e;
}

// git's report of a failed push, as the push's refusal reads it.
CommandError refused_push(sync::PushRefusal refusal) {
  // The text is the same for all three refusals, so the rows differ solely in the PushRefusal
  // value they hand to push_refused.
  const CommandError failed = CommandError::from_git_error(GitError::described(
      GitErrorKind::Failed, "! [rejected] topic -> topic (non-fast-forward)"));
  return push_refused(failed, refusal, "topic", "origin", "refs/heads/topic");
}

// The table both tests walk. A new details type in errors.json needs a row here, and an optional
// field needs at least two rows of its type: one whose error sends it and one whose error leaves
// it out.
const std::vector<Case>& cases() {
  static const std::vector<Case> rows = {
      // The shared mapping of the backend's failures.
      {"a folder that holds no repository", "RepoNotFoundDetails", ErrorCode::RepoNotFound,
       [] { return CommandError::repo_not_found("/tmp/plain"); }},
      {"a folder that does not exist", "RepoNotFoundDetails", ErrorCode::RepoNotFound,
       [] { return CommandError::repo_missing("/tmp/gone"); }},
      {"the backend's not-a-repository", "RepoNotFoundDetails", ErrorCode::RepoNotFound,
       [] { return CommandError::from_git_error(GitError::not_a_repository("/tmp/plain")); }},
      {"git's own not-a-repository", "RepoNotFoundDetails", ErrorCode::RepoNotFound,
       [] {
         // described() gets a kind and git's text but no separate path, unlike not_a_repository()
         // in the row above, so the two can send different fields of the same details type.
         return CommandError::from_git_error(GitError::described(
             GitErrorKind::NotARepository, "fatal: not a git repository: /tmp/plain"));
       }},
      {"a branch the backend did not find", "BranchNotFoundDetails", ErrorCode::BranchNotFound,
       [] { return CommandError::from_git_error(GitError::branch_not_found("topic")); }},
      {"a branch without upstream", "NoUpstreamDetails", ErrorCode::NoUpstream,
       [] { return CommandError::from_git_error(GitError::no_upstream("topic")); }},
      {"a checkout conflict", "CheckoutConflictDetails", ErrorCode::CheckoutConflict,
       [] { return CommandError::from_git_error(GitError::checkout_conflict({"a.txt", "b dir/b.txt"})); }},
      {"a checkout conflict git named no file of", "CheckoutConflictDetails",
       ErrorCode::CheckoutConflict,
       [] { return CommandError::from_git_error(GitError::checkout_conflict({})); }},
      {"a merge conflict", "MergeConflictDetails", ErrorCode::MergeConflict,
       [] { return CommandError::from_git_error(GitError::merge_conflict({"a.txt"})); }},
      {"a stale lock the backend met", "StaleIndexLockDetails", ErrorCode::StaleIndexLock,
       [] { return CommandError::from_git_error(GitError::stale_lock("repo", 3600)); }},
      {"a stale lock found before staging", "StaleIndexLockDetails", ErrorCode::StaleIndexLock,
       [] { return stale_lock_error("/tmp/repo", 600, "stage"); }},
      {"an operation under way", "InProgressDetails", ErrorCode::InProgressOp,
       [] { return CommandError::in_progress("rebase"); }},
      {"a folder the command may not touch", "PermissionDeniedDetails",
       ErrorCode::PermissionDenied, [] { return CommandError::permission_denied("/root/x"); }},

      // GitHub and the AI service.
      {"GitHub's missing resource", "ServiceFailureDetails", ErrorCode::Internal,
       [] { return CommandError::from_service_error(github_refusal(404, "HTTP 404: Not Found")); }},
      {"a refused token", "ServiceFailureDetails", ErrorCode::AuthError,
       [] { return CommandError::from_service_error(github_refusal(401, "HTTP 401: Bad credentials")); }},
      {"a used-up rate limit", "ServiceFailureDetails", ErrorCode::Internal,
       [] {
         // A 403 with a reset time is expected as Internal, not as AuthError like the 401 above.
         return CommandError::from_service_error(
             github_refusal(403, "HTTP 403: API rate limit exceeded", 1'700'000'000));
       }},
      {"auto-merge of a pull request that can merge now", "AutoMergeRefusalDetails",
       ErrorCode::Internal,
       [] {
         // This ServiceError is made from text alone, with no HTTP status, while the two rows
         // after it carry one. The three together exercise auto_merge_failure with and without a
         // status and a reset time.
         return auto_merge_failure(ServiceError(
             "Failed to enable auto-merge: Pull request Pull request is in clean status"));
       }},
      {"auto-merge refused with an HTTP status", "AutoMergeRefusalDetails", ErrorCode::Internal,
       [] {
         return auto_merge_failure(
             github_refusal(422, "HTTP 422: Pull request is in unstable status", 1'700'000'000));
       }},
      {"auto-merge failing for another reason", "AutoMergeRefusalDetails", ErrorCode::Internal,
       [] { return auto_merge_failure(github_refusal(502, "HTTP 502: Bad Gateway")); }},

      // Refusals a command shapes itself.
      {"a push behind its remote", "PushRefusalDetails", ErrorCode::GitFailure,
       [] { return refused_push(sync::PushRefusal::NonFastForward); }},
      {"a push the remote has new work for", "PushRefusalDetails", ErrorCode::GitFailure,
       [] { return refused_push(sync::PushRefusal::FetchFirst); }},
      {"a push with a stale lease", "PushRefusalDetails", ErrorCode::GitFailure,
       [] { return refused_push(sync::PushRefusal::StaleLease); }},
      {"a remote branch holding fetched commits the branch lacks", "RemoteCommitsDetails",
       ErrorCode::GitFailure,
       [] {
         // Every member is filled in and a local branch is named. The forty repeated characters
         // have the length of a full SHA-1 object name.
         push_lease::RemoteTip tip{.remote = "origin",
                                   .branch = "topic",
                                   .tip = std::string(40, 'a'),
                                   .fetched = true,
                                   .missing = 2,
                                   .authors = {"Bea", "Carl"}};
         return remote_commits_refused("Branch 'topic' was not deleted", tip, "topic",
                                       "delete-branch");
       }},
      {"a remote branch holding commits never fetched", "RemoteCommitsDetails",
       ErrorCode::GitFailure,
       [] {
         // The counterpart of the row above: `fetched`, `missing` and `authors` keep their
         // defaults and no local branch is passed, so fields that depend on them get a chance to
         // be absent.
         push_lease::RemoteTip tip;
         tip.remote = "origin";
         tip.branch = "topic";
         tip.tip = std::string(40, 'b');
         return remote_commits_refused("Remote branch 'origin/topic' was not deleted", tip,
                                       std::nullopt, "delete-remote-branch");
       }},
      {"a pull blocked by local changes", "DirtyWorkingTreeDetails", ErrorCode::DirtyWorkingTree,
       [] {
         // CommandError::from_message files "overwritten by merge" under CheckoutConflict, as
         // error_test.cpp shows. A pull is expected to answer DirtyWorkingTree for the same words,
         // so this row holds pull_failure to its own choice of code.
         return pull_failure(
             GitError::from_message("error: Your local changes to the following files would be "
                                    "overwritten by merge:\n\ta.txt\nPlease commit your changes "
                                    "or stash them before you merge."),
             "main");
       }},
      {"a worktree holding changes", "DirtyWorkingTreeDetails", ErrorCode::DirtyWorkingTree,
       [] { return worktree_has_changes("/tmp/wt", {"a.txt", "dir/b.txt"}); }},
      {"a failed pull that kept the stash", "StashKeptDetails", ErrorCode::GitFailure,
       [] {
         // The caller chooses the code here: this row and the next use the same function and
         // details type, once with GitFailure and once with MergeConflict.
         return stash_kept(ErrorCode::GitFailure, "Pull failed", "main", "error: could not apply",
                           "Auto-stash before pull on main");
       }},
      {"a pull whose stash conflicted", "StashKeptDetails", ErrorCode::MergeConflict,
       [] {
         return stash_kept(ErrorCode::MergeConflict, "Pulled main, but…", "main",
                           "CONFLICT (content): Merge conflict in a.txt",
                           "Auto-stash before pull on main");
       }},
      {"a branch made but not switched to: conflict", "CreatedBranchDetails",
       ErrorCode::CheckoutConflict,
       [] { return created_but_not_switched("topic", GitError::checkout_conflict({"a.txt"})); }},
      {"a branch made but not switched to: stale lock", "CreatedBranchDetails",
       ErrorCode::StaleIndexLock,
       [] { return created_but_not_switched("topic", GitError::stale_lock("repo", 900)); }},
      {"a branch made but not switched to: a lock in use", "CreatedBranchDetails",
       ErrorCode::LockContention,
       [] {
         // As in the two rows above, the code stays that of the failed switch; that the branch was
         // nevertheless made shows in the details type alone.
         return created_but_not_switched(
             "topic", GitError::lock_contention("Unable to create '.git/index.lock': File exists."));
       }},
      {"a file too big to blame", "BlameTooLargeDetails", ErrorCode::Internal,
       [] {
         // 9 << 20 is 9,437,184 bytes against a limit of 4 << 20, or 4,194,304, so the size alone
         // rules the file out.
         return too_large_to_blame("big.bin", blame::TooLarge{.file_bytes = 9 << 20,
                                                              .limit_bytes = 4 << 20});
       }},
      {"a file with too many lines to blame", "BlameTooLargeDetails", ErrorCode::Internal,
       [] {
         // 3 << 20 is 3,145,728 bytes, below the limit, so the line count has to be what rules
         // this file out.
         return too_large_to_blame("long.txt", blame::TooLarge{.file_bytes = 3 << 20,
                                                               .limit_bytes = 4 << 20,
                                                               .too_many_lines = true});
       }},
      // git's own words, classified by the one phrase table.
      {"a rebase that picks a merge commit", "RebaseStopDetails", ErrorCode::GitFailure,
       [] {
         return continue_rebase_failure(GitError::from_message(
             "error: commit 1a2b3c4 is a merge but no -m option was given.\n"
             "hint: Could not execute the todo command\n"
             "hint:     pick 1a2b3c4 Merge branch 'topic'\n"
             "hint: It has been rescheduled; To edit the command before continuing, please\n"
             "hint: edit the todo list first:\n"
             "hint:     git rebase --edit-todo\n"
             "hint:     git rebase --continue"));
       }},
      {"a rebase whose todo list git cannot use", "RebaseStopDetails", ErrorCode::GitFailure,
       [] {
         return continue_rebase_failure(GitError::from_message(
             "error: invalid line 2: pikc 1a2b3c4 one\n"
             "You can fix this with 'git rebase --edit-todo' and then run 'git rebase --continue'.\n"
             "Or you can abort the rebase with 'git rebase --abort'."));
       }},
  };
  return rows;
}

// The record keys a type declares, "?" dropped, and which of them are optional.
std::map<std::string, bool> declared_fields(const json& type) {
  std::map<std::string, bool> out;
  for (const auto& [raw, _] : type.items()) {
    // A "//" key holds a remark in the JSON file and is not a field that an error could send.
    if (raw == "//") continue;
    const bool optional = raw.back() == '?';
    // A key "reason?" is stored as "reason" with true, and a key "path" as "path" with false.
    // Nested records are not entered; their fields stay inside the value, which is ignored here.
    out[optional ? raw.substr(0, raw.size() - 1) : raw] = optional;
  }
  return out;
}

TEST(ErrorDetailsWire, EachErrorSendsTheDetailsErrorsJsonDeclaresForIt) {
  const wire::Manifest& m = manifest();
  // Checked first because a manifest read with faults would make the later mismatches misleading.
  // The streamed message is evaluated only on failure, so front() is not reached on an empty list.
  ASSERT_TRUE(m.faults.empty()) << m.faults.front();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // An ASSERT leaves the whole test, so the rows after a failing one do not run; the EXPECT and
    // ADD_FAILURE checks below let the loop go on.
    ASSERT_TRUE(m.types.count(c.type)) << c.type << " is not in errors.json";
    const CommandError error = c.build();
    // Compared by name, so that a mismatch prints the codes as the page knows them rather than as
    // enum numbers.
    EXPECT_EQ(std::string(to_string(error.code())), to_string(c.code));
    // As the page receives it: the text the registry sends, read back.
    const json sent = json::parse(error.to_json_string());
    // The envelope is checked before the details. Each returned string is one mismatch and is
    // reported on its own, so a single run shows them all.
    for (const std::string& why : wire::check(m, json("CommandErrorValue"), sent)) {
      ADD_FAILURE() << "outside CommandErrorValue: " << why;
    }
    // Has to come before the lookup below: `sent` is const, and operator[] on a const json object
    // must not be given a key that is absent.
    ASSERT_TRUE(sent.contains("details")) << sent.dump();
    for (const std::string& why : wire::check(m, json(c.type), sent["details"])) {
      ADD_FAILURE() << "details outside " << c.type << ": " << why << "\n  sent " << sent.dump();
    }
  }
}

// Every details type is built here, every field of it is sent by some row, and an optional
// field is left out by some row: a field no error sends, or one declared optional that every
// error sends, says errors.json and the code no longer agree.
TEST(ErrorDetailsWire, EveryDeclaredDetailsFieldIsSentAndOptionalOnesAreSometimesLeftOut) {
  const wire::Manifest& m = manifest();
  // Grouped by the type each row claims, not by anything read from the error itself; that the
  // claim holds is what the first test checks.
  std::map<std::string, std::vector<json>> sent_by_type;
  for (const Case& c : cases()) {
    const CommandError error = c.build();
    // The details are copied because `error` is gone at the end of this pass. An error without
    // details adds nothing here, and the first test already fails such a row.
    if (error.details() != nullptr) sent_by_type[c.type].push_back(*error.details());
  }
  const std::set<std::string> declared = details_types();
  ASSERT_FALSE(declared.empty()) << "errors.json declares no details type";
  for (const std::string& name : declared) {
    const json& type = m.types.at(name);
    SCOPED_TRACE(name);
    const auto sent = sent_by_type.find(name);
    // Must stop the test, since `sent` is dereferenced below.
    ASSERT_NE(sent, sent_by_type.end()) << "no row builds an error with " << name;
    ASSERT_TRUE(type.is_object()) << name << " is not a record";
    for (const auto& [field, optional] : declared_fields(type)) {
      std::size_t carrying = 0;
      // Counts the rows of this type that carry the field. For RepoNotFoundDetails, repo_not_found
      // sends no reason and repo_missing sends one, so of its four rows at least one but not all
      // carry `reason`, as an optional field requires.
      for (const json& details : sent->second) carrying += details.contains(field) ? 1 : 0;
      EXPECT_GT(carrying, 0u) << field << " is declared but no error sends it";
      // A type with a single row can never pass with an optional field, as the count would have to
      // be above 0 and below 1. A required field is asked for in just one row here, not in all of
      // them.
      if (optional) {
        EXPECT_LT(carrying, sent->second.size())
            << field << " is declared optional but every error sends it";
      }
    }
  }
  // The other direction: the first test asks whether the manifest knows a row's type, this one
  // whether errors.json itself declares it as a details type.
  for (const auto& [type, _] : sent_by_type) {
    EXPECT_TRUE(declared.count(type)) << type << " is not a details type of errors.json";
  }
}

}  // namespace error_details_wire_test
}  // namespace
}  // namespace korvane::app::commands
