#pragma once
// The commit panel: what the next commit would hold (`get_commit_context`), recording it
// (`create_commit`), replacing the HEAD commit (`amend_commit`) and what an amend starts
// from (`get_amend_context`).
//
// Paths reach the page exactly as they are on disk (git's raw -z listings), so the page can
// hand them back to git. A rename or copy is shown as "old → new".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_commit_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_commit_commands(Registry& registry, RepoPool& pool);

// The tracked-change rows ({added, binary, file, removed, status}) of one side, from the
// outputs of `git diff ... --numstat -z` and the matching `git diff ... --name-status -z`,
// in the numstat order.
nlohmann::json parse_numstat_with_status(std::string_view numstat_z,
                                         std::string_view name_status_z);

// True when the file's own extension (`relative` is the path below the work tree) names a
// binary kind, or else when its first 8192 bytes hold a zero byte. Unreadable: false.
bool is_binary_file(std::string_view relative, const std::filesystem::path& full);

// The LFS suggestion threshold in bytes from the `lfsSuggestThreshold` setting (whole
// mebibytes, an optional leading "+"); 5 MiB when absent or not such a number.
std::uint64_t lfs_suggest_threshold(const std::optional<std::string>& setting);

// The name of the first hook git would run around a commit (pre-commit,
// prepare-commit-msg, commit-msg, post-commit) that is present and executable in the
// repository's hooks directory (core.hooksPath honoured); none when there is none. Such a
// commit is made by git, because the in-process commit runs no hooks.
std::optional<std::string> first_commit_hook(std::string_view repo_path);

}  // namespace korvane::app::commands
