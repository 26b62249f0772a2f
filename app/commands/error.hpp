#pragma once
// The error every failing command answers with. The user interface shows `message()` and
// picks its hint and follow-up actions by `code()`, so the codes and their names are a
// contract with the UI; the JSON form is what the registry sends back to the page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace korvane {

class GitError;
struct ServiceError;

// Closed set; the position is the code's number and the UI knows every name.
enum class ErrorCode {
  RepoNotFound,
  BranchNotFound,
  CheckoutConflict,
  MergeConflict,
  NoUpstream,
  DetachedHead,
  DirtyWorkingTree,
  NetworkError,
  AuthError,
  LockContention,
  StaleIndexLock,
  InProgressOp,
  GitNotFound,
  PermissionDenied,
  GitFailure,
  Serialization,
  Internal,
  IdentityNotSet,
};

// The wire name, e.g. "REPO_NOT_FOUND".
const char* to_string(ErrorCode code);

class CommandError {
 public:
  // Classifies a failure that only exists as text (the core's operations and the process
  // runner report that way). The text is kept unchanged; only the code is derived from it.
  static CommandError from_message(std::string message);
  // The backend's own classification wins: the text of a GitError is never re-read, so a
  // generic error stays INTERNAL whatever it says.
  static CommandError from_git_error(const GitError& error);
  // A failure of GitHub, the AI service, configuration or release work, by its kind; an HTTP
  // status is kept as details {"httpStatus": n} so the page can tell a missing resource from
  // a rate limit. A Git failure takes the kind its GitError had; only one known by its text
  // alone goes through the message rules.
  static CommandError from_service_error(ServiceError error);

  static CommandError structured(ErrorCode code, std::string message,
                                 std::optional<std::string> operation = std::nullopt);
  static CommandError structured(ErrorCode code, std::string message,
                                 std::optional<std::string> operation, nlohmann::json details);
  // A failing step of a multi-step operation (`operation` names the whole operation).
  static CommandError git_failure(std::string message, std::string operation);
  // A merge, rebase, cherry-pick… is under way and blocks the command.
  static CommandError in_progress(const std::string& operation);
  // A record could not be written as JSON; `error_text` is the writer's own text.
  static CommandError serialization(const std::string& error_text);
  static CommandError repo_not_found(const std::string& path);
  // The same for a path that does not exist at all; the message says so in the system's words,
  // the details with `reason: "missing"`.
  static CommandError repo_missing(const std::string& path);
  static CommandError permission_denied(const std::string& path);

  // The same error with `reason` added to its details (kept beside what they hold), for a
  // failure whose cause the page acts on by the reason, never by the message's words.
  CommandError with_reason(std::string_view reason) &&;

  ErrorCode code() const noexcept { return code_; }
  // Also the display text: nothing is added to it.
  const std::string& message() const noexcept { return message_; }
  const std::optional<std::string>& operation() const noexcept { return operation_; }
  // Absent (nullptr) unless the error carries structured data for the UI.
  const nlohmann::json* details() const noexcept { return details_.get(); }

  // {code, message[, operation][, details]}; absent members are left out, never null.
  nlohmann::json to_json() const;
  std::string to_json_string() const;

 private:
  CommandError(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}

  ErrorCode code_ = ErrorCode::Internal;
  std::string message_;
  std::optional<std::string> operation_;
  // Shared and immutable, so copying an error stays cheap and the header needs no JSON.
  std::shared_ptr<const nlohmann::json> details_;
};

}  // namespace korvane
