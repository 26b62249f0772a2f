// The history views' reading commands: the log's search and a commit's detail, blame, the
// history of one file, one commit's diff of one file, and HEAD's reflog.

#include "app/commands/history/inspect.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/dispatch/git_exec.hpp"
#include "core/history/blame.hpp"
#include "core/history/commit_search.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// Rows per search when the page sends no count. An explicit 0 is passed on as 0.
constexpr std::uint32_t kDefaultPage = 300;

// One found commit as the page reads it. The author time is multiplied by 1000 here, so 1700000000
// goes out as 1700000000000; the blame and reflog rows below send their times unscaled.
json search_row(const CommitInfo& c) {
  return json{{"author", c.author_name}, {"date", c.author_time * 1000},
              {"hash", c.hash},          {"message", c.subject},
              {"parents", c.parents},    {"refs", c.refs},
              {"shortHash", c.short_hash}};
}

// Shapes both ways of searching, by filters and by hash, so the page reads one form of answer.
json search_answer(const commit_search::SearchResult& r) {
  json rows = json::array();
  for (const CommitInfo& c : r.commits) rows.push_back(search_row(c));
  json out{{"commits", std::move(rows)}, {"hasMore", r.has_more}, {"totalCount", r.total_count}};
  // Left out, not sent as null, when the search gives no such count.
  if (r.repo_total_count) out["repoTotalCount"] = *r.repo_total_count;
  return out;
}

// One changed file. When there is an old path, both go into the one "file" text: old a.txt and new
// b.txt give "a.txt → b.txt", so that text is not always a usable path. The status character is
// wrapped in a string because a bare char would be written to JSON as a number.
json file_row(const commit_search::FileChange& f) {
  json row{{"added", f.added},
           {"binary", f.binary},
           {"file", f.old_path ? *f.old_path + " \xE2\x86\x92 " + f.path : f.path},
           {"removed", f.removed},
           {"status", std::string(1, f.status)}};
  if (f.size) row["size"] = *f.size;
  return row;
}

// "512 B", "12.5 KB", "4.2 MB", as the page writes sizes; a whole number of units has no
// decimals ("4 MB"), so a limit reads as it was set.
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // MB is the largest unit, so 2 GiB reads "2048 MB".
  const bool mb = bytes >= 1024 * 1024;
  const std::uint64_t unit = mb ? 1024 * 1024 : 1024;
  const char* name = mb ? " MB" : " KB";
  // Tested on the integers before any rounding: 4194304 gives "4 MB", while 12800 falls through to
  // "12.5 KB".
  if (bytes % unit == 0) return std::to_string(bytes / unit) + name;
  // Even the largest 64-bit size in MB takes 16 characters with its decimal, well within the
  // buffer.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / static_cast<double>(unit));
  return buf + std::string(name);
}

}  // namespace

// Builds the refusal from either of two causes. A file over the size limit reads like "a.txt is
// too large to blame (12.5 MB; files over 4 MB are not blamed)"; one with too many lines names no
// sizes. The details carry the raw byte counts and the flag in both cases, so the page needn't
// parse the message.
CommandError too_large_to_blame(const std::string& path, const blame::TooLarge& t) {
  std::string message = path + " is too large to blame (";
  // The whole chain of + belongs to the second branch, as ?: binds more loosely; the closing
  // bracket is added afterwards for both.
  message += t.too_many_lines ? "too many lines"
                              : size_text(t.file_bytes) + "; files over " + size_text(t.limit_bytes) +
                                    " are not blamed";
  message += ")";
  return CommandError::structured(ErrorCode::Internal, std::move(message), "blame",
                                  json{{"reason", "tooLarge"},
                                       {"path", path},
                                       {"fileBytes", t.file_bytes},
                                       {"limitBytes", t.limit_bytes},
                                       {"tooManyLines", t.too_many_lines}});
}

namespace {

// An optional text argument; empty counts as absent.
Expected<std::string, Failure> text_arg(const Args& args, const char* key) {
  // Two layers: the outer one fails when the argument can't be read, the inner one is empty when
  // it was not sent. Only the second becomes an empty text.
  auto value = args.optional<std::string>(key);
  if (!value) return unexpected(Failure(value.error()));
  return value->value_or(std::string());
}

// Declares `var` in the handler's own scope and returns from the handler on failure, so it has to
// stand as a statement of its own, not as the body of an unbraced if. Afterwards *var is the text.
#define KORVANE_TEXT_ARG(var, key) \
  auto var = text_arg(args, key);  \
  if (!var) return unexpected(std::move(var).error())

// Like the macro above, but absence is kept: *var is an optional, so an empty text and a missing
// argument stay distinct.
#define KORVANE_OPTIONAL_ARG(var, T, key)    \
  auto var = args.optional<T>(key);          \
  if (!var) return unexpected(var.error())

// Runs `work` (a GitResult) on the blocking pool with the repository's backend and shapes
// its value with `shape`.
template <class Work, class Shape>
CommandResult run(RepoPool& pool, const std::string& repo_path, Work work, Shape shape) {
  // A repository that can't be opened is answered here, before any blocking work is started.
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  // The closure owns the backend, the work and the shaping, so nothing in it refers to the
  // handler's arguments. Shaping runs in there too, which keeps the building of large answers off
  // the calling thread.
  auto answer = off_main_cmd(
      [git = std::move(*backend), work = std::move(work),
       shape = std::move(shape)]() -> Expected<json, CommandError> {
        auto value = work(*git);
        if (!value) return unexpected(CommandError::from_git_error(value.error()));
        // `shape` may return plain json or an Expected; blame_file uses the latter to refuse after
        // git itself has succeeded.
        return shape(*value);
      });
  if (!answer) return unexpected(Failure(std::move(answer).error()));
  return std::move(*answer);
}

}  // namespace

void register_inspect_commands(Registry& registry) {
  register_inspect_commands(registry, repo_pool());
}

void register_inspect_commands(Registry& registry, RepoPool& pool) {
  // The handlers copy this bare pointer and use it on each call, so the pool must outlive the
  // registry.
  RepoPool* const pp = &pool;

  // All arguments are read before the choice between lookup and search, so a malformed count fails
  // even a lookup by hash.
  registry.add_async("search_commits", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    commit_search::Filters filters;
    KORVANE_TEXT_ARG(message, "message");
    KORVANE_TEXT_ARG(author, "author");
    KORVANE_TEXT_ARG(after, "after");
    KORVANE_TEXT_ARG(before, "before");
    KORVANE_TEXT_ARG(file_path, "filePath");
    KORVANE_TEXT_ARG(hash, "hash");
    KORVANE_OPTIONAL_ARG(count, std::uint32_t, "count");
    KORVANE_OPTIONAL_ARG(skip, std::uint32_t, "skip");
    filters.message = std::move(*message);
    filters.author = std::move(*author);
    filters.after = std::move(*after);
    filters.before = std::move(*before);
    filters.file_path = std::move(*file_path);
    // A hash wins over everything else: filters, count and skip are then ignored.
    if (!hash->empty()) {
      return run(
          *pp, *repo, [rev = std::move(*hash)](const GitBackend& git) { return commit_search::lookup(git, rev); },
          search_answer);
    }
    return run(
        *pp, *repo,
        [filters = std::move(filters), n = count->value_or(kDefaultPage),
         s = skip->value_or(0)](const GitBackend& git) { return commit_search::search(git, filters, n, s); },
        search_answer);
  });

  registry.add_async("get_commit_detail", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(hash, std::string, "hash");
    // Work and shape each take their own copy of the hash, since both outlive this handler's
    // locals inside the closure.
    return run(
        *pp, *repo, [rev = *hash](const GitBackend& git) { return commit_search::detail(git, rev); },
        [rev = *hash](const commit_search::CommitDetail& d) {
          json files = json::array();
          for (const auto& f : d.files) files.push_back(file_row(f));
          // The hash as the page sent it: the page matches the answer to its request by it.
          return json{{"author", d.author}, {"date", d.date}, {"files", std::move(files)},
                      {"hash", rev},        {"message", d.message}};
        });
  });

  registry.add_async("blame_file", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "filePath");
    KORVANE_OPTIONAL_ARG(commit, std::string, "commit");
    return run(
        *pp, *repo,
        [path = *path, commit = *commit](const GitBackend& git) { return blame::blame_file(git, path, commit); },
        [path = *path](const blame::Blame& blame) -> Expected<json, CommandError> {
          // Must come before the rows are built: otherwise a refused file would be answered as a
          // successful blame.
          if (blame.too_large) return unexpected(too_large_to_blame(path, *blame.too_large));
          json rows = json::array();
          for (const BlameLine& l : blame.lines) {
            rows.push_back({{"author", l.author}, {"content", l.content}, {"date", l.author_time},
                            {"hash", l.hash},     {"lineNum", l.line_no}, {"summary", ""}});
          }
          return json{{"lines", std::move(rows)}};
        });
  });

  registry.add_async("file_history", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "filePath");
    // Here the date is the entry's relative date, not a number as in the search rows.
    return run(
        *pp, *repo, [path = *path](const GitBackend& git) { return blame::file_history(git, path); },
        [](const std::vector<blame::HistoryEntry>& entries) {
          json rows = json::array();
          for (const auto& e : entries) {
            rows.push_back({{"author", e.author}, {"date", e.relative_date}, {"hash", e.hash},
                            {"message", e.subject}, {"shortHash", e.short_hash}});
          }
          return json{{"entries", std::move(rows)}};
        });
  });

  registry.add_async("file_diff_at_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "filePath");
    KORVANE_ARG(commit, std::string, "commit");
    // The answer is a bare JSON string holding the diff text, not an object.
    return run(
        *pp, *repo,
        [path = *path, commit = *commit](const GitBackend& git) {
          return blame::file_diff_at_commit(git, path, commit);
        },
        [](const std::string& text) { return json(text); });
  });

  registry.add_async("get_reflog", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(limit, std::uint32_t, "limit");
    return run(
        *pp, *repo, [n = *limit](const GitBackend& git) { return blame::head_reflog(git, n); },
        [](const std::vector<ReflogEntry>& entries) {
          json rows = json::array();
          // The selector is made from the position, so the third entry becomes HEAD@{2}. This
          // holds only while head_reflog lists entries newest first and leaves none out; filtering
          // rows here would shift the numbers.
          for (std::size_t i = 0; i < entries.size(); ++i) {
            const ReflogEntry& e = entries[i];
            rows.push_back({{"action", e.message},
                            {"date", e.time},
                            {"hash", e.hash},
                            {"selector", "HEAD@{" + std::to_string(i) + "}"},
                            {"shortHash", e.hash.substr(0, 7)}});
          }
          return json{{"entries", std::move(rows)}};
        });
  });
}

#undef KORVANE_OPTIONAL_ARG
#undef KORVANE_TEXT_ARG

}  // namespace korvane::app::commands
