#include "core/history/blame.hpp"

#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_parsers.hpp"
#include "core/worktree/file_diff.hpp"

namespace korvane::blame {

namespace {

constexpr std::string_view kUnit{"\x1f", 1};

// How many bytes of blame output a byte of the file's size allows.
constexpr std::uint64_t kBlameOutputPerFileByte = 8;

using file_diff::Limits;

// The size of the work tree's entry at `path` (a link's own, never its target's); 0 when
// there is none, and git's blame then says why.
std::uint64_t working_size(const GitBackend& backend, const std::string& path) {
  struct stat st {};
  if (::lstat((backend.repo_path() / path).c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// NUL after each commit, and fields that cannot hold 0x1F: an empty or odd subject keeps
// its place.
constexpr std::string_view kHistoryFormat = "--format=%H%x1f%h%x1f%an%x1f%ar%x1f%s";

}  // namespace

GitResult<Blame> blame_file(const GitBackend& backend, const std::string& path,
                            const std::optional<std::string>& rev) {
  std::optional<std::string> id;
  if (rev) {
    auto resolved = commit_resolve::resolve_commit(backend, *rev);
    if (!resolved) return unexpected(std::move(resolved).error());
    id = std::move(*resolved);
  }
  // A file over the limit is not blamed at all: git would read all of it, and the lines
  // would not fit an answer.
  const std::uint64_t limit = file_diff::limits().file_bytes;
  const std::uint64_t size =
      id ? file_diff::object_size(backend, *id + ":" + path).value_or(0) : working_size(backend, path);
  if (size > limit) return Blame{{}, TooLarge{size, limit, false}};
  // blame does not accept "--end-of-options" before 2.43; the id cannot be read as an
  // option.
  git::Command command{"blame"};
  command.flags({"--date=short", "-p"});
  if (id) command.arg(*id);
  // Porcelain output repeats an id and line numbers on every line, about 50 bytes over the
  // content: this much holds any ordinary file under the limit, and stops a file of millions
  // of empty lines before it is held or parsed.
  auto out = file_diff::capped_output(backend, command.path(path), kBlameOutputPerFileByte * limit);
  if (!out) return unexpected(std::move(out).error());
  if (!*out) return Blame{{}, TooLarge{size, limit, true}};
  return Blame{cli_parse::parse_blame(**out), std::nullopt};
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
  auto id = commit_resolve::resolve_commit(backend, rev);
  if (!id) return unexpected(std::move(id).error());
  // The file's sizes in the commit and in its parents are asked first: the combined diff
  // of a merge reads whole blobs whatever git's big-file threshold says.
  auto parents = backend.output(
      git::Command{"rev-list"}.flags({"--parents", "--max-count=1"}).end_of_options().arg(*id));
  if (!parents) return unexpected(std::move(parents).error());
  const Limits limit = file_diff::limits();
  bool too_large = false;
  bool in_parent = false;
  const auto ids = text::split_whitespace(*parents);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto size = file_diff::object_size(backend, std::string(ids[i]) + ":" + path);
    if (size && *size > limit.file_bytes) too_large = true;
    if (i > 0 && size) in_parent = true;
  }
  if (!too_large) {
    git::Command show{"show"};
    show.config("core.bigFileThreshold", std::to_string(limit.file_bytes));
    auto out = file_diff::capped_output(backend, show.end_of_options().arg(*id).path(path),
                                        limit.answer_bytes);
    if (!out) return unexpected(std::move(out).error());
    if (*out) return std::move(**out);
  }
  // The commit as git shows it, with the short form of a diff too large to show.
  auto header = backend.output(git::Command{"show"}.flag("--no-patch").end_of_options().arg(*id));
  if (!header) return unexpected(std::move(header).error());
  return *header + "\n" + file_diff::too_large_diff(path, !in_parent);
}

GitResult<std::vector<ReflogEntry>> head_reflog(const GitBackend& backend, std::uint64_t limit) {
  if (limit == 0) return std::vector<ReflogEntry>{};
  return backend.reflog("HEAD", limit);
}

}  // namespace korvane::blame
