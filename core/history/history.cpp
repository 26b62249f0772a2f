#include "core/history/history.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_parsers.hpp"
#include "core/git/git_text.hpp"

namespace korvane::history {

namespace {

// More than anyone keeps; git's own stash list has no limit either.
constexpr std::uint64_t kMaxStashes = 100000;

bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The page straight from git, which skips and counts along its commit-graph: reading the
// skipped commits ourselves would cost far more than the page. Date order puts every
// parent below all its children, which the graph needs. The stash ref is left out of the
// walk: stash rows come from the stash list, so that `skip` counts exactly the log rows the
// page shows (the stash commit and its index commits would otherwise be counted by git and
// not shown, and the next page would repeat rows).
GitResult<std::vector<CommitInfo>> load_log(const GitBackend& backend, const PageRequest& request) {
  git::Command command{"log"};
  command.flags({"--exclude=refs/stash", "--all", "--date-order", "-z"}).flag(cli_parse::kLogFormat);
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

// Stash rows join the log rows without moving them: re-sorting the whole list by author
// time would put a rebased commit (authored before its parent) above its parent and break
// the graph. Each stash sits above the first log row authored before it (a log row of the
// same time stays above), and never below its base commit.
namespace {

std::vector<PageRow> merge_stash_rows(std::vector<CommitInfo> log, std::vector<PageRow> stashes) {
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < log.size(); ++i) position.emplace(log[i].hash, i);
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // (log position, stash)
  placed.reserve(stashes.size());
  for (std::size_t k = 0; k < stashes.size(); ++k) {
    const CommitInfo& s = stashes[k].commit;
    // Log rows are mostly newest first; the first one older than the stash is its place.
    std::size_t at = 0;
    while (at < log.size() && log[at].author_time >= s.author_time) ++at;
    if (!s.parents.empty()) {
      const auto base = position.find(s.parents.front());
      if (base != position.end()) at = std::min(at, base->second);
    }
    placed.emplace_back(at, k);
  }
  std::stable_sort(placed.begin(), placed.end(), [&stashes](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return stashes[a.second].commit.author_time > stashes[b.second].commit.author_time;
  });
  std::vector<PageRow> rows;
  rows.reserve(log.size() + stashes.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i <= log.size(); ++i) {
    for (; next < placed.size() && placed[next].first == i; ++next) {
      rows.push_back(std::move(stashes[placed[next].second]));
    }
    if (i < log.size()) rows.push_back(PageRow{std::move(log[i]), std::nullopt});
  }
  return rows;
}

}  // namespace

namespace {

// The stashes a page needs (id, number, message) from the stash ref's own log: the backend
// reads it in process where it can, where `git stash list` costs two git processes on
// every first page. A log that cannot be read leaves the stash list to git.
std::vector<StashEntry> page_stashes(const GitBackend& backend) {
  if (auto common = backend.git_common_dir()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(*common / "logs" / "refs" / "stash", ec);
    if (ec || size == 0) return {};
  }
  auto entries = backend.reflog("refs/stash", kMaxStashes);
  if (!entries) return stashes(backend);
  std::vector<StashEntry> out;
  out.reserve(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    ReflogEntry& e = (*entries)[i];
    out.push_back(StashEntry{i, std::move(e.message), std::move(e.hash), {}});
  }
  return out;
}

}  // namespace

GitResult<Page> log_page(const GitBackend& backend, const PageRequest& request) {
  auto loaded = load_log(backend, request);
  if (!loaded) return unexpected(std::move(loaded).error());
  std::vector<CommitInfo> log = std::move(*loaded);
  const std::size_t log_commits = log.size();

  // Stash rows of their own come with the first page and the whole history only: a later
  // page starts after the log rows shown before it, and no stash row appears twice.
  std::vector<PageRow> stash_rows;
  const bool first = request.all || request.skip == 0;
  const std::vector<StashEntry> stash_list =
      request.show_stashes && first ? page_stashes(backend) : std::vector<StashEntry>{};
  std::unordered_map<std::string, const StashEntry*> entry_of;
  std::vector<std::string> ids;
  for (const auto& s : stash_list) {
    if (!is_object_id(s.hash)) continue;
    if (entry_of.emplace(s.hash, &s).second) ids.push_back(s.hash);
  }
  // A stash that a branch or tag reaches is a commit of that branch's history: it stays the
  // log row git gives (a log row, which `skip` counts) and is not added again.
  for (const auto& c : log) entry_of.erase(c.hash);
  if (first) {
    std::erase_if(ids, [&entry_of](const std::string& id) { return !entry_of.contains(id); });
    for (auto& c : read_commits(backend, ids)) {
      const auto entry = entry_of.find(c.hash);
      if (entry == entry_of.end()) continue;
      const StashEntry& s = *entry->second;
      // A ref (or HEAD) at the stash commit brings it into the walk, on whichever page.
      const bool walked = std::any_of(c.refs.begin(), c.refs.end(),
                                      [](const std::string& r) { return r != "refs/stash"; });
      if (walked) continue;
      // The newest stash is labelled by the stash ref, as git decorates it.
      c.refs = {s.index == 0 ? std::string("refs/stash") : "stash@{" + std::to_string(s.index) + "}"};
      // A stash row hangs from its base commit; its index and untracked-files commits are
      // no rows of the history.
      stash_rows.push_back(PageRow{std::move(c), s.message});
    }
  }

  Page page;
  if (request.all) {
    page.rows = merge_stash_rows(std::move(log), std::move(stash_rows));
    return page;
  }
  // The first page holds every stash row (they come with no other page) and fills up with
  // log rows; it shows at least one log row, so that the next page (which skips the log
  // rows shown) moves on even when the stashes alone fill `count`.
  const std::size_t count = request.count;
  if (count == 0) {
    page.has_more = !log.empty() || !stash_rows.empty();
    return page;
  }
  const std::size_t room = count > stash_rows.size() ? count - stash_rows.size() : 1;
  const std::size_t log_kept = std::min(log.size(), room);
  page.has_more = log_commits > log_kept;
  log.resize(log_kept);
  page.rows = merge_stash_rows(std::move(log), std::move(stash_rows));
  return page;
}

}  // namespace korvane::history
