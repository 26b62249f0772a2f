#pragma once
// The history view's commits: one page of the commits reachable from any ref (or the whole
// history) in date order, with the repository's stashes as rows of their own. The graph
// beside the rows is laid out by the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::history {

struct PageRequest {
  // Rows of the page. The first page holds every stash row and at least one log row, so it
  // can be longer when there are as many stashes as `count`.
  std::uint32_t count = 300;
  // Log rows passed over before the page (stash rows do not count: they come with the first
  // page and the whole history only, so a later page never repeats them).
  std::uint32_t skip = 0;
  bool all = false;  // the whole history; count and skip are ignored
  bool show_stashes = true;
};

struct PageRow {
  CommitInfo commit;
  // The stash's own message for a stash row (its subject is git's "WIP on ..." text).
  std::optional<std::string> stash_message;
  bool is_stash() const { return stash_message.has_value(); }
};

struct Page {
  // Newest first; every parent below all its children. A stash row lists its base commit
  // first among its parents; it sits above the first log row authored before it, and
  // never below its base.
  std::vector<PageRow> rows;
  bool has_more = false;
};

// One page. The commits that only hold a stash's index or untracked files are left out,
// and so are the stash rows when `show_stashes` is off.
GitResult<Page> log_page(const GitBackend& backend, const PageRequest& request);

// One commit read by git, or none when git cannot read it (or the revision is refused).
std::optional<CommitInfo> read_commit(const GitBackend& backend, const std::string& rev);

// The repository's stashes, newest first; none when there is no stash (checked without a
// git run) or the list cannot be read.
std::vector<StashEntry> stashes(const GitBackend& backend);

}  // namespace korvane::history
