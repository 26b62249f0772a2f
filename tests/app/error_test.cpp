/*
 * Pins how a CommandError gets its code, message, operation and details, and the exact JSON it is
 * written as. An error can start from plain text, which is sorted by ordered phrase rules; from a
 * GitError, whose variant decides; or from a named constructor that is told what to say. The tests
 * take these routes in turn, mostly as tables that pair an input with its expected result. JSON is
 * compared as whole text, so a renamed key, an extra member or a null where a member should be
 * absent fails. The tests share no state and can run in any order.
 */
#include "app/commands/error.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane {
namespace {
namespace error_test {

using nlohmann::json;

// U+2014 written as its three UTF-8 bytes, so the expected text does not depend on the encoding
// the compiler assumes for this source file.
const char* const kEmDash = "\xE2\x80\x94";

// The numbers are part of the contract, not just the names: inserting or moving an enumerator
// shifts each one after it and fails here.
TEST(ErrorCode, NamesFollowTheOrderTheInterfaceNumbersThemBy) {
  // A name's position is the number of its code: REPO_NOT_FOUND is 0, GIT_FAILURE is 14 and
  // IDENTITY_NOT_SET, the last of the eighteen, is 17. A code appended after it goes unnoticed
  // until its name is added to this list.
  const std::vector<std::string> names = {
      "REPO_NOT_FOUND",  "BRANCH_NOT_FOUND",  "CHECKOUT_CONFLICT", "MERGE_CONFLICT",
      "NO_UPSTREAM",     "DETACHED_HEAD",     "DIRTY_WORKING_TREE", "NETWORK_ERROR",
      "AUTH_ERROR",      "LOCK_CONTENTION",   "STALE_INDEX_LOCK",  "IN_PROGRESS_OP",
      "GIT_NOT_FOUND",   "PERMISSION_DENIED", "GIT_FAILURE",       "SERIALIZATION",
      "INTERNAL",        "IDENTITY_NOT_SET"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(to_string(static_cast<ErrorCode>(i)), names[i]) << "code number " << i;
  }
  // The loop ties numbers to names but never mentions an enumerator. These two lines tie the
  // enumerators themselves to the end of the range, where IdentityNotSet comes after Internal.
  EXPECT_EQ(static_cast<int>(ErrorCode::Internal), 16);
  EXPECT_EQ(static_cast<int>(ErrorCode::IdentityNotSet), 17);
}

// A text and the code the phrase rules must give it. The same text also serves as the expected
// message, since classifying must not alter it.
struct MessageCase {
  std::string message;
  ErrorCode expected;
};

// The order of the rules is not the order of the enum: PermissionDenied is tried first although
// its number is 13. Moving a rule changes the answer for texts that hold phrases of several rules.
TEST(CommandError, ClassifiesMessagesByTheFirstMatchingRule) {
  // "git fetch: timeout after 30s" shows why order matters: it holds both "timeout" and "git", and
  // is a NetworkError because the bare "git" rule comes near the end. A text that matches nothing,
  // the empty one included, is Internal. In the last row the Kelvin sign folds to a plain k, which
  // completes "index.lock". No row expects StaleIndexLock: a lock's text gives LockContention, and
  // the stale code comes from GitError::stale_lock, which is told the age.
  const std::vector<MessageCase> cases = {
      // One row per phrase, in rule order.
      {"error: cannot open .git/FETCH_HEAD: Permission denied", ErrorCode::PermissionDenied},
      {"fatal: not a git repository (or any of the parent directories): .git",
       ErrorCode::RepoNotFound},
      {"Not a valid git repo: /tmp/x", ErrorCode::RepoNotFound},
      {"fatal: no upstream configured for branch 'topic'", ErrorCode::NoUpstream},
      {"There is no tracking information for the current branch.", ErrorCode::NoUpstream},
      {"cannot push from a detached HEAD", ErrorCode::DetachedHead},
      {"HEAD detached at 1a2b3c4", ErrorCode::DetachedHead},
      {"You are in 'detached HEAD' state.", ErrorCode::DetachedHead},
      {"fatal: Unable to create '/r/.git/index.lock': File exists.", ErrorCode::LockContention},
      {"could not write lock file", ErrorCode::LockContention},
      {"interactive rebase in progress; onto 1a2b3c4", ErrorCode::InProgressOp},
      {"error: cherry-pick is already in progress", ErrorCode::InProgressOp},
      {"You are currently rebasing branch 'topic' on '1a2b3c4'.", ErrorCode::InProgressOp},
      {"You are currently bisecting, started from branch 'main'.", ErrorCode::InProgressOp},
      {"You are currently cherry-picking commit 1a2b3c4.", ErrorCode::InProgressOp},
      {"You are currently reverting commit 1a2b3c4.", ErrorCode::InProgressOp},
      {"error: already merging", ErrorCode::InProgressOp},
      {"CONFLICT (content): Merge conflict in a.txt", ErrorCode::MergeConflict},
      {"error: Committing is not possible because you have unmerged files.",
       ErrorCode::MergeConflict},
      {"hint: Fix conflicts and then commit the result.", ErrorCode::MergeConflict},
      {"Automatic merge failed", ErrorCode::MergeConflict},
      {"untracked files overwritten by checkout", ErrorCode::CheckoutConflict},
      {"entry 'a.txt' not uptodate, overwritten by merge", ErrorCode::CheckoutConflict},
      {"error: untracked working tree files would be overwritten", ErrorCode::CheckoutConflict},
      {"Please commit your changes or stash them before you switch branches.",
       ErrorCode::CheckoutConflict},
      {"cannot rebase: You have uncommitted changes.", ErrorCode::DirtyWorkingTree},
      {"working tree is not clean", ErrorCode::DirtyWorkingTree},
      {"refusing: dirty working directory", ErrorCode::DirtyWorkingTree},
      {"Your local changes need to be saved first", ErrorCode::DirtyWorkingTree},
      {"fatal: ambiguous argument 'nope': unknown revision or path not in the working tree.",
       ErrorCode::BranchNotFound},
      {"fatal: bad revision 'nope'", ErrorCode::BranchNotFound},
      {"error: pathspec 'nope' did not match any file(s) known to git", ErrorCode::BranchNotFound},
      {"error: refname 'refs/heads/nope' not found", ErrorCode::BranchNotFound},
      {"Could not resolve host: example.invalid", ErrorCode::NetworkError},
      {"fatal: unable to access 'https://example.invalid/r/'", ErrorCode::NetworkError},
      {"connect to 127.0.0.1 port 9: Connection refused", ErrorCode::NetworkError},
      {"Network is unreachable", ErrorCode::NetworkError},
      {"ssh: connect to host example.invalid: Connection timed out", ErrorCode::NetworkError},
      {"fatal: Authentication failed for 'https://example.invalid/r/'", ErrorCode::AuthError},
      {"invalid credentials", ErrorCode::AuthError},
      {"Bad credentials", ErrorCode::AuthError},
      {"git exited with code 128", ErrorCode::GitFailure},
      {"something else went wrong", ErrorCode::Internal},
      {"", ErrorCode::Internal},

      // Order decides when a message carries phrases of several rules.
      {"Permission denied (publickey). ssh: Could not resolve hostname example.invalid",
       ErrorCode::PermissionDenied},
      {"Unable to create '.git/index.lock': File exists. rebase in progress",
       ErrorCode::LockContention},
      {"error: Your local changes to the following files would be overwritten by checkout:",
       ErrorCode::CheckoutConflict},
      {"fatal: not a git repository: timeout", ErrorCode::RepoNotFound},
      {"git fetch: timeout after 30s", ErrorCode::NetworkError},

      // Rules 11 and 12 need both phrases; one alone falls through to the later rules.
      {"error: pathspec magic not supported by git", ErrorCode::GitFailure},
      {"pathspec 'x' is outside repository", ErrorCode::Internal},
      {"'x' did not match", ErrorCode::Internal},
      {"git: remote ref not found", ErrorCode::GitFailure},
      {"file not found", ErrorCode::Internal},

      // "git" is matched anywhere, even inside another word.
      {"digital signature rejected", ErrorCode::GitFailure},

      // Matching ignores case, Unicode included; the message keeps its own.
      {"FATAL: NOT A GIT REPOSITORY: /TMP/X", ErrorCode::RepoNotFound},
      {"Could not create INDEX.LOC\xE2\x84\xAA", ErrorCode::LockContention},  // KELVIN SIGN
  };
  for (const auto& c : cases) {
    const CommandError e = CommandError::from_message(c.message);
    // One side is made a std::string so that the names are compared by their characters.
    EXPECT_EQ(to_string(e.code()), std::string(to_string(c.expected))) << c.message;
    // Matching ignores case, but the caller must get the text back exactly as it came in, capitals
    // and all.
    EXPECT_EQ(e.message(), c.message);
    EXPECT_FALSE(e.operation().has_value()) << c.message;
    // Text alone never yields details, even when it holds a path: "Not a valid git repo: /tmp/x"
    // gets the RepoNotFound code and nothing more. Details come from the other ways of building an
    // error.
    EXPECT_EQ(e.details(), nullptr) << c.message;
  }
}

// An absent operation or absent details must be left out of the object, not written as null.
TEST(CommandError, FromAMessageSerialisesWithOnlyCodeAndMessage) {
  EXPECT_EQ(CommandError::from_message("FATAL: Not A Git Repository").to_json().dump(),
            R"({"code":"REPO_NOT_FOUND","message":"FATAL: Not A Git Repository"})");
  // An empty message is still written, as an empty string, so a reader can count on the key being
  // there.
  EXPECT_EQ(CommandError::from_message("").to_json().dump(),
            R"({"code":"INTERNAL","message":""})");
}

// A backend error and the full text its CommandError must serialise to, with the keys in
// alphabetical order as nlohmann's default object type writes them.
struct GitErrorCase {
  GitError error;
  std::string expected_json;
};

// Here the variant settles the code and the details. The text of the `other` row about an
// unresolved host would be a NetworkError under from_message, yet it stays Internal on this route.
TEST(CommandError, TakesCodeAndDetailsFromTheGitErrorVariantNotFromItsText) {
  // Empty and zero values are still sent: a checkout conflict without files gives "conflicts":[]
  // and a lock of age 0 gives "ageSeconds":0. The counted noun is fixed, hence "1 files". The R"x(
  // form is needed where the JSON itself contains a closing parenthesis followed by a quote, which
  // would end a plain raw string too early.
  const std::vector<GitErrorCase> cases = {
      {GitError::not_a_repository("/tmp/x"),
       R"({"code":"REPO_NOT_FOUND","details":{"path":"/tmp/x"},)"
       R"("message":"Not a git repository: /tmp/x"})"},
      {GitError::branch_not_found("topic"),
       R"({"code":"BRANCH_NOT_FOUND","details":{"branch":"topic"},)"
       R"("message":"Branch not found: topic"})"},
      {GitError::checkout_conflict({}),
       R"({"code":"CHECKOUT_CONFLICT","details":{"conflicts":[]},)"
       R"("message":"Checkout conflict in 0 files"})"},
      {GitError::checkout_conflict({"b.txt", "a dir/a.txt"}),
       R"({"code":"CHECKOUT_CONFLICT","details":{"conflicts":["b.txt","a dir/a.txt"]},)"
       R"("message":"Checkout conflict in 2 files"})"},
      {GitError::merge_conflict({"a.txt"}),
       R"({"code":"MERGE_CONFLICT","details":{"conflicts":["a.txt"]},)"
       R"("message":"Merge conflict in 1 files"})"},
      {GitError::no_upstream("main"),
       R"({"code":"NO_UPSTREAM","details":{"branch":"main"},)"
       R"("message":"No upstream configured for branch: main"})"},
      {GitError::detached_head(), R"({"code":"DETACHED_HEAD","message":"HEAD is detached"})"},
      {GitError::dirty_work_tree(),
       R"({"code":"DIRTY_WORKING_TREE","message":"Working tree has uncommitted changes"})"},
      {GitError::network("connection reset"),
       R"({"code":"NETWORK_ERROR","message":"Network error: connection reset"})"},
      {GitError::authentication("no key"),
       R"({"code":"AUTH_ERROR","message":"Authentication error: no key"})"},
      {GitError::lock_contention("index busy"),
       R"({"code":"LOCK_CONTENTION","message":"Git lock contention: index busy"})"},
      {GitError::stale_lock("korvane", 0),
       R"({"code":"STALE_INDEX_LOCK","details":{"ageSeconds":0,"repo":"korvane"},)"
       R"("message":"Stale .git/index.lock in 'korvane' (0s old). A previous git operation )"
       R"(may have crashed or been interrupted."})"},
      {GitError::stale_lock("r", 86400),
       R"({"code":"STALE_INDEX_LOCK","details":{"ageSeconds":86400,"repo":"r"},)"
       R"("message":"Stale .git/index.lock in 'r' (86400s old). A previous git operation )"
       R"(may have crashed or been interrupted."})"},
      {GitError::identity_not_set(),
       R"({"code":"IDENTITY_NOT_SET",)"
       R"("message":"Git identity is not set: set user.name and user.email before committing"})"},
      // A generic error is never re-read through the message rules.
      {GitError::other("fatal: unable to access 'https://x/': Could not resolve host: x"),
       R"({"code":"INTERNAL",)"
       R"("message":"fatal: unable to access 'https://x/': Could not resolve host: x"})"},
      {GitError::other("fatal: not a git repository"),
       R"({"code":"INTERNAL","message":"fatal: not a git repository"})"},
      // git's own verdict names no folder; its reason still tells it from a folder that is gone.
      {GitError::from_message("fatal: not a git repository (or any of the parent directories)"),
       R"({"code":"REPO_NOT_FOUND","details":{"reason":"notARepository"},)"
       R"x("message":"fatal: not a git repository (or any of the parent directories)"})x"},
      // Another described failure carries no details.
      {GitError::from_message("fatal: bad revision 'x'"),
       R"({"code":"BRANCH_NOT_FOUND","message":"fatal: bad revision 'x'"})"},
  };
  for (const auto& c : cases) {
    const CommandError e = CommandError::from_git_error(c.error);
    EXPECT_EQ(e.to_json().dump(), c.expected_json);
    // The backend's wording passes through unchanged, so the message can be compared with the
    // GitError's own instead of being repeated in the table.
    EXPECT_EQ(e.message(), c.error.message());
    // A GitError does not say which command was running, so this conversion leaves the operation
    // empty.
    EXPECT_FALSE(e.operation().has_value());
  }
}

// Covers the constructors that are told their code or imply it, plus with_reason, which adds to an
// error that already exists.
TEST(CommandError, ConstructorsSerialiseWithSortedKeysAndNoAbsentMembers) {
  // Raw strings do not process escapes, so the dash cannot be written as \xE2 inside them and is
  // joined in from outside.
  const std::string dash = kEmDash;
  // repo_not_found and repo_missing share a code and a path and differ in the reason and the end
  // of the message. structured() takes its operation before its details, so the row with details
  // alone passes std::nullopt to keep the places right. with_reason must not replace existing
  // details: httpStatus 422 is still there beside the added reason.
  const std::vector<std::pair<CommandError, std::string>> cases = {
      {CommandError::in_progress("Rebase"),
       R"({"code":"IN_PROGRESS_OP","details":{"operation":"Rebase"},)"
       R"("message":"Rebase in progress )" + dash + R"( resolve or abort it first"})"},
      {CommandError::git_failure("fatal: bad object", "squash"),
       R"({"code":"GIT_FAILURE","message":"fatal: bad object","operation":"squash"})"},
      {CommandError::serialization("invalid UTF-8 byte at index 3"),
       R"({"code":"SERIALIZATION",)"
       R"("message":"Serialization error: invalid UTF-8 byte at index 3"})"},
      {CommandError::repo_not_found("/a b/r"),
       R"({"code":"REPO_NOT_FOUND","details":{"path":"/a b/r"},)"
       R"("message":"Not a git repository: /a b/r"})"},
      {CommandError::repo_missing("/a b/r"),
       R"({"code":"REPO_NOT_FOUND","details":{"path":"/a b/r","reason":"missing"},)"
       R"x("message":"Not a git repository: /a b/r (No such file or directory)"})x"},
      {CommandError::permission_denied("/r/.git"),
       R"({"code":"PERMISSION_DENIED","details":{"path":"/r/.git"},)"
       R"("message":"Permission denied: /r/.git"})"},
      {CommandError::structured(ErrorCode::Internal, "lock poisoned"),
       R"({"code":"INTERNAL","message":"lock poisoned"})"},
      {CommandError::structured(ErrorCode::GitNotFound, "git missing", "clone",
                                json{{"tried", json::array({"/usr/bin/git"})}}),
       R"({"code":"GIT_NOT_FOUND","details":{"tried":["/usr/bin/git"]},"message":"git missing",)"
       R"("operation":"clone"})"},
      {CommandError::structured(ErrorCode::BranchNotFound, "gone", std::nullopt,
                                json{{"branch", "x"}}),
       R"({"code":"BRANCH_NOT_FOUND","details":{"branch":"x"},"message":"gone"})"},
      // A reason joins the details an error already has, or makes them; code, message and
      // operation stay.
      {CommandError::git_failure("error: invalid line 3", "rebase").with_reason("todoError"),
       R"({"code":"GIT_FAILURE","details":{"reason":"todoError"},"message":"error: invalid line 3",)"
       R"("operation":"rebase"})"},
      {CommandError::from_service_error(ServiceError::http(422, "refused")).with_reason("unavailable"),
       R"({"code":"INTERNAL","details":{"httpStatus":422,"reason":"unavailable"},"message":"refused"})"},
  };
  // Both ways of writing are held to the same text. They agree for valid UTF-8; the last test
  // covers what to_json_string does with a byte that is not.
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(error.to_json().dump(), expected);
    EXPECT_EQ(error.to_json_string(), expected);
  }
}

// The name passed in describes what is already under way in the repository, not the command that
// failed, so it must not show up as the error's operation.
TEST(CommandError, InProgressNamesTheOperationOnlyInMessageAndDetails) {
  const CommandError e = CommandError::in_progress("Cherry-pick");
  EXPECT_EQ(e.code(), ErrorCode::InProgressOp);
  EXPECT_EQ(e.message(), std::string("Cherry-pick in progress ") + kEmDash +
                             " resolve or abort it first");
  EXPECT_FALSE(e.operation().has_value());
  // Stops the test before the next line dereferences a null pointer.
  ASSERT_NE(e.details(), nullptr);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*e.details(), (json{{"operation", "Cherry-pick"}}));
}

// nlohmann's dump() throws on invalid UTF-8 by default. File names and git output can hold any
// bytes, so to_json_string has to produce text even then, or reporting a failure would itself
// fail.
TEST(CommandError, JsonTextOfAMessageWithInvalidUtf8IsWrittenNotThrown) {
  const CommandError e = CommandError::from_message("git: bad byte \xFF here");
  // The bad byte does not disturb classification: "git" is still found in the text.
  EXPECT_EQ(e.code(), ErrorCode::GitFailure);
  // The byte FF becomes EF BF BD, the UTF-8 form of the replacement character U+FFFD, and the text
  // around it is kept. This is an ordinary string rather than a raw one because those bytes are
  // written as escapes.
  EXPECT_EQ(e.to_json_string(),
            "{\"code\":\"GIT_FAILURE\",\"message\":\"git: bad byte \xEF\xBF\xBD here\"}");
}

}  // namespace error_test
}  // namespace
}  // namespace korvane
