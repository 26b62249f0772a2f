#pragma once
// Git LFS in a repository: which patterns its top-level .gitattributes routes through the
// LFS filter, whether a path falls under one of them, whether the `git lfs` extension is
// installed, and the local state of LFS content; and the `git lfs` runs that set it up and
// change what it tracks. The readers report no error: every failure folds into an empty,
// false or zero answer. Everything except is_lfs_tracked blocks (file reads, git runs).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane {
class GitBackend;
}

namespace korvane::lfs {

struct LfsPattern {
  // The pattern as written in .gitattributes (first token of its line, quotes kept).
  std::string glob;
  friend bool operator==(const LfsPattern&, const LfsPattern&) = default;
};

struct LfsStatus {
  std::vector<LfsPattern> patterns;  // file order, duplicates kept
  bool has_lfs = false;              // patterns is not empty
  friend bool operator==(const LfsStatus&, const LfsStatus&) = default;
};

struct LfsInfo {
  std::vector<std::string> tracked_patterns;
  std::vector<std::string> missing_files;  // tracked files that are still pointer files
  std::uint64_t local_cache_bytes = 0;     // everything under <common git dir>/lfs/objects
  std::uint64_t total_tracked_files = 0;
  std::uint64_t downloaded_files = 0;
  bool smudge_filter_enabled = false;
  friend bool operator==(const LfsInfo&, const LfsInfo&) = default;
};

// The filter=lfs lines of `<repo>/.gitattributes`. Cached per path text (no
// canonicalisation) while the file's modification time stays the same, so a status
// refresh costs one stat.
LfsStatus detect_lfs(std::string_view repo);

// Whether git would give `path` (relative to the repository root) one of `patterns` as a
// top-level .gitattributes pattern. A status row "old → new" is judged by its new path.
bool is_lfs_tracked(std::string_view path, const std::vector<LfsPattern>& patterns);

// The version of the installed `git lfs` (e.g. "3.3.0"), or none. The probe starts a
// process, so its answer (found or not) is reused for just under five minutes; concurrent
// callers wait for one probe.
std::optional<std::string> is_lfs_installed();

// The local LFS state; two git runs and a walk of the object store on every call.
LfsInfo get_lfs_info(std::string_view repo);

// ---- Set-up and tracking: one `git lfs` run (or a few) in the backend's repository. A
// failure's text is a fixed context followed by the git error's message; its kind is Git
// (git's words then decide the code), or Other for a run refused before it started and a
// pattern refused outright.

// `git lfs install`; "Failed to initialize LFS: {}".
Expected<void, ServiceError> install_lfs(const GitBackend& repo);
// Turns the repository's own smudge filter on or off (`git lfs install --local --force`,
// with `--skip-smudge` to turn it off); "Failed to enable LFS filter: {}" or "Failed to
// disable LFS filter: {}".
Expected<void, ServiceError> set_smudge_filter(const GitBackend& repo, bool enabled);
// `git lfs prune`, answering its trimmed output; "LFS prune failed: {}".
Expected<std::string, ServiceError> prune_lfs(const GitBackend& repo);
// `git lfs track` (or `untrack`) of each pattern in order, stopping at the first failure
// ("Failed to track '{pattern}': {}", "Failed to untrack '{pattern}': {}"), then stages
// .gitattributes ("Failed to stage .gitattributes: {}"). A pattern holding a line break
// is refused before any run.
Expected<void, ServiceError> change_tracking(const GitBackend& repo,
                                             const std::vector<std::string>& patterns, bool track);

// Tracked files whose content has not been downloaded (the missing_files of get_lfs_info).
std::vector<std::string> detect_stale_pointers(std::string_view repo);

// Bytes below `dir`, symbolic links counted by their own size and never followed; 0 when
// `dir` is not a readable directory.
std::uint64_t dir_size(const std::filesystem::path& dir);

// One progress line of an LFS transfer ("Downloading LFS objects: 50% (1/2), 1.2 MB").
struct LfsProgress {
  std::string phase;  // "downloading", "uploading", "filtering" or "checkout"
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint32_t percent = 0;  // as the line states it
  friend bool operator==(const LfsProgress&, const LfsProgress&) = default;
};

// Why a transfer failed, read from its standard error for the page to explain.
enum class LfsErrorKind { Auth, QuotaExceeded, Network, NotInstalled, Unknown };

// "auth", "quotaExceeded", "network", "notInstalled", "unknown".
const char* to_string(LfsErrorKind kind);

// The progress a line states, or none for any other line (trimmed here).
std::optional<LfsProgress> parse_lfs_progress(std::string_view line);

// The failure class of a transfer's standard error; the first matching group wins, so a
// text naming both a 403 and a timeout is an authentication failure.
LfsErrorKind classify_lfs_error(std::string_view error_text);

// Parts exposed for tests.
namespace detail {
// The version in `git lfs version` output ("git-lfs/3.3.0 (...)" -> "3.3.0"), or none.
std::optional<std::string> parse_version(std::string_view output);
// The patterns of a .gitattributes text.
std::vector<LfsPattern> parse_attributes(std::string_view text);
// Counts and missing files from `git lfs ls-files` output.
void read_ls_files(std::string_view output, LfsInfo& info);
bool smudge_enabled(std::string_view value);
// Replaces the process that the version probe starts (empty: the real one) and drops the
// cached answer.
void set_version_probe(std::function<std::optional<std::string>()> probe);
}  // namespace detail

}  // namespace korvane::lfs
