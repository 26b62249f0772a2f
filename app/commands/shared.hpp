#pragma once
// Questions many commands ask of a repository or of the user's data directory. All of
// them block (git runs, file access): call them from blocking work or a task thread. Also
// the small shapes of an answer that many command files build the same way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"

namespace korvane::app::commands {

// A failure answered INTERNAL with `message` as its text.
CommandError internal(std::string message);

// The value as JSON, or null when there is none. (`Json` is a parameter only so that this
// header needs no more than json_fwd.hpp; callers include the full header.)
template <class T, class Json = nlohmann::json>
Json opt(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The unmerged paths as a JSON list of {"file", "status"}, in git's order; "status" is
// one of "AA", "AU", "DD", "DU", "UA", "UD", "UU". "file" is the path as it is on disk,
// never in git's quoted form, so it can be handed straight back to git. A failing git
// run gives an empty list.
nlohmann::json get_conflict_list(std::string_view repo_path);

// "merge", "cherry-pick", "revert", "rebase" or "bisect" when such an operation is under
// way in the work tree at `repo_path` (a linked worktree has its own), else none. When
// more than one is, the first in that order wins. A failing git run gives none.
std::optional<std::string> detect_in_progress_op(std::string_view repo_path);
// The same answer read from the files in `git_dir` (the work tree's own git directory),
// for callers that already know it; no git run.
std::optional<std::string> in_progress_op_in(const std::filesystem::path& git_dir);

// Forgets what is cached of the repository's remotes (the listings of their heads and of
// their tags): a fetch, a push or a changed remote makes it stale.
void forget_remote_listings(std::string_view repo_path);

// When the repository was last fetched, in milliseconds since the epoch; none when the
// record is missing or unreadable.
std::optional<std::uint64_t> read_fetch_timestamp(std::string_view repo_path);
// Records now as the last fetch. Best effort: a failure is ignored.
void write_fetch_timestamp(std::string_view repo_path);

// ~/.korvane, created (mode 0700) when nothing is there; whatever already exists at that
// path is accepted as it is.
Expected<std::filesystem::path, CommandError> korvane_config_dir();
// The user's home directory, or INTERNAL "Cannot determine home directory".
Expected<std::filesystem::path, CommandError> home_dir();

}  // namespace korvane::app::commands
