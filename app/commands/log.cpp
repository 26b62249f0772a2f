#include "app/commands/log.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

#include "app/git_exec.hpp"
#include "app/json_text.hpp"
#include "app/graph_layout.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/git_args.hpp"
#include "core/git_parsers.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The page straight from git, which skips and counts along its commit-graph: reading the
// skipped commits ourselves would cost far more than the page. Date order puts every
// parent below all its children, which the graph needs.
GitResult<std::vector<CommitInfo>> load_log(const GitBackend& backend,
                                            const CommitLogRequest& request) {
  korvane::Args args{"log", "--all", "--date-order", "-z", std::string(cli_parse::kLogFormat)};
  if (!request.all) {
    args.push_back("--skip=" + std::to_string(request.skip));
    // One more than the page: it tells whether more exist.
    args.push_back("--max-count=" + std::to_string(std::uint64_t{request.count} + 1));
  }
  auto out = backend.run_raw_untrimmed(args);
  if (!out) return unexpected(std::move(out).error());
  return cli_parse::parse_log_output(*out);
}

// The stash commits named by `ids` (object ids only), in that order, in one git run; when
// that run fails (one commit cannot be read), one run per commit, leaving out what fails.
std::vector<CommitInfo> fetch_commits(const GitBackend& backend,
                                      const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  korvane::Args args{"log", "--no-walk=unsorted", "-z", std::string(cli_parse::kLogFormat)};
  args.insert(args.end(), ids.begin(), ids.end());
  args.push_back("--");
  if (auto out = backend.run_raw_untrimmed(args)) {
    auto commits = cli_parse::parse_log_output(*out);
    if (commits.size() == ids.size()) return commits;
  }
  std::vector<CommitInfo> commits;
  for (const auto& id : ids) {
    if (auto c = fetch_commit_info(backend, id)) commits.push_back(std::move(*c));
  }
  return commits;
}

// The answer is written as JSON text directly: a page with its graph holds tens of
// thousands of small objects, and building them as JSON values cost more than git's own
// work for the page. Keys are written in alphabetical order, as every answer has them.
void append_text(std::string& out, std::string_view text) { append_json_string(out, text); }

void append_strings(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_text(out, items[i]);
  }
  out.push_back(']');
}

void append_commit_row(std::string& out, const CommitInfo& c, bool is_stash,
                       const std::string* stash_message) {
  out += "{\"author\":";
  append_text(out, c.author_name);
  out += ",\"date\":";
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

// git keeps the stash list as the reflog of refs/stash. Without that file there is no
// stash, and asking git would cost a process on every page.
std::vector<StashEntry> list_stashes(const GitBackend& backend) {
  if (auto common = backend.git_common_dir()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(*common / "logs" / "refs" / "stash", ec);
    if (ec || size == 0) return {};
  }
  auto listed = backend.stash_list();
  return listed ? std::move(*listed) : std::vector<StashEntry>{};
}

}  // namespace

std::optional<CommitInfo> fetch_commit_info(const GitBackend& backend, const std::string& rev) {
  if (git::check_revision(rev)) return std::nullopt;
  auto out = backend.run_raw_untrimmed(
      {"log", "-1", "-z", std::string(cli_parse::kLogFormat), rev, "--"});
  if (!out) return std::nullopt;
  auto commits = cli_parse::parse_log_output(*out);
  if (commits.empty()) return std::nullopt;
  return std::move(commits.front());
}

Expected<json, CommandError> get_commit_log(const GitBackend& backend,
                                            const std::string& repo_path,
                                            const CommitLogRequest& request) {
  const bool show_stashes = config::config_bool(repo_path, "showStashesInGraph", true);

  const std::vector<StashEntry> stashes = list_stashes(backend);
  std::unordered_map<std::string_view, const StashEntry*> stash_by_hash;
  for (const auto& s : stashes) stash_by_hash.emplace(s.hash, &s);

  auto loaded = load_log(backend, request);
  if (!loaded) return unexpected(CommandError::from_git_error(loaded.error()));
  std::vector<CommitInfo> commits = std::move(*loaded);
  const std::size_t log_commits = commits.size();

  if (show_stashes && !stashes.empty()) {
    if (request.all || request.skip == 0) {
      std::unordered_set<std::string_view> on_page;
      for (const auto& c : commits) on_page.insert(c.hash);
      std::vector<std::string> missing;
      std::unordered_map<std::string, std::uint64_t> index_of;
      for (const auto& s : stashes) {
        if (on_page.contains(s.hash) || !is_object_id(s.hash)) continue;
        if (index_of.emplace(s.hash, s.index).second) missing.push_back(s.hash);
      }
      for (auto& c : fetch_commits(backend, missing)) {
        const auto at = index_of.find(c.hash);
        if (at == index_of.end()) continue;
        c.refs = {"stash@{" + std::to_string(at->second) + "}"};
        commits.push_back(std::move(c));
      }
    }
    std::stable_sort(commits.begin(), commits.end(), [](const CommitInfo& a, const CommitInfo& b) {
      return a.author_time > b.author_time;
    });
  }

  // The commits that hold a stash's index and untracked files: git reaches them through
  // the stash ref, but they are no history of their own.
  std::unordered_set<std::string_view> stash_sides;
  if (!stashes.empty()) {
    for (const auto& c : commits) {
      if (c.parents.size() < 2 || !stash_by_hash.contains(c.hash)) continue;
      for (std::size_t i = 1; i < c.parents.size(); ++i) stash_sides.insert(c.parents[i]);
    }
  }

  std::vector<const CommitInfo*> kept;
  kept.reserve(commits.size());
  for (const auto& c : commits) {
    const bool is_stash = stash_by_hash.contains(c.hash);
    if (!show_stashes && is_stash) continue;
    if (c.refs.empty() && stash_sides.contains(c.hash)) continue;
    kept.push_back(&c);
  }

  bool has_more = false;
  if (!request.all) {
    // A page can lose rows to the filter above and still not be the last one.
    has_more = kept.size() > request.count || log_commits > request.count;
    if (kept.size() > request.count) kept.resize(request.count);
  }

  std::string out;
  out.reserve(kept.size() * 512);
  out += "{\"commits\":[";
  std::vector<GraphCommit> graph_input;
  graph_input.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const CommitInfo* c = kept[i];
    const auto stash = stash_by_hash.find(c->hash);
    const bool is_stash = stash != stash_by_hash.end();
    if (i) out.push_back(',');
    append_commit_row(out, *c, is_stash, is_stash ? &stash->second->message : nullptr);
    std::span<const std::string> parents(c->parents);
    // A stash row hangs from its base commit only.
    if (is_stash && parents.size() >= 2) parents = parents.first(1);
    graph_input.push_back({c->hash, parents});
  }
  out += "],\"graphRows\":[";
  const std::vector<CommitGraphRow> graph = compute_graph_layout(graph_input);
  for (std::size_t i = 0; i < graph.size(); ++i) {
    if (i) out.push_back(',');
    append_graph_row(out, graph[i]);
  }
  out += "],\"hasMore\":";
  out += has_more ? "true" : "false";
  out.push_back('}');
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
