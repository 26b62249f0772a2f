/*
 * Answers one page of the commit log, together with the lanes and lines of its graph, as a single
 * JSON text. The handler fills in missing paging arguments, gets the backend from the pool and
 * runs get_commit_log through off_main_cmd. That function fetches the page, writes the commit rows
 * while it collects the graph's input, computes the layout over the whole page, and then writes
 * the graph rows and the hasMore flag. The append helpers add to one shared string, so the order
 * of the calls is the order of the output.
 */
#include "app/commands/log.hpp"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/git_exec.hpp"
#include "app/graph_layout.hpp"
#include "app/json_text.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/history.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// The answer is written as JSON text directly: a page with its graph holds tens of
// thousands of small objects, and building them as JSON values cost more than git's own
// work for the page. Keys are written in alphabetical order, as every answer has them.
void append_text(std::string& out, std::string_view text) { append_json_string(out, text); }

// The comma goes before every item but the first, so one item gets none and an empty list gives
// [].
void append_strings(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_text(out, items[i]);
  }
  out.push_back(']');
}

// A non-null stash_message replaces the commit's subject; the pointer is read during the call and
// not kept.
void append_commit_row(std::string& out, const CommitInfo& c, bool is_stash,
                       const std::string* stash_message) {
  // Braces, commas and keys are written by hand, so a new field needs its own leading comma and
  // its alphabetical place.
  out += "{\"author\":";
  append_text(out, c.author_name);
  out += ",\"date\":";
  // Git's author time is in seconds and is written in milliseconds: 1700000000 becomes
  // 1700000000000.
  out += std::to_string(c.author_time * 1000);
  out += ",\"hash\":";
  append_text(out, c.hash);
  out += ",\"isStash\":";
  out += is_stash ? "true" : "false";
  out += ",\"message\":";
  append_text(out, stash_message ? *stash_message : c.subject);
  out += ",\"parents\":";
  append_strings(out, c.parents);
  out += ",\"refs\":";
  append_strings(out, c.refs);
  out += ",\"shortHash\":";
  append_text(out, c.short_hash);
  out.push_back('}');
}

// Numbers and booleans need no escaping, so they are appended directly and not through
// append_text.
void append_graph_row(std::string& out, const CommitGraphRow& row) {
  const auto bool_text = [](bool b) { return b ? "true" : "false"; };
  out += "{\"color\":";
  out += std::to_string(row.color);
  out += ",\"hasLineAbove\":";
  out += bool_text(row.has_line_above);
  out += ",\"hasLineBelow\":";
  out += bool_text(row.has_line_below);
  out += ",\"lane\":";
  out += std::to_string(row.lane);
  out += ",\"maxLane\":";
  out += std::to_string(row.max_lane);
  out += ",\"segments\":[";
  for (std::size_t i = 0; i < row.segments.size(); ++i) {
    const GraphSegment& g = row.segments[i];
    if (i) out.push_back(',');
    out += "{\"color\":";
    out += std::to_string(g.color);
    out += ",\"fromLane\":";
    out += std::to_string(g.from_lane);
    out += ",\"toLane\":";
    out += std::to_string(g.to_lane);
    out.push_back('}');
  }
  out += "]}";
}

}  // namespace

// Runs on the calling thread and returns either the finished text or the error of the page query;
// nothing is written before the page has arrived.
Expected<json, CommandError> get_commit_log(const GitBackend& backend,
                                            const std::string& repo_path,
                                            const CommitLogRequest& request) {
  history::PageRequest page_request;
  page_request.count = request.count;
  page_request.skip = request.skip;
  page_request.all = request.all;
  page_request.show_stashes = config::config_bool(repo_path, "showStashesInGraph", true);
  auto page = history::log_page(backend, page_request);
  if (!page) return unexpected(CommandError::from_git_error(page.error()));

  std::string out;
  // The 512 bytes a row are an estimate that saves reallocations: 50 rows reserve 25600 bytes, and
  // the string still grows if they need more.
  out.reserve(page->rows.size() * 512);
  out += "{\"commits\":[";
  std::vector<GraphCommit> graph_input;
  graph_input.reserve(page->rows.size());
  for (std::size_t i = 0; i < page->rows.size(); ++i) {
    const history::PageRow& row = page->rows[i];
    const CommitInfo& c = row.commit;
    if (i) out.push_back(',');
    append_commit_row(out, c, row.is_stash(), row.stash_message ? &*row.stash_message : nullptr);
    // The span views the row's own parent list without copying it, so the page's rows must stay
    // unchanged while it is in use. For a stash with parents [base, index] the graph gets [base],
    // while the commit row written above still lists both.
    std::span<const std::string> parents(c.parents);
    // A stash row hangs from its base commit only.
    if (row.is_stash() && parents.size() >= 2) parents = parents.first(1);
    graph_input.push_back({c.hash, parents});
  }
  out += "],\"graphRows\":[";
  // The layout takes the complete list of commits, which is why the graph rows follow in a second
  // pass.
  const std::vector<CommitGraphRow> graph = compute_graph_layout(graph_input);
  for (std::size_t i = 0; i < graph.size(); ++i) {
    if (i) out.push_back(',');
    append_graph_row(out, graph[i]);
  }
  out += "],\"hasMore\":";
  out += page->has_more ? "true" : "false";
  out.push_back('}');
  // The text must be complete, valid JSON by now, since it was assembled without a JSON value
  // behind it.
  return raw_json(std::move(out));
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

    CommitLogRequest request;
    // An absent count or skip keeps the default that CommitLogRequest sets for itself, and an
    // absent all means false.
    request.count = count->value_or(request.count);
    request.skip = skip->value_or(request.skip);
    request.all = all->value_or(false);

    auto backend = pool.get(*repo_path);
    if (!backend) return unexpected(backend.error());
    // The closure holds its own copies of the backend handle, path and request, so it depends on
    // none of the handler's locals.
    auto answer = off_main_cmd([backend = *backend, path = *repo_path, request]() {
      return get_commit_log(*backend, path, request);
    });
    if (!answer) return unexpected(answer.error());
    return std::move(*answer);
  });
}

void register_log_commands(Registry& registry) { register_log_commands(registry, repo_pool()); }

}  // namespace korvane::app::commands
