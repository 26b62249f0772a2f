#include "core/history/blame.hpp"

#include <string_view>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/history/commit_search.hpp"

namespace korvane::blame {

namespace {

constexpr std::string_view kUnit{"\x1f", 1};

// NUL after each commit, and fields that cannot hold 0x1F: an empty or odd subject keeps
// its place.
constexpr std::string_view kHistoryFormat = "--format=%H%x1f%h%x1f%an%x1f%ar%x1f%s";

}  // namespace

GitResult<std::vector<BlameLine>> blame_file(const GitBackend& backend, const std::string& path,
                                             const std::optional<std::string>& rev) {
  if (!rev) return backend.blame(path, std::nullopt);
  auto id = commit_search::resolve_commit(backend, *rev);
  if (!id) return unexpected(std::move(id).error());
  return backend.blame(path, *id);
}

GitResult<std::vector<HistoryEntry>> file_history(const GitBackend& backend,
                                                  const std::string& path) {
  auto out = backend.output(git::Command{"log"}.flags({"--follow", "-z"}).flag(kHistoryFormat).path(path));
  if (!out) return unexpected(std::move(out).error());
  std::vector<HistoryEntry> entries;
  for (std::string_view record : text::nul_fields(*out)) {
    const auto f = text::splitn(record, kUnit, 5);
    if (f.size() < 5) continue;
    entries.push_back({std::string(f[0]), std::string(f[1]), text::utf8_lossy(f[2]),
                       text::utf8_lossy(f[3]), text::utf8_lossy(f[4])});
  }
  return entries;
}

GitResult<std::string> file_diff_at_commit(const GitBackend& backend, const std::string& path,
                                           const std::string& rev) {
  auto id = commit_search::resolve_commit(backend, rev);
  if (!id) return unexpected(std::move(id).error());
  return backend.output(git::Command{"show"}.end_of_options().arg(*id).path(path));
}

GitResult<std::vector<ReflogEntry>> head_reflog(const GitBackend& backend, std::uint64_t limit) {
  if (limit == 0) return std::vector<ReflogEntry>{};
  return backend.reflog("HEAD", limit);
}

}  // namespace korvane::blame
