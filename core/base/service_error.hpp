#pragma once
// A failure of work that is not git's: a call to GitHub or the AI service, the configuration
// files, release work. The kind is decided where the failure happens (the HTTP client knows
// there was no answer, the GitHub client knows the status), never re-read from the text
// later, so a path or a JSON complaint that happens to contain "git" cannot change it.

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

enum class GitErrorKind;  // core/git/git_backend.hpp

enum class ServiceErrorKind {
  Network,     // no answer at all: name resolution, connection, TLS, a timeout
  Auth,        // no credential configured, or the service refused it (HTTP 401)
  Http,        // the service answered with another error status; `http_status` says which
  Permission,  // a local file could not be read or written for lack of rights
  Parse,       // an answer or a file that is not the JSON (or format) it should be
  Git,         // a git run inside the work failed; the message is git's own
  Other,       // anything else: a refused argument, a missing value, an I/O error
};

struct ServiceError {
  ServiceErrorKind kind = ServiceErrorKind::Other;
  long http_status = 0;  // the status GitHub or the AI service answered with; 0: none
  std::string message;   // shown as it is
  // For a refusal by a rate limit: when it lifts, in seconds since the epoch; 0: not one.
  std::int64_t rate_limit_reset = 0;
  // For a Git failure made from a GitError: the kind git's run was given, so the text (a
  // context put in front of it included) is never read again. Absent for a text-only one.
  std::optional<GitErrorKind> git_kind;

  ServiceError() = default;
  // A failure with no more telling kind. Explicit, so a text never becomes an error by
  // accident where a typed one is expected.
  explicit ServiceError(std::string text) : message(std::move(text)) {}
  ServiceError(ServiceErrorKind k, std::string text, long status = 0)
      : kind(k), http_status(status), message(std::move(text)) {}

  static ServiceError network(std::string text) {
    return {ServiceErrorKind::Network, std::move(text)};
  }
  static ServiceError auth(std::string text, long status = 0) {
    return {ServiceErrorKind::Auth, std::move(text), status};
  }
  // 401 is a refused credential; any other status keeps its number for the page.
  static ServiceError http(long status, std::string text) {
    return {status == 401 ? ServiceErrorKind::Auth : ServiceErrorKind::Http, std::move(text),
            status};
  }
  static ServiceError parse(std::string text) { return {ServiceErrorKind::Parse, std::move(text)}; }
  static ServiceError permission(std::string text) {
    return {ServiceErrorKind::Permission, std::move(text)};
  }
  static ServiceError git(std::string text) { return {ServiceErrorKind::Git, std::move(text)}; }
  // A GitError's failure (`kind`, and its message within `text`) inside other work.
  static ServiceError git(GitErrorKind kind, std::string text) {
    ServiceError e{ServiceErrorKind::Git, std::move(text)};
    e.git_kind = kind;
    return e;
  }
  // A file operation that failed with `err` (an errno value): a refusal for lack of rights
  // (or a read-only file system) is Permission, anything else (no space, no such file) Other.
  static ServiceError file(int err, std::string text) {
    const bool refused = err == EACCES || err == EPERM || err == EROFS;
    return {refused ? ServiceErrorKind::Permission : ServiceErrorKind::Other, std::move(text)};
  }

  // The same failure with `context` before its text ("Failed to list issues: HTTP 404").
  ServiceError in_context(std::string_view context) && {
    message = std::string(context) + ": " + message;
    return std::move(*this);
  }
  ServiceError in_context(std::string_view context) const& {
    return ServiceError(*this).in_context(context);
  }
  // The same failure with `prefix` glued to its text as it is ("REST GET failed: …").
  ServiceError prefixed(std::string_view prefix) && {
    message = std::string(prefix) + message;
    return std::move(*this);
  }
  ServiceError prefixed(std::string_view prefix) const& {
    return ServiceError(*this).prefixed(prefix);
  }

  bool operator==(const ServiceError&) const = default;
};

}  // namespace korvane
