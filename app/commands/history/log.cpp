// get_commit_log: a page of the history, or the whole history, for the log view.
//
// The answer's form is ours on both ends and grows with the rows only:
//   {"commits": [...], "cursor": "...", "graph": [...], "hasMore": bool}
// - commits: one array per row, [hash, shortHash, message, author, date, parents, refs,
//   isStash], where refs is left out when empty (unless the row is a stash) and isStash is 1
//   or left out; a parent is either its full hash or a number n, the row n rows below in the
//   same answer (most parents are close below their child);
// - graph: one compact row per commit (app/wire/graph_layout.hpp): no lines passing through, the
//   page derives them from the lanes still open;
// - cursor: only while the whole history has chunks left.
//
// The whole history (`all`) is walked by one git run, read as git writes it: the rows are laid
// out as they arrive and written as chunks (the first of CommitLogRequest::first_chunk_rows,
// so it is answered as soon as git's first rows are in; then chunk_rows each), a few chunks
// ahead of the page, while git goes on. Only the open lanes and the chunks not yet read are
// held, never the whole history. The first call answers the first chunk with a cursor; the
// page asks for the next chunk with {repoPath, cursor} until an answer carries no cursor (the
// page side is ui/src/lib/graph/load.ts). A cursor lives kCursorLife after its last read and
// at most kOpenCursors live at once (the oldest goes), so a page that stops reading holds
// neither git nor memory for long. Asking with a cursor that is gone is a failure: the page
// loads the history again.
//
// Pages (`count`, `skip`): skip counts log rows only; stash rows come with the first page
// and the whole history (see core/history/history.hpp). The listing a page was read from is
// kept where the page ended (core/history/log_walk.hpp), so the next page goes on from there
// instead of walking the history again from its newest commit.

#include "app/commands/history/log.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/wire/graph_layout.hpp"
#include "app/wire/json_text.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/history/history.hpp"
#include "core/history/log_walk.hpp"
#include "core/settings/config.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

constexpr std::chrono::seconds kCursorLife{60};
constexpr std::size_t kOpenCursors = 4;
// Chunks written ahead of the page: git and the layout go on while the page reads.
constexpr std::size_t kChunksAhead = 8;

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

// glibc keeps what a thread frees in that thread's arena; a whole history read on one pool
// thread and written on another leaves free pages in both: hand them back after a load.
void release_free_memory() { ::malloc_trim(0); }

// One whole history being read: git's rows settled among the stash rows, laid out and written
// as chunks on the walk's thread, at most kChunksAhead ahead of the page.
class HistoryStream {
 public:
  using Clock = std::chrono::steady_clock;

  HistoryStream(std::shared_ptr<const GitBackend> backend, std::string repo_path, std::string id,
                std::vector<history::PageRow> stashes, std::size_t first_rows, std::size_t chunk_rows)
      : repo_path_(std::move(repo_path)),
        id_(std::move(id)),
        first_rows_(std::max<std::size_t>(std::min(first_rows, chunk_rows), 1)),
        chunk_rows_(std::max<std::size_t>(chunk_rows, 1)),
        merger_(std::move(stashes)),
        last_read_(Clock::now()) {
    walk_ = std::make_unique<history::LogWalk>(
        std::move(backend), 0, [this](std::vector<CommitInfo>&& rows) { return take(std::move(rows)); },
        [this](std::optional<GitError> failure) { finish(std::move(failure)); });
  }

  ~HistoryStream() {
    close();
    walk_.reset();
  }

  const std::string& repo_path() const { return repo_path_; }

  // Ends the walk and lets go of the chunks not read.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.clear();
    cv_.notify_all();
  }

  // Whether the page stopped reading it (or it ended otherwise): then it can go.
  bool gone() {
    std::lock_guard lock(mutex_);
    return closed_ || (Clock::now() - last_read_ >= kCursorLife);
  }

  // The next chunk, waiting for it; `last` tells that no chunk follows.
  Expected<std::string, CommandError> next(bool& last) {
    std::unique_lock lock(mutex_);
    last_read_ = Clock::now();
    cv_.wait(lock, [this] { return !ready_.empty() || ended_ || closed_; });
    last = false;
    if (!ready_.empty()) {
      std::string chunk = std::move(ready_.front());
      ready_.pop_front();
      last = ready_.empty() && final_written_;
      last_read_ = Clock::now();
      cv_.notify_all();
      return chunk;
    }
    last = true;
    if (failure_) return unexpected(CommandError::from_git_error(*failure_));
    return unexpected(CommandError::structured(
        ErrorCode::Internal, "The history being loaded is no longer available: load it again."));
  }

 private:
  // On the walk's thread.
  bool take(std::vector<CommitInfo>&& rows) {
    for (auto& c : rows) merger_.add(std::move(c), settled_);
    return place(settled_);
  }

  void finish(std::optional<GitError> failure) {
    std::optional<std::string> last;
    if (!failure) {
      merger_.finish(settled_);
      if (place(settled_)) last = write(chunk_, true);
    }
    std::lock_guard lock(mutex_);
    if (last && !closed_) {
      ready_.push_back(std::move(*last));
      final_written_ = true;
    }
    failure_ = std::move(failure);
    ended_ = true;
    cv_.notify_all();
  }

  // Puts settled rows into chunks; a full chunk is written once the next row shows it is not
  // the last. False when the page no longer reads.
  bool place(std::vector<history::PageRow>& settled) {
    for (auto& row : settled) {
      const std::size_t limit = written_ == 0 ? first_rows_ : chunk_rows_;
      if (chunk_.size() == limit) {
        std::string text = write(chunk_, false);
        chunk_.clear();
        graph_.clear();
        if (!hand_over(std::move(text))) return false;
      }
      std::span<const std::string> parents(row.commit.parents);
      // A stash row hangs from its base commit only.
      if (row.is_stash() && parents.size() >= 2) parents = parents.first(1);
      graph_.push_back(layout_.next({row.commit.hash, parents}));
      chunk_.push_back(std::move(row));
    }
    settled.clear();
    return true;
  }

  // The chunk's rows with their graph rows (graph_ holds one per row of the chunk).
  std::string write(const std::vector<history::PageRow>& rows, bool last) {
    ++written_;
    const AnswerWriter writer(rows, graph_);
    return writer.write(0, rows.size(), false, last ? nullptr : &id_);
  }

  bool hand_over(std::string text) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (closed_) return false;
      if (ready_.size() < kChunksAhead) break;
      // A page that stopped reading lets the walk go.
      if (Clock::now() - last_read_ >= kCursorLife) {
        closed_ = true;
        ready_.clear();
        cv_.notify_all();
        return false;
      }
      cv_.wait_for(lock, std::chrono::seconds(2));
    }
    ready_.push_back(std::move(text));
    cv_.notify_all();
    return true;
  }

  const std::string repo_path_;
  const std::string id_;
  const std::size_t first_rows_;
  const std::size_t chunk_rows_;

  // The walk's thread only.
  history::StashMerger merger_;
  std::vector<history::PageRow> settled_;
  std::vector<history::PageRow> chunk_;
  std::vector<CompactGraphRow> graph_;
  CompactGraphLayout layout_;
  std::size_t written_ = 0;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> ready_;
  Clock::time_point last_read_;
  bool final_written_ = false;
  bool ended_ = false;
  bool closed_ = false;
  std::optional<GitError> failure_;
  std::unique_ptr<history::LogWalk> walk_;  // last: stopped before the members it writes go
};

// The whole histories being read chunk by chunk, process-wide.
class HistoryCursors {
 public:
  std::string new_id() {
    std::lock_guard lock(mutex_);
    return "h" + std::to_string(next_id_++);
  }

  // Keeps `stream` under `id`; the oldest goes when too many are open.
  void keep(const std::string& id, std::shared_ptr<HistoryStream> stream) {
    Retired gone;
    std::lock_guard lock(mutex_);
    drop_gone(gone);
    while (open_.size() >= kOpenCursors) {
      const auto oldest = std::min_element(open_.begin(), open_.end(), [](const auto& a, const auto& b) {
        return a.second.number < b.second.number;
      });
      gone.push_back(std::move(oldest->second.stream));
      open_.erase(oldest);
    }
    open_.emplace(id, Entry{std::move(stream), next_number_++});
  }

  // The stream of `id`, or none when the cursor is gone (or belongs to another repository).
  std::shared_ptr<HistoryStream> find(const std::string& id, const std::string& repo_path) {
    Retired gone;
    std::lock_guard lock(mutex_);
    drop_gone(gone);
    const auto it = open_.find(id);
    if (it == open_.end() || it->second.stream->repo_path() != repo_path) return nullptr;
    return it->second.stream;
  }

  void forget(const std::string& id) {
    std::shared_ptr<HistoryStream> gone;
    std::lock_guard lock(mutex_);
    const auto it = open_.find(id);
    if (it == open_.end()) return;
    gone = std::move(it->second.stream);
    open_.erase(it);
  }

 private:
  struct Entry {
    std::shared_ptr<HistoryStream> stream;
    std::uint64_t number = 0;
  };

  // Streams that went are let go after the lock, by the caller's `gone`, declared before its
  // lock, each on a thread of its own (core/history/log_walk.hpp).
  // Streams let go of, each on a thread of its own: ending one waits for its git to go.
  struct Retired : std::vector<std::shared_ptr<HistoryStream>> {
    ~Retired() {
      for (auto& stream : *this) history::release_later(std::move(stream));
    }
  };

  void drop_gone(Retired& gone) {
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second.stream->gone()) {
        gone.push_back(std::move(it->second.stream));
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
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

Expected<json, CommandError> whole_history(const std::shared_ptr<GitBackend>& backend,
                                           const std::string& repo_path,
                                           const CommitLogRequest& request) {
  const bool show_stashes = config::config_bool(repo_path, "showStashesInGraph", true);
  HistoryCursors& cursors = history_cursors();
  const std::string id = cursors.new_id();
  auto stream = std::make_shared<HistoryStream>(backend, repo_path, id,
                                                history::stash_rows(*backend, show_stashes),
                                                request.first_chunk_rows, request.chunk_rows);
  bool last = false;
  auto first = stream->next(last);
  if (!first) return unexpected(std::move(first).error());
  if (!last) cursors.keep(id, std::move(stream));
  return raw_json(std::move(*first));
}

Expected<json, CommandError> answer_page(const std::shared_ptr<GitBackend>& backend,
                                         const std::string& repo_path,
                                         const CommitLogRequest& request) {
  history::PageRequest page_request;
  page_request.count = request.count;
  page_request.skip = request.skip;
  page_request.show_stashes = config::config_bool(repo_path, "showStashesInGraph", true);
  auto page = history::log_page(backend, repo_path, page_request, history::kept_walks());
  if (!page) return unexpected(CommandError::from_git_error(page.error()));
  const std::vector<CompactGraphRow> graph = lay_out(page->rows);
  const AnswerWriter writer(page->rows, graph);
  return raw_json(writer.write(0, page->rows.size(), page->has_more, nullptr));
}

}  // namespace

Expected<json, CommandError> get_commit_log(const std::shared_ptr<GitBackend>& backend,
                                            const std::string& repo_path,
                                            const CommitLogRequest& request) {
  if (request.all) return whole_history(backend, repo_path, request);
  return answer_page(backend, repo_path, request);
}

Expected<json, CommandError> next_history_chunk(const std::string& repo_path,
                                                const std::string& cursor) {
  auto stream = history_cursors().find(cursor, repo_path);
  if (!stream) {
    return unexpected(CommandError::structured(
        ErrorCode::Internal, "The history being loaded is no longer available: load it again."));
  }
  bool last = false;
  auto chunk = stream->next(last);
  if (last) {
    history_cursors().forget(cursor);
    stream.reset();
    release_free_memory();
  }
  if (!chunk) return unexpected(std::move(chunk).error());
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
      return get_commit_log(backend, path, request);
    });
    if (!answer) return unexpected(answer.error());
    return std::move(*answer);
  });
}

void register_log_commands(Registry& registry) { register_log_commands(registry, repo_pool()); }

}  // namespace korvane::app::commands
