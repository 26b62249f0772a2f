#pragma once
// A new local repository: the directory, git's init, starter files (README.md, a .gitignore
// from a named template, an empty .korvanerc), a first commit of them and an `origin`.
// A file that is already there is never replaced: the user's own README or settings must
// survive a create pointed at the wrong folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::repo_create {

// The gitignore built into the program under exactly `name` ("Go", "Java", "Node",
// "Python", "Rust", "macOS"), or none.
std::optional<std::string_view> builtin_gitignore(std::string_view name);

// The template's text from GitHub's gitignore-template service, or why it is not there (no
// token, a name that is no path segment, no answer, a status outside 2xx, no "source"
// text). The name is sent as one path segment, and the token (from the global settings or
// GITHUB_TOKEN) only to the configured API origin. GitHub's failures keep their kind and
// status; an answer without "source" text is a Parse failure.
Expected<std::string, ServiceError> fetch_gitignore_template(std::string_view name);

using TemplateFetch = std::function<Expected<std::string, ServiceError>(std::string_view)>;

// Creates `file` with `content` unless something (a file, a link, anything) is already at
// that name: true when written, false when left alone; the errno when writing failed.
Expected<bool, int> write_new_file(const std::filesystem::path& file, std::string_view content);

// "# {name}\n" with the directory's last component, or "My Project" when it has none.
std::string readme_text(std::string_view dir);

struct InitRequest {
  std::string path;
  bool create_dir = false;
  bool readme = false;
  std::optional<std::string> gitignore_template;
  bool korvanerc = false;
  bool initial_commit = false;
  std::optional<std::string> remote_url;
};

struct InitFailure {
  enum class Kind {
    Service,         // `service` holds the failure with its kind (a file refused for lack of
                     // rights is Permission)
    NotADirectory,   // `message` is "Path does not exist or is not a directory: {path}"
    Git,             // `git` holds git's failure
  };
  Kind kind = Kind::Service;
  std::string message;
  std::optional<GitError> git;
  ServiceError service;
};

// A path that is not absolute (an option-like or empty text included) is refused as a
// clone's destination is (destination::refuse_local_path), before anything is made. So is
// a first commit that git could not make for want of an identity (IdentityNotSet). Then
// runs the steps in order and stops at the first failure without undoing anything. The
// first commit is made when asked for and a starter file was asked for and is there
// (written now or found), unless the repository already has a commit. Answers the
// canonical path of the directory (invalid UTF-8 replaced), or `path` as given when that
// cannot be had.
Expected<std::string, InitFailure> init_repository(const InitRequest& request,
                                                   const TemplateFetch& fetch);

}  // namespace korvane::repo_create
