// get_commit_log: a page of the history, or the whole history, for the log view.
//
// The answer's form is ours on both ends and grows with the rows only:
//   {"commits": [...], "cursor": "...", "graph": [...], "hasMore": bool}
// - commits: one array per row, [hash, shortHash, message, author, date, parents, refs,
//   isStash], where refs is left out when empty (unless the row is a stash) and isStash is 1
//   or left out; a parent is either its full hash or a number n, the row n rows below in the
//   same answer (most parents are close below their child);
// - graph: one compact row per commit (app/graph_layout.hpp): no lines passing through, the
//   page derives them from the lanes still open;
// - cursor: only while the whole history has chunks left.
//
// The whole history (`all`) is walked by one git run. The first call lays it out, writes it
// as chunks (CommitLogRequest::chunk_rows, 5000 rows), answers the first chunk and keeps the
// others under a cursor; the page asks for the next chunk with {repoPath, cursor} until an
// answer carries no cursor (the page side is ui/src/lib/graph/load.ts). A cursor lives kCursorLife after its last read and at most kOpenCursors live at
// once (the oldest goes), so a page that stops reading holds nothing for long. Asking with a
// cursor that is gone is a failure: the page loads the history again.
//
// Pages (`count`, `skip`): skip counts log rows only; stash rows come with the first page
// and the whole history (see core/history/history.hpp).

#include "app/commands/history/log.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/git_exec.hpp"
#include "app/graph_layout.hpp"
#include "app/json_text.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/history/history.hpp"
#include "core/settings/config.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

constexpr std::chrono::seconds kCursorLife{60};
constexpr std::size_t kOpenCursors = 4;

void append_strings(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, items[i]);
  }
  out.push_back(']');
}

// The rows [begin, end) of a laid-out page as one answer's text.
class AnswerWriter {
 public:
  AnswerWriter(const std::vector<history::PageRow>& rows,
               const std::vector<CompactGraphRow>& graph)
      : rows_(rows), graph_(graph) {
    row_of_.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) row_of_.emplace(rows[i].commit.hash, i);
  }

  std::string write(std::size_t begin, std::size_t end, bool has_more,
                    const std::string* cursor) const {
    std::string out;
    out.reserve((end - begin) * 160 + 64);
    out += "{\"commits\":[";
    for (std::size_t i = begin; i < end; ++i) {
      if (i != begin) out.push_back(',');
      append_commit(out, i, end);
    }
    out += "],";
    if (cursor) {
      out += "\"cursor\":";
      append_json_string(out, *cursor);
      out.push_back(',');
    }
    out += "\"graph\":[";
    for (std::size_t i = begin; i < end; ++i) {
      if (i != begin) out.push_back(',');
      append_compact_row(out, graph_[i]);
    }
    out += "],\"hasMore\":";
    out += has_more ? "true" : "false";
    out.push_back('}');
    return out;
  }

 private:
  void append_commit(std::string& out, std::size_t i, std::size_t end) const {
    const history::PageRow& row = rows_[i];
    const CommitInfo& c = row.commit;
    out.push_back('[');
    append_json_string(out, c.hash);
    out.push_back(',');
    append_json_string(out, c.short_hash);
    out.push_back(',');
    append_json_string(out, row.stash_message ? *row.stash_message : c.subject);
    out.push_back(',');
    append_json_string(out, c.author_name);
    out.push_back(',');
    out += std::to_string(c.author_time * 1000);
    out += ",[";
    for (std::size_t p = 0; p < c.parents.size(); ++p) {
      if (p) out.push_back(',');
      const auto below = row_of_.find(c.parents[p]);
      if (below != row_of_.end() && below->second > i && below->second < end) {
        out += std::to_string(below->second - i);
      } else {
        append_json_string(out, c.parents[p]);
      }
    }
    out.push_back(']');
    if (!c.refs.empty() || row.is_stash()) {
      out.push_back(',');
      append_strings(out, c.refs);
    }
    if (row.is_stash()) out += ",1";
    out.push_back(']');
  }

  const std::vector<history::PageRow>& rows_;
  const std::vector<CompactGraphRow>& graph_;
  std::unordered_map<std::string_view, std::size_t> row_of_;
};

std::vector<CompactGraphRow> lay_out(const std::vector<history::PageRow>& rows) {
  CompactGraphLayout layout;
  std::vector<CompactGraphRow> graph;
  graph.reserve(rows.size());
  for (const history::PageRow& row : rows) {
    std::span<const std::string> parents(row.commit.parents);
    // A stash row hangs from its base commit only.
    if (row.is_stash() && parents.size() >= 2) parents = parents.first(1);
    graph.push_back(layout.next({row.commit.hash, parents}));
  }
  return graph;
}

// The whole histories being read chunk by chunk, process-wide.
class HistoryCursors {
 public:
  using Clock = std::chrono::steady_clock;

  std::string new_id() {
    std::lock_guard lock(mutex_);
    return "h" + std::to_string(next_id_++);
  }

  // Keeps `chunks` (read in order) under `id`.
  void keep(const std::string& id, const std::string& repo_path, std::deque<std::string> chunks) {
    std::lock_guard lock(mutex_);
    drop_expired(Clock::now());
    while (open_.size() >= kOpenCursors) {
      const auto oldest = std::min_element(open_.begin(), open_.end(), [](const auto& a, const auto& b) {
        return a.second.number < b.second.number;
      });
      open_.erase(oldest);
    }
    const std::uint64_t number = next_number_++;
    open_.emplace(id, Entry{repo_path, std::move(chunks), Clock::now() + kCursorLife, number});
  }

  // The next chunk of `id`, or none when the cursor is gone (or belongs to another
  // repository). `last` tells that it was the cursor's last chunk.
  std::optional<std::string> take(const std::string& id, const std::string& repo_path,
                                  bool& last) {
    std::lock_guard lock(mutex_);
    drop_expired(Clock::now());
    const auto it = open_.find(id);
    if (it == open_.end() || it->second.repo_path != repo_path || it->second.chunks.empty()) {
      return std::nullopt;
    }
    std::string chunk = std::move(it->second.chunks.front());
    it->second.chunks.pop_front();
    last = it->second.chunks.empty();
    if (last) {
      open_.erase(it);
    } else {
      it->second.expires = Clock::now() + kCursorLife;
    }
    return chunk;
  }

 private:
  struct Entry {
    std::string repo_path;
    std::deque<std::string> chunks;
    Clock::time_point expires;
    std::uint64_t number = 0;
  };

  void drop_expired(Clock::time_point now) {
    std::erase_if(open_, [now](const auto& e) { return e.second.expires <= now; });
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> open_;
  std::uint64_t next_id_ = 1;
  std::uint64_t next_number_ = 1;
};

HistoryCursors& history_cursors() {
  static auto* cursors = new HistoryCursors;  // pool threads may outlive the statics at exit
  return *cursors;
}

// glibc keeps what a thread frees in that thread's arena. A whole history leaves some
// hundred MB of small freed blocks (commit records, their texts) in the arena of whichever
// pool thread walked it, and the next load usually runs on another thread: without handing
// the free pages back, every load of the whole history would add to the process's memory.
void release_free_memory() { ::malloc_trim(0); }

Expected<json, CommandError> answer_log(const GitBackend& backend, const std::string& repo_path,
                                        const CommitLogRequest& request) {
  history::PageRequest page_request;
  page_request.count = request.count;
  page_request.skip = request.skip;
  page_request.all = request.all;
  page_request.show_stashes = config::config_bool(repo_path, "showStashesInGraph", true);
  auto page = history::log_page(backend, page_request);
  if (!page) return unexpected(CommandError::from_git_error(page.error()));

  const std::vector<CompactGraphRow> graph = lay_out(page->rows);
  const AnswerWriter writer(page->rows, graph);
  const std::size_t total = page->rows.size();
  const std::size_t chunk = std::max<std::size_t>(request.chunk_rows, 1);
  if (!request.all || total <= chunk) {
    return raw_json(writer.write(0, total, page->has_more, nullptr));
  }
  HistoryCursors& cursors = history_cursors();
  const std::string id = cursors.new_id();
  std::deque<std::string> later;
  for (std::size_t begin = chunk; begin < total; begin += chunk) {
    const std::size_t end = std::min(total, begin + chunk);
    later.push_back(writer.write(begin, end, false, end < total ? &id : nullptr));
  }
  cursors.keep(id, repo_path, std::move(later));
  return raw_json(writer.write(0, chunk, false, &id));
}

}  // namespace

Expected<json, CommandError> get_commit_log(const GitBackend& backend,
                                            const std::string& repo_path,
                                            const CommitLogRequest& request) {
  auto answer = answer_log(backend, repo_path, request);
  if (request.all) release_free_memory();
  return answer;
}

Expected<json, CommandError> next_history_chunk(const std::string& repo_path,
                                                const std::string& cursor) {
  bool last = false;
  auto chunk = history_cursors().take(cursor, repo_path, last);
  if (last) release_free_memory();
  if (!chunk) {
    return unexpected(CommandError::structured(
        ErrorCode::Internal, "The history being loaded is no longer available: load it again."));
  }
  return raw_json(std::move(*chunk));
}

void register_log_commands(Registry& registry, RepoPool& pool) {
  registry.add_async("get_commit_log", [&pool](const Args& args) -> CommandResult {
    KORVANE_ARG(repo_path, std::string, "repoPath");
    auto count = args.optional<std::uint32_t>("count");
    if (!count) return unexpected(count.error());
    auto skip = args.optional<std::uint32_t>("skip");
    if (!skip) return unexpected(skip.error());
    auto all = args.optional<bool>("all");
    if (!all) return unexpected(all.error());
    auto cursor = args.optional<std::string>("cursor");
    if (!cursor) return unexpected(cursor.error());
    if (*cursor) return next_history_chunk(*repo_path, **cursor);

    CommitLogRequest request;
    request.count = count->value_or(request.count);
    request.skip = skip->value_or(request.skip);
    request.all = all->value_or(false);

    auto backend = pool.get(*repo_path);
    if (!backend) return unexpected(backend.error());
    auto answer = off_main_cmd([backend = *backend, path = *repo_path, request]() {
      return get_commit_log(*backend, path, request);
    });
    if (!answer) return unexpected(answer.error());
    return std::move(*answer);
  });
}

void register_log_commands(Registry& registry) { register_log_commands(registry, repo_pool()); }

}  // namespace korvane::app::commands
