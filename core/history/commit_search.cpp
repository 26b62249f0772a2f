#include "core/history/commit_search.hpp"

#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_parsers.hpp"
#include "core/git/git_text.hpp"

namespace korvane::commit_search {

namespace {

constexpr std::string_view kUnit{"\x1f", 1};

// ---- Counts remembered per refs state ---------------------------------------------------
//
// A count needs a walk of the whole history, which on a large repository costs far more
// than the page itself. The number only changes when a ref moves (or the filters change),
// so it is kept under a digest of every ref and HEAD and asked again only when that differs.

// A digest of where every ref and HEAD point; none when git cannot list them.
std::optional<std::size_t> refs_state(const GitBackend& backend) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: no ref at all yet
  auto out = backend.run(git::Command{"show-ref"}.flag("--head"), options);
  if (!out) return std::nullopt;
  return std::hash<std::string_view>{}(out->out);
}

class CountCache {
 public:
  std::optional<std::uint64_t> find(const std::string& key, std::size_t state) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.first != state) return std::nullopt;
    return it->second.second;
  }

  void store(std::string key, std::size_t state, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    // A handful of repositories and searches at a time; an old entry costs a walk at most.
    if (entries_.size() >= kEntries) entries_.clear();
    entries_[std::move(key)] = {state, count};
  }

 private:
  static constexpr std::size_t kEntries = 256;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<std::size_t, std::uint64_t>> entries_;
};

CountCache& count_cache() {
  static auto* cache = new CountCache;  // pool threads may still search while statics go
  return *cache;
}

void push_filters(git::Command& command, const Filters& filters) {
  if (!filters.message.empty()) {
    command.option("--grep", filters.message);
    command.flag("-i");
  }
  if (!filters.author.empty()) command.option("--author", filters.author);
  if (!filters.after.empty()) command.option("--after", filters.after);
  if (!filters.before.empty()) command.option("--before", filters.before);
  if (!filters.file_path.empty()) command.path(filters.file_path);
}

std::string cache_key(const GitBackend& backend, std::string_view what, const Filters& filters) {
  std::string key = backend.repo_path().string();
  for (std::string_view part : {what, std::string_view(filters.message),
                                std::string_view(filters.author), std::string_view(filters.after),
                                std::string_view(filters.before),
                                std::string_view(filters.file_path)}) {
    key.push_back('\0');
    key += part;
  }
  return key;
}

// "rev-list --count --all" with the filters, through the cache; 0 when git fails.
std::uint64_t count_matches(const GitBackend& backend, const Filters& filters,
                            std::string_view what, const std::optional<std::size_t>& state) {
  const std::string key = cache_key(backend, what, filters);
  if (state) {
    if (auto known = count_cache().find(key, *state)) return *known;
  }
  git::Command command{"rev-list"};
  command.flags({"--count", "--all"});
  push_filters(command, filters);
  auto out = backend.output(command);
  if (!out) return 0;
  const auto count = text::parse_u64(text::trim(*out));
  if (!count) return 0;
  if (state) count_cache().store(key, *state, *count);
  return *count;
}

bool is_zero_id(std::string_view id) {
  return !id.empty() && id.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

GitResult<std::string> resolve_commit(const GitBackend& backend, const std::string& rev) {
  auto out = backend.output(
      git::Command{"rev-parse"}.flag("--verify").end_of_options().arg(rev + "^{commit}"));
  if (!out) {
    return unexpected(
        GitError::described(GitErrorKind::Other, "Commit not found: " + out.error().message()));
  }
  const std::string_view id = text::trim(*out);
  if (id.empty()) {
    return unexpected(GitError::described(GitErrorKind::Other, "Commit not found: " + rev));
  }
  return std::string(id);
}

GitResult<SearchResult> search(const GitBackend& backend, const Filters& filters,
                               std::uint32_t count, std::uint32_t skip) {
  git::Command page{"log"};
  page.flags({"--all", "-z"}).flag(cli_parse::kLogFormat);
  page.option("--skip", std::to_string(skip));
  // One more than the page tells whether more exist.
  page.option("--max-count", std::to_string(std::uint64_t{count} + 1));
  push_filters(page, filters);
  auto out = backend.output(page);
  if (!out) return unexpected(std::move(out).error());

  SearchResult result;
  result.commits = cli_parse::parse_log_output(git::as_text(std::move(*out)));
  result.has_more = result.commits.size() > count;
  if (result.has_more) result.commits.resize(count);

  const auto state = refs_state(backend);
  result.total_count = result.has_more ? count_matches(backend, filters, "matches", state)
                                       : std::uint64_t{skip} + result.commits.size();
  result.repo_total_count = count_matches(backend, Filters{}, "all", state);
  return result;
}

GitResult<SearchResult> lookup(const GitBackend& backend, const std::string& rev) {
  auto id = resolve_commit(backend, rev);
  if (!id) return unexpected(std::move(id).error());
  auto out = backend.output(
      git::Command{"log"}.flags({"-1", "-z"}).flag(cli_parse::kLogFormat).end_of_options().arg(*id));
  if (!out) return unexpected(std::move(out).error());
  SearchResult result;
  result.commits = cli_parse::parse_log_output(git::as_text(std::move(*out)));
  result.total_count = result.commits.size();
  return result;
}

std::vector<ListedChange> parse_raw_numstat(std::string_view raw_numstat_z) {
  const std::vector<std::string_view> fields = text::nul_fields(raw_numstat_z);
  std::size_t i = 0;

  // ":old-mode new-mode old-id new-id STATUS", then one path, or two for a rename or copy.
  // Paths are taken by count, so a name starting with ":" is never read as a record.
  std::vector<ListedChange> out;
  while (i < fields.size() && fields[i].starts_with(':')) {
    const auto header = text::split_whitespace(fields[i++]);
    ListedChange c;
    const std::string_view code = header.size() >= 5 ? header[4] : std::string_view();
    c.change.status = code.empty() ? 'M' : code.front();
    if (header.size() >= 4) c.new_blob = std::string(header[3]);
    const bool pair = c.change.status == 'R' || c.change.status == 'C';
    if (pair && i + 1 < fields.size()) {
      c.change.old_path = std::string(fields[i++]);
      c.change.path = std::string(fields[i++]);
    } else if (i < fields.size()) {
      c.change.path = std::string(fields[i++]);
    }
    out.push_back(std::move(c));
  }

  // "added\tremoved\tpath", or "added\tremoved\t" and then the old and the new path; "-" for
  // the counts of a binary file. Git lists them in the order of the raw records.
  std::size_t row = 0;
  while (i < fields.size()) {
    const auto f = text::splitn(fields[i++], "\t", 3);
    if (f.size() < 3) continue;
    if (row == out.size()) {
      ListedChange c;
      if (f[2].empty() && i + 1 < fields.size()) {
        c.change.status = 'R';
        c.change.old_path = std::string(fields[i]);
        c.change.path = std::string(fields[i + 1]);
      } else {
        c.change.path = std::string(f[2]);
      }
      out.push_back(std::move(c));
    }
    if (f[2].empty()) i += 2;
    FileChange& change = out[row++].change;
    change.binary = f[0] == "-";
    if (!change.binary) {
      change.added = text::parse_u64(f[0]).value_or(0);
      change.removed = text::parse_u64(f[1]).value_or(0);
    }
  }
  return out;
}

GitResult<CommitDetail> detail(const GitBackend& backend, const std::string& rev) {
  auto id = commit_resolve::resolve_commit(backend, rev);
  if (!id) return unexpected(std::move(id).error());

  // Parents, author, date and message in one run; the message last, as it may hold anything.
  auto head = backend.output(git::Command{"log"}
                                 .flags({"-1", "--format=%P%x1f%an%x1f%aI%x1f%B"})
                                 .end_of_options()
                                 .arg(*id));
  if (!head) return unexpected(std::move(head).error());
  const auto f = text::splitn(*head, kUnit, 4);
  CommitDetail d;
  std::vector<std::string_view> parents;
  if (!f.empty()) {
    for (std::string_view p : text::split(text::trim(f[0]), " ")) {
      if (!p.empty()) parents.push_back(p);
    }
  }
  if (f.size() > 1) d.author = text::utf8_lossy(f[1]);
  if (f.size() > 2) d.date = std::string(text::trim(f[2]));
  if (f.size() > 3) d.message = text::utf8_lossy(text::trim(f[3]));

  // A merge is shown against its first parent; diff-tree of a merge alone lists nothing.
  git::Command diff{"diff-tree"};
  diff.flags({"-r", "-M", "-C", "-z", "--raw", "--numstat"});
  if (parents.size() >= 2) {
    diff.end_of_options().arg(parents.front()).arg(*id);
  } else {
    diff.flags({"--root", "--no-commit-id"}).end_of_options().arg(*id);
  }
  auto listed = backend.output(diff);
  if (!listed) return unexpected(std::move(listed).error());
  std::vector<ListedChange> changes = parse_raw_numstat(*listed);

  // The sizes of the binary files in one run, by blob id; a size git cannot give is left out.
  std::string blobs;
  std::vector<FileChange*> sized;
  for (ListedChange& c : changes) {
    if (!c.change.binary || c.new_blob.empty() || is_zero_id(c.new_blob)) continue;
    blobs += c.new_blob;
    blobs.push_back('\n');
    sized.push_back(&c.change);
  }
  if (!sized.empty()) {
    git::RunOptions options;
    options.input = blobs;
    auto sizes = backend.output(
        git::Command{"cat-file"}.flag("--batch-check=%(objectsize)"), options);
    if (sizes) {
      const auto lines = text::lines(*sizes);
      for (std::size_t k = 0; k < sized.size() && k < lines.size(); ++k) {
        sized[k]->size = text::parse_u64(lines[k]);
      }
    }
  }

  d.files.reserve(changes.size());
  for (ListedChange& c : changes) d.files.push_back(std::move(c.change));
  return d;
}

}  // namespace korvane::commit_search
