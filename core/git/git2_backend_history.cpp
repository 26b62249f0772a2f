// History, blame and reflog reads of the libgit2 backend.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git2_backend.hpp"
#include "core/git/git2_handles.hpp"
#include "core/git/git_args.hpp"

namespace fs = std::filesystem;

namespace korvane {

using namespace git2_detail;

namespace {

Unexpected<GitError> refuse(const std::string& message) {
  return unexpected(GitError::other(message));
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

git_oid parse_oid(std::string_view hex) {
  git_oid id{};
  if (hex.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&id, hex.data(), hex.size()) < 0) {
    git_error_clear();
    raise(GitError::other("Unexpected commit id from git: " + std::string(hex)));
  }
  return id;
}

CommitPtr lookup_commit(git_repository* repo, const git_oid& id) {
  git_commit* raw = nullptr;
  check(git_commit_lookup(&raw, repo, &id));
  return CommitPtr{raw};
}

// The commit a caller's revision names, or libgit2's error for it.
git_oid resolve_commit(git_repository* repo, const std::string& rev) {
  git_object* raw = nullptr;
  check(git_revparse_single(&raw, repo, rev.c_str()));
  ObjectPtr obj{raw};
  git_object* peeled = nullptr;
  check(git_object_peel(&peeled, obj.get(), GIT_OBJECT_COMMIT));
  ObjectPtr commit{peeled};
  return *git_object_id(commit.get());
}

}  // namespace

// --- since -------------------------------------------------------------------------------

std::optional<std::int64_t> parse_since_to_epoch(std::string_view text, std::int64_t now) {
  const auto words = text::split_whitespace(text);
  if (words.size() < 3 || words[2] != "ago") return std::nullopt;
  std::string_view number = words[0];
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  const auto magnitude = text::parse_u64(number);
  if (!magnitude ||
      *magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  struct Unit {
    std::string_view one, many;
    std::int64_t seconds;
  };
  static constexpr Unit kUnits[] = {{"minute", "minutes", 60},    {"hour", "hours", 3600},
                                    {"day", "days", 86400},       {"week", "weeks", 604800},
                                    {"month", "months", 2592000}, {"year", "years", 31536000}};
  const auto unit = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const Unit& u) {
    return words[1] == u.one || words[1] == u.many;
  });
  if (unit == std::end(kUnits)) return std::nullopt;
  std::int64_t span = 0;
  const std::int64_t n = static_cast<std::int64_t>(*magnitude) * (negative ? -1 : 1);
  std::int64_t result = 0;
  if (__builtin_mul_overflow(n, unit->seconds, &span) ||
      __builtin_sub_overflow(now, span, &result)) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::int64_t> parse_since_to_epoch(std::string_view text) {
  const std::int64_t now = now_seconds();
  if (now < 0) return std::nullopt;
  return parse_since_to_epoch(text, now);
}

// --- log ---------------------------------------------------------------------------------
//
// The order of a history page comes from git: libgit2's topological walk prepares the
// whole history before it yields the first commit (over a second on large repositories),
// while git answers from its commit-graph in a fraction of that. Commits themselves are
// read with libgit2, so records and ref labels are the same as everywhere else here.

namespace {

// "--date-order": parents after all their children, otherwise newest first by commit
// time, the order of a topological walk sorted by time.
std::vector<CommitInfo> commits_for(git_repository* repo, const RefLabels& labels,
                                    const std::vector<git_oid>& ids) {
  std::vector<CommitInfo> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    CommitPtr c = lookup_commit(repo, id);
    out.push_back(commit_to_info(c.get(), labels));
  }
  return out;
}

std::string run_rev_list(const GitBackend& backend, const git::Command& command) {
  auto out = backend.output(command);
  if (!out) raise(std::move(out).error());
  return std::move(*out);
}

}  // namespace

GitResult<std::vector<CommitInfo>> Git2Backend::log(std::uint64_t count, std::uint64_t skip,
                                                    const std::optional<std::string>& start) const {
  if (start) {
    if (auto bad = git::check_revision(*start)) return refuse(*bad);
  }
  return guarded([&]() -> GitResult<std::vector<CommitInfo>> {
    RepoPtr repo = open_read_handle(path_text_);
    auto labels = ref_labels(repo.get());
    git_oid tip{};
    if (start) {
      tip = resolve_commit(repo.get(), *start);
    } else {
      check(git_reference_name_to_id(&tip, repo.get(), "HEAD"));
    }
    // Only an object id reaches git, so nothing a caller typed can become an option.
    git::Command cmd{"rev-list"};
    cmd.flags({"--date-order", "--skip=" + std::to_string(skip)});
    if (count > 0) cmd.flag("--max-count=" + std::to_string(count));
    const std::string out = run_rev_list(*this, cmd.arg(oid_hex(tip)).paths({}));
    std::vector<git_oid> ids;
    ids.reserve(count > 0 ? count : 256);
    for (std::string_view line : text::lines(out)) {
      if (!line.empty()) ids.push_back(parse_oid(line));
    }
    return commits_for(repo.get(), *labels, ids);
  });
}

GitResult<std::vector<CommitInfo>> Git2Backend::log_all(
    std::uint64_t count, const std::optional<std::string>& since) const {
  return guarded([&]() -> GitResult<std::vector<CommitInfo>> {
    RepoPtr repo = open_read_handle(path_text_);
    auto labels = ref_labels(repo.get());
    const std::optional<std::int64_t> cutoff = since ? parse_since_to_epoch(*since) : std::nullopt;
    git::Command cmd{"rev-list"};
    cmd.flags({"--date-order", "--glob=refs/*"});
    // With a cut-off the walk goes on past older commits (a newer one may lie behind an
    // older one when clocks were wrong), so git lists every commit with its time and the
    // filter and the count apply here.
    if (cutoff) {
      cmd.flag("--timestamp");
    } else if (count > 0) {
      cmd.flag("--max-count=" + std::to_string(count));
    }
    const std::string out = run_rev_list(*this, cmd.paths({}));
    std::vector<git_oid> ids;
    ids.reserve(count > 0 ? count : 256);
    for (std::string_view line : text::lines(out)) {
      if (line.empty()) continue;
      if (cutoff) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const auto time = text::parse_i64(line.substr(0, space));
        if (!time || *time < *cutoff) continue;
        line.remove_prefix(space + 1);
      }
      ids.push_back(parse_oid(line));
      if (count > 0 && ids.size() >= count) break;
    }
    return commits_for(repo.get(), *labels, ids);
  });
}

// --- blame -------------------------------------------------------------------------------

// Blame runs through git: libgit2 1.5's blame is about four times slower than git on a file
// with a long history, and its buffer blame (needed for a working file with local edits)
// misplaces lines once several hunks differ. git answers both, uncommitted lines included.
GitResult<std::vector<BlameLine>> Git2Backend::blame(const std::string& path,
                                                     const std::optional<std::string>& rev) const {
  return cli_.blame(path, rev);
}

// --- reflog ------------------------------------------------------------------------------

GitResult<std::vector<ReflogEntry>> Git2Backend::reflog(const std::string& ref,
                                                        std::uint64_t limit) const {
  if (auto bad = git::check_revision(ref)) return refuse(*bad);
  return guarded([&]() -> GitResult<std::vector<ReflogEntry>> {
    RepoPtr repo = open_read_handle(path_text_);
    git_reflog* raw = nullptr;
    check(git_reflog_read(&raw, repo.get(), ref.c_str()));
    ReflogPtr log{raw};
    const std::size_t n = std::min<std::uint64_t>(git_reflog_entrycount(log.get()), limit);
    std::vector<ReflogEntry> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const git_reflog_entry* e = git_reflog_entry_byindex(log.get(), i);
      if (!e) return refuse("Reflog index out of bounds");
      ReflogEntry r;
      r.hash = oid_hex(*git_reflog_entry_id_new(e));
      r.selector = oid_hex(*git_reflog_entry_id_old(e));
      r.message = lossy(git_reflog_entry_message(e));
      if (const git_signature* who = git_reflog_entry_committer(e)) {
        r.name = lossy(who->name);
        r.time = static_cast<std::int64_t>(who->when.time);
      }
      out.push_back(std::move(r));
    }
    return out;
  });
}

}  // namespace korvane
