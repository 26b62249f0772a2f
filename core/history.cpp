#include "core/history.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/git.hpp"
#include "core/git_args.hpp"
#include "core/git_command.hpp"
#include "core/git_parsers.hpp"
#include "core/git_text.hpp"

namespace korvane::history {

namespace {

bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The page straight from git, which skips and counts along its commit-graph: reading the
// skipped commits ourselves would cost far more than the page. Date order puts every
// parent below all its children, which the graph needs.
GitResult<std::vector<CommitInfo>> load_log(const GitBackend& backend, const PageRequest& request) {
  git::Command command{"log"};
  command.flags({"--all", "--date-order", "-z"}).flag(cli_parse::kLogFormat);
  if (!request.all) {
    command.option("--skip", std::to_string(request.skip));
    // One more than the page: it tells whether more exist.
    command.option("--max-count", std::to_string(std::uint64_t{request.count} + 1));
  }
  auto out = backend.output(command);
  // The page has always reported a failing log run as a failure of our own.
  if (!out) return unexpected(GitError::other(out.error().message()));
  return cli_parse::parse_log_output(git::as_text(std::move(*out)));
}

// The stash commits named by `ids` (object ids only), in that order, in one git run; when
// that run fails (one commit cannot be read), one run per commit, leaving out what fails.
std::vector<CommitInfo> read_commits(const GitBackend& backend, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  auto out = backend.output(git::Command{"log"}
                                .flags({"--no-walk=unsorted", "-z"})
                                .flag(cli_parse::kLogFormat)
                                .end_of_options()
                                .args(ids)
                                .paths({}));
  if (out) {
    auto commits = cli_parse::parse_log_output(git::as_text(std::move(*out)));
    if (commits.size() == ids.size()) return commits;
  }
  std::vector<CommitInfo> commits;
  for (const auto& id : ids) {
    if (auto c = read_commit(backend, id)) commits.push_back(std::move(*c));
  }
  return commits;
}

}  // namespace

std::optional<CommitInfo> read_commit(const GitBackend& backend, const std::string& rev) {
  if (git::check_revision(rev)) return std::nullopt;
  auto out = backend.output(git::Command{"log"}
                                .flags({"-1", "-z"})
                                .flag(cli_parse::kLogFormat)
                                .end_of_options()
                                .arg(rev)
                                .paths({}));
  if (!out) return std::nullopt;
  auto commits = cli_parse::parse_log_output(git::as_text(std::move(*out)));
  if (commits.empty()) return std::nullopt;
  return std::move(commits.front());
}

// git keeps the stash list as the reflog of refs/stash. Without that file there is no
// stash, and asking git would cost a process on every page.
std::vector<StashEntry> stashes(const GitBackend& backend) {
  if (auto common = backend.git_common_dir()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(*common / "logs" / "refs" / "stash", ec);
    if (ec || size == 0) return {};
  }
  auto listed = backend.stash_list();
  return listed ? std::move(*listed) : std::vector<StashEntry>{};
}

GitResult<Page> log_page(const GitBackend& backend, const PageRequest& request) {
  const bool show_stashes = request.show_stashes;
  const std::vector<StashEntry> stash_list = stashes(backend);
  std::unordered_map<std::string_view, const StashEntry*> stash_by_hash;
  for (const auto& s : stash_list) stash_by_hash.emplace(s.hash, &s);

  auto loaded = load_log(backend, request);
  if (!loaded) return unexpected(std::move(loaded).error());
  std::vector<CommitInfo> commits = std::move(*loaded);
  const std::size_t log_commits = commits.size();

  if (show_stashes && !stash_list.empty()) {
    if (request.all || request.skip == 0) {
      std::unordered_set<std::string_view> on_page;
      for (const auto& c : commits) on_page.insert(c.hash);
      std::vector<std::string> missing;
      std::unordered_map<std::string, std::uint64_t> index_of;
      for (const auto& s : stash_list) {
        if (on_page.contains(s.hash) || !is_object_id(s.hash)) continue;
        if (index_of.emplace(s.hash, s.index).second) missing.push_back(s.hash);
      }
      for (auto& c : read_commits(backend, missing)) {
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
  if (!stash_list.empty()) {
    for (const auto& c : commits) {
      if (c.parents.size() < 2 || !stash_by_hash.contains(c.hash)) continue;
      for (std::size_t i = 1; i < c.parents.size(); ++i) stash_sides.insert(c.parents[i]);
    }
  }

  std::vector<std::size_t> kept;
  kept.reserve(commits.size());
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const CommitInfo& c = commits[i];
    const bool is_stash = stash_by_hash.contains(c.hash);
    if (!show_stashes && is_stash) continue;
    if (c.refs.empty() && stash_sides.contains(c.hash)) continue;
    kept.push_back(i);
  }

  Page page;
  if (!request.all) {
    // A page can lose rows to the filter above and still not be the last one.
    page.has_more = kept.size() > request.count || log_commits > request.count;
    if (kept.size() > request.count) kept.resize(request.count);
  }
  page.rows.reserve(kept.size());
  for (const std::size_t i : kept) {
    PageRow row;
    const auto stash = stash_by_hash.find(commits[i].hash);
    if (stash != stash_by_hash.end()) row.stash_message = stash->second->message;
    row.commit = std::move(commits[i]);
    page.rows.push_back(std::move(row));
  }
  return page;
}

}  // namespace korvane::history
