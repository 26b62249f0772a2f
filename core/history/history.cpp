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
#include "core/history/log_walk.hpp"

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

// Stash rows join the log rows without moving them: re-sorting the whole list by author
// time would put a rebased commit (authored before its parent) above its parent and break
// the graph.
StashMerger::StashMerger(std::vector<PageRow> stashes, std::size_t hold_limit)
    : waiting_(std::move(stashes)), hold_limit_(hold_limit) {
  std::stable_sort(waiting_.begin(), waiting_.end(), [](const PageRow& a, const PageRow& b) {
    return a.commit.author_time > b.commit.author_time;
  });
}

namespace {
const std::string* base_of(const PageRow& stash) {
  return stash.commit.parents.empty() ? nullptr : &stash.commit.parents.front();
}
}  // namespace

void StashMerger::add(CommitInfo row, std::vector<PageRow>& out) {
  if (!waiting_.empty() || !pending_.empty()) {
    // A stash that a branch reaches is that branch's log row.
    std::erase_if(waiting_, [&](const PageRow& s) { return s.commit.hash == row.hash; });
    if (std::erase_if(pending_, [&](const Pending& p) { return p.hash == row.hash; })) {
      std::erase_if(held_, [&](const PageRow& r) { return r.is_stash() && r.commit.hash == row.hash; });
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      const std::string* base = base_of(*it);
      const bool at_base = base && *base == row.hash;
      if (row.author_time < it->commit.author_time || at_base) {
        // Its commit comes before its base if a ref reaches it: until the base has passed it
        // is not sure to be a row of its own.
        if (base && !at_base) pending_.push_back(Pending{it->commit.hash, *base});
        held_.push_back(std::move(*it));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(pending_, [&](const Pending& p) { return p.base == row.hash; });
  }
  held_.push_back(PageRow{std::move(row), std::nullopt});
  if (pending_.empty() || held_.size() > hold_limit_) release(out);
}

void StashMerger::release(std::vector<PageRow>& out) {
  if (out.empty()) {
    out.swap(held_);
  } else {
    for (auto& r : held_) out.push_back(std::move(r));
    held_.clear();
  }
  pending_.clear();
}

void StashMerger::finish(std::vector<PageRow>& out) {
  for (auto& s : waiting_) held_.push_back(std::move(s));
  waiting_.clear();
  release(out);
}

std::vector<PageRow> stash_rows(const GitBackend& backend, bool show) {
  std::vector<PageRow> rows;
  if (!show) return rows;
  const std::vector<StashEntry> stash_list = page_stashes(backend);
  std::unordered_map<std::string, const StashEntry*> entry_of;
  std::vector<std::string> ids;
  for (const auto& s : stash_list) {
    if (!is_object_id(s.hash)) continue;
    if (entry_of.emplace(s.hash, &s).second) ids.push_back(s.hash);
  }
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
    rows.push_back(PageRow{std::move(c), s.message});
  }
  return rows;
}

namespace {

// A page from the log rows after `skip`: `log` holds up to count + 1 of them. Also says how
// many of them the page shows.
Page assemble_page(const GitBackend& backend, const PageRequest& request, std::vector<CommitInfo> log,
                   std::size_t& log_kept) {
  const std::size_t log_commits = log.size();
  // Stash rows of their own come with the first page only: a later page starts after the
  // log rows shown before it, and no stash row appears twice.
  std::vector<PageRow> stashes = request.skip == 0 ? stash_rows(backend, request.show_stashes)
                                                   : std::vector<PageRow>{};
  // A stash that a branch or tag reaches is a commit of that branch's history: it stays the
  // log row git gives (a log row, which `skip` counts) and is not added again.
  if (!stashes.empty()) {
    std::unordered_set<std::string_view> listed;
    for (const auto& c : log) listed.insert(c.hash);
    std::erase_if(stashes, [&](const PageRow& s) { return listed.contains(s.commit.hash); });
  }
  Page page;
  log_kept = 0;
  // The first page holds every stash row (they come with no other page) and fills up with
  // log rows; it shows at least one log row, so that the next page (which skips the log
  // rows shown) moves on even when the stashes alone fill `count`.
  const std::size_t count = request.count;
  if (count == 0) {
    page.has_more = !log.empty() || !stashes.empty();
    return page;
  }
  const std::size_t room = count > stashes.size() ? count - stashes.size() : 1;
  log_kept = std::min(log.size(), room);
  page.has_more = log_commits > log_kept;
  log.resize(log_kept);
  StashMerger merger(std::move(stashes));
  for (auto& c : log) merger.add(std::move(c), page.rows);
  merger.finish(page.rows);
  return page;
}

}  // namespace

GitResult<Page> log_page(const GitBackend& backend, const PageRequest& request) {
  auto loaded = load_log(backend, request);
  if (!loaded) return unexpected(std::move(loaded).error());
  if (request.all) {
    Page page;
    StashMerger merger(stash_rows(backend, request.show_stashes));
    for (auto& c : *loaded) merger.add(std::move(c), page.rows);
    merger.finish(page.rows);
    return page;
  }
  std::size_t log_kept = 0;
  return assemble_page(backend, request, std::move(*loaded), log_kept);
}

GitResult<Page> log_page(const std::shared_ptr<const GitBackend>& backend, const std::string& repo,
                         const PageRequest& request, KeptWalks& kept) {
  if (request.all) return log_page(*backend, request);
  auto walk = kept.take(backend, repo, request.skip);
  // One more than the page: it tells whether more exist.
  auto log = walk->peek(std::size_t{request.count} + 1);
  if (!log) return unexpected(std::move(log).error());
  std::size_t log_kept = 0;
  Page page = assemble_page(*backend, request, std::move(*log), log_kept);
  walk->drop(log_kept);
  kept.give_back(repo, std::move(walk));
  return page;
}

}  // namespace korvane::history
