#pragma once
// The history view's commits: one page of the commits reachable from any ref (or the whole
// history) in date order, with the repository's stashes as rows of their own. The graph
// beside the rows is laid out by the caller.

#include <cstdint>
#include <memory>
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

class KeptWalks;
// The same page (not the whole history), read from a listing kept where the previous page of
// the same repository ended when there is one (a new listing, kept in `kept` for the next
// page, otherwise). `repo` names the repository among the kept listings.
GitResult<Page> log_page(const std::shared_ptr<const GitBackend>& backend, const std::string& repo,
                         const PageRequest& request, KeptWalks& kept);

// The stash rows of the first page and of the whole history: every stash whose commit no
// branch, tag or HEAD names (that one is a log row of its own), labelled "refs/stash" for
// the newest and "stash@{n}" for the others, with its message. None when `show` is off.
std::vector<PageRow> stash_rows(const GitBackend& backend, bool show);

// Places stash rows among log rows as the log rows come, newest first: each stash sits above
// the first log row authored before it (a log row of the same time stays above), and never
// below its base commit; stashes placed at one row go newest first. A stash whose commit
// comes as a log row (a branch reaches it) is left out, so a placed stash is held back, and
// the rows after it with it, until its base row has passed; past `hold_limit` held rows
// it is let go as placed.
class StashMerger {
 public:
  explicit StashMerger(std::vector<PageRow> stashes, std::size_t hold_limit = 20000);
  // The next log row; the rows now settled are appended to `out`, in order.
  void add(CommitInfo row, std::vector<PageRow>& out);
  // The end of the log: every row still held or waiting, appended to `out`.
  void finish(std::vector<PageRow>& out);

 private:
  void release(std::vector<PageRow>& out);
  std::vector<PageRow> waiting_;  // not placed yet, newest first
  std::vector<PageRow> held_;     // from the first unconfirmed stash on
  struct Pending {
    std::string hash;
    std::string base;
  };
  std::vector<Pending> pending_;  // stash rows in held_ whose base has not passed
  std::size_t hold_limit_;
};

// One commit read by git, or none when git cannot read it (or the revision is refused).
std::optional<CommitInfo> read_commit(const GitBackend& backend, const std::string& rev);

// The repository's stashes, newest first; none when there is no stash (checked without a
// git run) or the list cannot be read.
std::vector<StashEntry> stashes(const GitBackend& backend);

}  // namespace korvane::history
