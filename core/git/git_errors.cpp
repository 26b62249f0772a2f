// The one table that turns what git (or another layer) said into an error kind, and the
// finer reason a few failures carry.

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"

namespace korvane {
namespace {

// How a rule's phrases combine: any one of them, or all of them together.
enum class Needs { Any, All };

template <class Verdict>
struct MessageRule {
  Needs needs;
  std::vector<std::string_view> phrases;  // lower case; matched as plain substrings
  Verdict verdict;
};

// Ordered: the first rule that matches decides, so a more telling phrase comes before a
// vaguer one (a permission problem on a remote also mentions the host, a lock file often
// sits next to "rebase in progress", a checkout conflict also says "your local changes").
// A message that matches nothing but mentions git at all is still a git failure.
// Never destroyed: a pool thread may still classify a failure while the process exits, after
// the static destructors have run.
const std::vector<MessageRule<GitErrorKind>>& message_rules() {
  static const auto* const rules = new std::vector<MessageRule<GitErrorKind>>{
      {Needs::Any, {"permission denied"}, GitErrorKind::PermissionDenied},
      {Needs::Any, {"not a git repository", "not a valid git repo"}, GitErrorKind::NotARepository},
      {Needs::Any, {"no upstream", "no tracking information"}, GitErrorKind::NoUpstream},
      {Needs::Any,
       {"detached head", "head detached", "you are in 'detached head' state"},
       GitErrorKind::DetachedHead},
      {Needs::Any, {"index.lock", "lock file"}, GitErrorKind::LockContention},
      {Needs::Any,
       {"rebase in progress", "cherry-pick is already in progress", "you are currently rebasing",
        "you are currently bisecting", "you are currently cherry-picking",
        "you are currently reverting", "already merging"},
       GitErrorKind::InProgress},
      {Needs::Any,
       {"merge conflict", "unmerged files", "fix conflicts", "automatic merge failed"},
       GitErrorKind::MergeConflict},
      {Needs::Any,
       {"overwritten by checkout", "overwritten by merge", "would be overwritten",
        "please commit your changes or stash them"},
       GitErrorKind::CheckoutConflict},
      {Needs::Any,
       {"uncommitted changes", "working tree is not clean", "dirty working", "your local changes"},
       GitErrorKind::DirtyWorkTree},
      {Needs::Any, {"unknown revision", "bad revision"}, GitErrorKind::BranchNotFound},
      {Needs::All, {"pathspec", "did not match"}, GitErrorKind::BranchNotFound},
      {Needs::All, {"refname", "not found"}, GitErrorKind::BranchNotFound},
      {Needs::Any,
       {"could not resolve host", "unable to access", "connection refused",
        "network is unreachable", "timed out", "timeout"},
       GitErrorKind::Network},
      {Needs::Any,
       {"authentication failed", "invalid credentials", "bad credentials"},
       GitErrorKind::Authentication},
      {Needs::Any, {"git"}, GitErrorKind::Failed},
  };
  return *rules;
}

// The causes within a kind that the user must act on differently, read after the kind and
// ordered the same way. The rebase stops that resolving conflicts cannot clear: a merge commit
// first, because git's report of one also points at "rebase --edit-todo". Older git fails the
// pick itself; newer git refuses the todo line and explains that a pick does not take a merge
// commit.
const std::vector<MessageRule<GitErrorReason>>& reason_rules() {
  static const auto* const rules = new std::vector<MessageRule<GitErrorReason>>{
      {Needs::Any,
       {"is a merge but no -m option was given", "does not accept merge commits"},
       GitErrorReason::MergeCommitNotReplayable},
      {Needs::All, {"pick", "merge commit"}, GitErrorReason::MergeCommitNotReplayable},
      {Needs::Any, {"rebase --edit-todo"}, GitErrorReason::RebaseTodoInvalid},
  };
  return *rules;
}

template <class Verdict>
bool matches(const MessageRule<Verdict>& rule, std::string_view lowered) {
  const auto found = [&](std::string_view phrase) { return text::contains(lowered, phrase); };
  return rule.needs == Needs::All ? std::all_of(rule.phrases.begin(), rule.phrases.end(), found)
                                  : std::any_of(rule.phrases.begin(), rule.phrases.end(), found);
}

template <class Verdict>
Verdict first_match(const std::vector<MessageRule<Verdict>>& rules, std::string_view lowered,
                    Verdict none) {
  for (const auto& rule : rules) {
    if (matches(rule, lowered)) return rule.verdict;
  }
  return none;
}

}  // namespace

GitErrorKind classify_message(std::string_view message) {
  return first_match(message_rules(), text::lower_for_match(message), GitErrorKind::Other);
}

GitErrorReason classify_reason(std::string_view message) {
  return first_match(reason_rules(), text::lower_for_match(message), GitErrorReason::None);
}

GitError GitError::from_message(std::string message) {
  const std::string lowered = text::lower_for_match(message);
  const GitErrorKind kind = first_match(message_rules(), lowered, GitErrorKind::Other);
  GitError e = described(kind, std::move(message));
  e.reason_ = first_match(reason_rules(), lowered, GitErrorReason::None);
  return e;
}

GitError GitError::described(GitErrorKind kind, std::string message) {
  GitError e(kind, std::move(message));
  e.described_ = true;
  return e;
}

}  // namespace korvane
