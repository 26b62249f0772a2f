#pragma once
// The history view's data: get_commit_log answers one page of the commits reachable from
// any ref (or the whole history), optionally with the repository's stashes as rows of
// their own, and the graph rows that draw the commit graph beside them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

struct CommitLogRequest {
  std::uint32_t count = 300;
  // Log rows passed over before the page (stash rows do not count). Stash rows come with the
  // first page (and the whole history) only, so a later page never repeats them.
  std::uint32_t skip = 0;
  bool all = false;  // the whole history; count and skip are ignored
  // Rows per answer of the whole history after the first, which holds first_chunk_rows (at
  // most chunk_rows) so that it is answered as soon as git's first rows are laid out.
  std::size_t chunk_rows = 5000;
  std::size_t first_chunk_rows = 300;
};

// {commits, graph, hasMore} and, for a whole history longer than one chunk, the cursor of
// the chunks after the first (the form is described at the top of log.cpp). Blocks (git
// runs): call it from blocking work. `repo_path` is the path text the page sent (it finds
// the repository's settings, and names the listing kept for the next page). The backend is
// shared with the walk that goes on reading after the answer.
Expected<nlohmann::json, CommandError> get_commit_log(const std::shared_ptr<GitBackend>& backend,
                                                      const std::string& repo_path,
                                                      const CommitLogRequest& request);

// The next chunk of a whole history being read, or a failure when the cursor is gone.
Expected<nlohmann::json, CommandError> next_history_chunk(const std::string& repo_path,
                                                          const std::string& cursor);

// Registers get_commit_log on the process-wide repository pool.
void register_log_commands(Registry& registry);
// The same on `pool` (which must outlive `registry`), for tests.
void register_log_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
