#pragma once
// The submodules of a repository: listing them with their state and the URL and branch
// that .gitmodules records, adding, updating, syncing, re-pointing and removing one.
//
// Git keys a submodule's configuration section and its git directory (modules/<name>)
// by the submodule's *name*, which starts out equal to its path but stays put when the
// submodule is moved: lookups go from path to name through .gitmodules. Every path and
// URL reaches git after "--", so a text that starts with "-" is never read as an option.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::submodules {

struct Submodule {
  std::string path;
  std::string hash;
  // What git printed after the path (a describe name in parentheses), or "".
  std::string description;
  // "clean", "modified", "not initialized" or "merge conflict".
  std::string status;
  std::optional<std::string> branch;
  std::optional<std::string> url;
};

// One submodule section of .gitmodules.
struct Declared {
  std::string name;
  std::string path;
  std::string url;
  std::string branch;
};

// The sections of a `git config -z --list` listing of .gitmodules, in the order of their
// first key. A key given twice keeps its last value, as `git config <key>` answers.
std::vector<Declared> parse_declared(std::string_view listing);

struct StatusLine {
  char state = ' ';  // "+", "-", "U", or " " for anything else
  std::string hash;
  std::string path;
  std::string description;
};

// One line of `git submodule status`: state character, hash, then the path up to an
// optional trailing " (describe)". A path may hold spaces and even end in a parenthesis;
// a text that is one of `known_paths` as a whole is taken as the path. None for a blank
// line or one without a path.
std::optional<StatusLine> parse_status_line(std::string_view line,
                                            const std::vector<std::string>& known_paths);

// Never fails: no .gitmodules (or an empty one) answers an empty list without running git,
// and a failed status run does too; a failed .gitmodules read leaves url and branch absent.
std::vector<Submodule> list(const GitBackend& backend);

GitResult<void> add(const GitBackend& backend, const std::string& url, const std::string& path,
                    const std::optional<std::string>& branch);
GitResult<void> update(const GitBackend& backend, const std::string& path, bool init, bool remote);
GitResult<void> sync(const GitBackend& backend, const std::string& path);
// An empty branch goes back to the remote's default branch. A path that names no submodule
// (declared in .gitmodules or recorded in the index) is refused, "Not a submodule: {path}",
// and .gitmodules stays as it was.
GitResult<void> set_branch(const GitBackend& backend, const std::string& path,
                           const std::string& branch);

// Deinitialises and removes the submodule at `path` (relative to the work tree, no ".."
// step), then its git directory below the repository's modules directory, the emptied
// directories above it, and its configuration sections. Unstaged edits of .gitmodules do
// not stand in the way: the removal is staged, and the other unstaged edits stay unstaged.
// Only the removal from the index can fail the call; the clean-up after it is best effort.
GitResult<void> remove(const GitBackend& backend, const std::string& path);

}  // namespace korvane::submodules
