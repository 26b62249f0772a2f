#include "app/commands/error.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/git_backend.hpp"
#include "core/text.hpp"

namespace korvane {

namespace {

using nlohmann::json;

// How a rule's phrases combine: any one of them, or all of them together.
enum class Needs { Any, All };

struct MessageRule {
  Needs needs;
  std::vector<std::string_view> phrases;  // lower case; matched as plain substrings
  ErrorCode code;
};

// Ordered: the first rule that matches decides, so a more telling phrase comes before a
// vaguer one (a permission problem on a remote also mentions the host, a lock file often
// sits next to "rebase in progress", a checkout conflict also says "your local changes").
// A message that matches nothing but mentions git at all is still a git failure.
const std::vector<MessageRule>& message_rules() {
  static const std::vector<MessageRule> rules = {
      {Needs::Any, {"permission denied"}, ErrorCode::PermissionDenied},
      {Needs::Any, {"not a git repository", "not a valid git repo"}, ErrorCode::RepoNotFound},
      {Needs::Any, {"no upstream", "no tracking information"}, ErrorCode::NoUpstream},
      {Needs::Any,
       {"detached head", "head detached", "you are in 'detached head' state"},
       ErrorCode::DetachedHead},
      {Needs::Any, {"index.lock", "lock file"}, ErrorCode::LockContention},
      {Needs::Any,
       {"rebase in progress", "cherry-pick is already in progress", "you are currently rebasing",
        "you are currently bisecting", "you are currently cherry-picking",
        "you are currently reverting", "already merging"},
       ErrorCode::InProgressOp},
      {Needs::Any,
       {"merge conflict", "unmerged files", "fix conflicts", "automatic merge failed"},
       ErrorCode::MergeConflict},
      {Needs::Any,
       {"overwritten by checkout", "overwritten by merge", "would be overwritten",
        "please commit your changes or stash them"},
       ErrorCode::CheckoutConflict},
      {Needs::Any,
       {"uncommitted changes", "working tree is not clean", "dirty working", "your local changes"},
       ErrorCode::DirtyWorkingTree},
      {Needs::Any, {"unknown revision", "bad revision"}, ErrorCode::BranchNotFound},
      {Needs::All, {"pathspec", "did not match"}, ErrorCode::BranchNotFound},
      {Needs::All, {"refname", "not found"}, ErrorCode::BranchNotFound},
      {Needs::Any,
       {"could not resolve host", "unable to access", "connection refused",
        "network is unreachable", "timed out", "timeout"},
       ErrorCode::NetworkError},
      {Needs::Any,
       {"authentication failed", "invalid credentials", "bad credentials"},
       ErrorCode::AuthError},
      {Needs::Any, {"git"}, ErrorCode::GitFailure},
  };
  return rules;
}

bool matches(const MessageRule& rule, std::string_view lowered) {
  const auto found = [&](std::string_view phrase) { return text::contains(lowered, phrase); };
  return rule.needs == Needs::All ? std::all_of(rule.phrases.begin(), rule.phrases.end(), found)
                                  : std::any_of(rule.phrases.begin(), rule.phrases.end(), found);
}

ErrorCode code_for_message(std::string_view message) {
  const std::string lowered = text::lower_for_match(message);
  for (const auto& rule : message_rules()) {
    if (matches(rule, lowered)) return rule.code;
  }
  return ErrorCode::Internal;
}

ErrorCode code_for_git_error(GitErrorKind kind) {
  switch (kind) {
    case GitErrorKind::NotARepository: return ErrorCode::RepoNotFound;
    case GitErrorKind::BranchNotFound: return ErrorCode::BranchNotFound;
    case GitErrorKind::CheckoutConflict: return ErrorCode::CheckoutConflict;
    case GitErrorKind::MergeConflict: return ErrorCode::MergeConflict;
    case GitErrorKind::NoUpstream: return ErrorCode::NoUpstream;
    case GitErrorKind::DetachedHead: return ErrorCode::DetachedHead;
    case GitErrorKind::DirtyWorkTree: return ErrorCode::DirtyWorkingTree;
    case GitErrorKind::Network: return ErrorCode::NetworkError;
    case GitErrorKind::Authentication: return ErrorCode::AuthError;
    case GitErrorKind::LockContention: return ErrorCode::LockContention;
    case GitErrorKind::StaleLock: return ErrorCode::StaleIndexLock;
    case GitErrorKind::IdentityNotSet: return ErrorCode::IdentityNotSet;
    case GitErrorKind::Other: return ErrorCode::Internal;
  }
  return ErrorCode::Internal;
}

// The structured data the UI needs to act on the error; absent for the variants whose
// message already says everything.
std::optional<json> details_for_git_error(const GitError& error) {
  switch (error.kind()) {
    case GitErrorKind::NotARepository: return json{{"path", error.text()}};
    case GitErrorKind::BranchNotFound:
    case GitErrorKind::NoUpstream: return json{{"branch", error.text()}};
    case GitErrorKind::CheckoutConflict:
    case GitErrorKind::MergeConflict:
      return json{{"conflicts", error.paths()}};  // an empty list stays []
    case GitErrorKind::StaleLock:
      return json{{"ageSeconds", error.age_seconds()}, {"repo", error.text()}};
    case GitErrorKind::DetachedHead:
    case GitErrorKind::DirtyWorkTree:
    case GitErrorKind::Network:
    case GitErrorKind::Authentication:
    case GitErrorKind::LockContention:
    case GitErrorKind::IdentityNotSet:
    case GitErrorKind::Other: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

const char* to_string(ErrorCode code) {
  switch (code) {
    case ErrorCode::RepoNotFound: return "REPO_NOT_FOUND";
    case ErrorCode::BranchNotFound: return "BRANCH_NOT_FOUND";
    case ErrorCode::CheckoutConflict: return "CHECKOUT_CONFLICT";
    case ErrorCode::MergeConflict: return "MERGE_CONFLICT";
    case ErrorCode::NoUpstream: return "NO_UPSTREAM";
    case ErrorCode::DetachedHead: return "DETACHED_HEAD";
    case ErrorCode::DirtyWorkingTree: return "DIRTY_WORKING_TREE";
    case ErrorCode::NetworkError: return "NETWORK_ERROR";
    case ErrorCode::AuthError: return "AUTH_ERROR";
    case ErrorCode::LockContention: return "LOCK_CONTENTION";
    case ErrorCode::StaleIndexLock: return "STALE_INDEX_LOCK";
    case ErrorCode::InProgressOp: return "IN_PROGRESS_OP";
    case ErrorCode::GitNotFound: return "GIT_NOT_FOUND";
    case ErrorCode::PermissionDenied: return "PERMISSION_DENIED";
    case ErrorCode::GitFailure: return "GIT_FAILURE";
    case ErrorCode::Serialization: return "SERIALIZATION";
    case ErrorCode::Internal: return "INTERNAL";
    case ErrorCode::IdentityNotSet: return "IDENTITY_NOT_SET";
  }
  return "INTERNAL";
}

CommandError CommandError::from_message(std::string message) {
  const ErrorCode code = code_for_message(message);
  return CommandError(code, std::move(message));
}

CommandError CommandError::from_git_error(const GitError& error) {
  CommandError e(code_for_git_error(error.kind()), error.message());
  if (auto details = details_for_git_error(error)) {
    e.details_ = std::make_shared<const json>(std::move(*details));
  }
  return e;
}

CommandError CommandError::structured(ErrorCode code, std::string message,
                                      std::optional<std::string> operation) {
  CommandError e(code, std::move(message));
  e.operation_ = std::move(operation);
  return e;
}

CommandError CommandError::structured(ErrorCode code, std::string message,
                                      std::optional<std::string> operation, json details) {
  CommandError e = structured(code, std::move(message), std::move(operation));
  e.details_ = std::make_shared<const json>(std::move(details));
  return e;
}

CommandError CommandError::git_failure(std::string message, std::string operation) {
  return structured(ErrorCode::GitFailure, std::move(message), std::move(operation));
}

CommandError CommandError::in_progress(const std::string& operation) {
  CommandError e(ErrorCode::InProgressOp,
                 operation + " in progress \xE2\x80\x94 resolve or abort it first");
  e.details_ = std::make_shared<const json>(json{{"operation", operation}});
  return e;
}

CommandError CommandError::serialization(const std::string& error_text) {
  return CommandError(ErrorCode::Serialization, "Serialization error: " + error_text);
}

CommandError CommandError::repo_not_found(const std::string& path) {
  CommandError e(ErrorCode::RepoNotFound, "Not a git repository: " + path);
  e.details_ = std::make_shared<const json>(json{{"path", path}});
  return e;
}

CommandError CommandError::repo_missing(const std::string& path) {
  CommandError e(ErrorCode::RepoNotFound,
                 "Not a git repository: " + path + " (No such file or directory)");
  e.details_ = std::make_shared<const json>(json{{"path", path}});
  return e;
}

CommandError CommandError::permission_denied(const std::string& path) {
  CommandError e(ErrorCode::PermissionDenied, "Permission denied: " + path);
  e.details_ = std::make_shared<const json>(json{{"path", path}});
  return e;
}

json CommandError::to_json() const {
  // A plain json object keeps its keys sorted: code, details, message, operation.
  json out = json::object();
  out["code"] = to_string(code_);
  out["message"] = message_;
  if (operation_) out["operation"] = *operation_;
  if (details_) out["details"] = *details_;
  return out;
}

// Messages carry git's output, which is not always UTF-8; a strict dump would throw.
std::string CommandError::to_json_string() const {
  return to_json().dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvane
