// The one table that turns what git (or another layer) said into an error kind.

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"

namespace korvane {
namespace {

// How a rule's phrases combine: any one of them, or all of them together.
enum class Needs { Any, All };

struct MessageRule {
  Needs needs;
  std::vector<std::string_view> phrases;  // lower case; matched as plain substrings
  GitErrorKind kind;
};

// Ordered: the first rule that matches decides, so a more telling phrase comes before a
// vaguer one (a permission problem on a remote also mentions the host, a lock file often
// sits next to "rebase in progress", a checkout conflict also says "your local changes").
// A message that matches nothing but mentions git at all is still a git failure.
// Never destroyed: a pool thread may still classify a failure while the process exits, after
// the static destructors have run.
const std::vector<MessageRule>& message_rules() {
  static const auto* const rules = new std::vector<MessageRule>{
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

bool matches(const MessageRule& rule, std::string_view lowered) {
  const auto found = [&](std::string_view phrase) { return text::contains(lowered, phrase); };
  return rule.needs == Needs::All ? std::all_of(rule.phrases.begin(), rule.phrases.end(), found)
                                  : std::any_of(rule.phrases.begin(), rule.phrases.end(), found);
}

}  // namespace

GitErrorKind classify_message(std::string_view message) {
  const std::string lowered = text::lower_for_match(message);
  for (const auto& rule : message_rules()) {
    if (matches(rule, lowered)) return rule.kind;
  }
  return GitErrorKind::Other;
}

GitError GitError::from_message(std::string message) {
  const GitErrorKind kind = classify_message(message);
  return described(kind, std::move(message));
}

GitError GitError::described(GitErrorKind kind, std::string message) {
  GitError e(kind, std::move(message));
  e.described_ = true;
  return e;
}

}  // namespace korvane
