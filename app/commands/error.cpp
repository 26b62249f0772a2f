/*
 * Turns failures reported by git, by services or as plain text into a CommandError: a code, a
 * message and, for some, an operation name and JSON details. Where the caller does not name the
 * code, it comes from a table over the failure's kind or, when there is only text, from
 * classify_message, whose result goes through the same git table. Details sit behind a shared
 * pointer to const data, so changing them means building a new object and swapping the pointer.
 * The JSON writers at the end send just the members that were set.
 */
#include "app/commands/error.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/service_error.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"

namespace korvane {

namespace {

using nlohmann::json;

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The return after the switch covers a value outside the enumeration.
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
    case GitErrorKind::InProgress: return ErrorCode::InProgressOp;
    case GitErrorKind::PermissionDenied: return ErrorCode::PermissionDenied;
    case GitErrorKind::Failed: return ErrorCode::GitFailure;
    case GitErrorKind::Other: return ErrorCode::Internal;
  }
  return ErrorCode::Internal;
}

// The structured data the UI needs to act on the error; absent for the variants whose
// message already says everything.
std::optional<json> details_for_git_error(const GitError& error) {
  // For a described error text() is not used as a path or branch name, so this check has to come
  // before the switch, which does use it that way.
  if (error.described()) {
    // git's own verdict names no folder, but the page still tells it from other failures.
    if (error.kind() == GitErrorKind::NotARepository) return json{{"reason", "notARepository"}};
    return std::nullopt;
  }
  // The meaning of text() depends on the kind: a folder for NotARepository, a branch for
  // BranchNotFound and NoUpstream, the repository for StaleLock. The key it is stored under has to
  // follow the kind.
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
    case GitErrorKind::InProgress:
    case GitErrorKind::PermissionDenied:
    case GitErrorKind::Failed:
    case GitErrorKind::Other: return std::nullopt;
  }
  return std::nullopt;
}

ErrorCode code_for_service_error(ServiceErrorKind kind) {
  switch (kind) {
    case ServiceErrorKind::Network: return ErrorCode::NetworkError;
    case ServiceErrorKind::Auth: return ErrorCode::AuthError;
    case ServiceErrorKind::Permission: return ErrorCode::PermissionDenied;
    // These three share INTERNAL, so the code alone cannot tell them apart; an HTTP status, if
    // there is one, reaches the page through the details set in from_service_error.
    case ServiceErrorKind::Http:
    case ServiceErrorKind::Parse:
    case ServiceErrorKind::Other: return ErrorCode::Internal;
    // from_service_error does not call this function for Git failures; if one came here it would
    // leave the switch and become INTERNAL.
    case ServiceErrorKind::Git: break;  // classified by git's own rules
  }
  return ErrorCode::Internal;
}

}  // namespace

// Returns string literals, so the pointer stays valid for the whole run and the caller must not
// free it. A new code needs its case here, or it goes out as "INTERNAL".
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
  // Classify before the move on the next line: afterwards the text belongs to the new error and
  // there would be nothing left to read.
  const ErrorCode code = code_for_git_error(classify_message(message));
  return CommandError(code, std::move(message));
}

CommandError CommandError::from_git_error(const GitError& error) {
  CommandError e(code_for_git_error(error.kind()), error.message());
  // When the kind has no structured data, details_ stays null and to_json leaves the member out.
  if (auto details = details_for_git_error(error)) {
    e.details_ = std::make_shared<const json>(std::move(*details));
  }
  return e;
}

// The code is chosen in three ways: a kind other than Git uses the service table, a Git failure
// with a git_kind uses the same table as from_git_error, and one without goes by its text. Either
// way the path, branch or conflict details of from_git_error are not rebuilt here.
CommandError CommandError::from_service_error(ServiceError error) {
  // A Git failure's text, our own context in front of git's words, is read only when no
  // GitError classified it.
  const ErrorCode code = error.kind != ServiceErrorKind::Git ? code_for_service_error(error.kind)
                         : error.git_kind ? code_for_git_error(*error.git_kind)
                                          : code_for_git_error(classify_message(error.message));
  // The message may be moved only now, since the classification above may still read it.
  CommandError e(code, std::move(error.message));
  // Zero stands for no status, and a reset time is kept only beside a status. Status 403 with
  // reset 1700000000 gives {"httpStatus":403,"rateLimitReset":1700000000}; status 0 gives no
  // details at all, even with a reset time.
  if (error.http_status != 0) {
    json details{{"httpStatus", error.http_status}};
    // The page says when a rate limit lifts, in the user's own clock.
    if (error.rate_limit_reset != 0) details["rateLimitReset"] = error.rate_limit_reset;
    e.details_ = std::make_shared<const json>(std::move(details));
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
  // A JSON null passed as details still counts as set and would be written out as null; the
  // overload above is the one for errors without data.
  CommandError e = structured(code, std::move(message), std::move(operation));
  e.details_ = std::make_shared<const json>(std::move(details));
  return e;
}

CommandError CommandError::git_failure(std::string message, std::string operation) {
  return structured(ErrorCode::GitFailure, std::move(message), std::move(operation));
}

// The name goes into the message and the details, while operation() stays empty. The escaped bytes
// are a dash in UTF-8, so "merge" reads "merge in progress — resolve or abort it first".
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

// The page tells a folder that is gone ("Repository not found") from one that holds no
// repository by this reason, not by the message's words.
CommandError CommandError::repo_missing(const std::string& path) {
  CommandError e(ErrorCode::RepoNotFound,
                 "Not a git repository: " + path + " (No such file or directory)");
  e.details_ = std::make_shared<const json>(json{{"path", path}, {"reason", "missing"}});
  return e;
}

CommandError CommandError::permission_denied(const std::string& path) {
  CommandError e(ErrorCode::PermissionDenied, "Permission denied: " + path);
  e.details_ = std::make_shared<const json>(json{{"path", path}});
  return e;
}

// Works on a copy, because other copies of this error may share the old details. A reason already
// present is replaced: on a repo_missing error, "missing" would be lost. Existing details must be
// a JSON object, since the library throws when a string key is set on an array or a plain value.
// Being rvalue-qualified, it needs a temporary or a std::move, and the source is moved from.
CommandError CommandError::with_reason(std::string_view reason) && {
  json details = details_ ? *details_ : json::object();
  details["reason"] = reason;
  details_ = std::make_shared<const json>(std::move(details));
  return std::move(*this);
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
  // The -1 keeps the output on one line, and the false leaves non-ASCII text as UTF-8 instead of
  // escaping it; invalid bytes become U+FFFD.
  return to_json().dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvane
