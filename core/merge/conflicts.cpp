#include "core/merge/conflicts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/git/process.hpp"
#include "core/git/work_tree.hpp"
#include "core/merge/merge_ops.hpp"
#include "core/worktree/file_diff.hpp"
#include "core/worktree/worktree_path.hpp"

namespace korvane::conflicts {

namespace {

Unexpected<GitError> refuse(std::string message) {
  return unexpected(GitError::other(std::move(message)));
}

Unexpected<GitError> os_failure(std::string_view what, int err) {
  return refuse(std::string(what) + process::os_error_text(err));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Unmerged paths are relative to the top, whatever directory the repository was opened
// at: the runs that name one start there.
GitResult<std::string> top_of(const GitBackend& backend) {
  auto top = work_tree::top(backend.repo_path().native());
  if (!top) return unexpected(std::move(top).error());
  return top;
}

// The stages the index holds for exactly `file` while it is unmerged; none for a clean
// tracked file, an untracked one, or a directory holding conflicted files.
GitResult<Stages> unmerged_stages(const std::string& top, const std::string& file) {
  const auto out = git::output(
      top, git::Command{"ls-files"}.flags({"-z", "--unmerged", "--full-name"}).path(file));
  if (!out) return unexpected(out.error());
  Stages stages;
  for (const auto entry : text::nul_fields(*out)) {
    // "<mode> <object> <stage>\t<path>"
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos || tab < 2 || entry.substr(tab + 1) != file) continue;
    switch (entry[tab - 1]) {
      case '1': stages.base = true; break;
      case '2': stages.ours = true; break;
      case '3': stages.theirs = true; break;
      default: break;
    }
  }
  return stages;
}

struct Conflicted {
  std::string top;
  Stages stages;
};

// The top of the work tree and the stages of `file`, once it is known to be conflicted
// there: settling a file writes and stages it, which is only the merge editor's to do while
// git waits for it.
GitResult<Conflicted> conflicted(const GitBackend& backend, const std::string& file) {
  if (auto bad = worktree::check_path(file)) return refuse(std::move(*bad));
  auto top = top_of(backend);
  if (!top) return unexpected(std::move(top).error());
  const auto stages = unmerged_stages(*top, file);
  if (!stages) return unexpected(stages.error());
  if (!stages->any()) return refuse(file + " is not a conflicted file");
  return Conflicted{std::move(*top), *stages};
}

// A failed step of settling a file, named before git's own words: "error: path 'x' does not
// have our version" alone does not tell the user what was being done. A lock keeps its own
// error, whose details the page acts on.
GitError failed_step(const GitError& error, const std::string& step) {
  if (error.kind() == GitErrorKind::StaleLock || error.kind() == GitErrorKind::LockContention) {
    return error;
  }
  return GitError::described(error.kind(), step + ": " + error.message());
}

// Replaces the content of the regular file `rel` below `top`. Every directory on the way
// is opened without following a link, and so is the file, so the write can never land
// outside the work tree.
GitResult<void> write_in_tree(const std::string& top, std::string_view rel,
                              std::string_view content) {
  constexpr std::string_view kFailed = "Failed to write file: ";
  std::vector<std::string> steps;
  for (const auto& step : text::split(rel, "/")) {
    if (!step.empty() && step != ".") steps.emplace_back(step);
  }
  if (steps.empty()) return refuse("Invalid path: " + std::string(rel));

  UniqueFd dir(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return os_failure(kFailed, errno);
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    UniqueFd next(
        ::openat(dir.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return os_failure(kFailed, errno);
    dir = std::move(next);
  }
  const char* name = steps.back().c_str();
  struct stat st {};
  if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return refuse(std::string(kFailed) + std::string(rel) + " is a symbolic link");
  }
  // O_NOFOLLOW again: the entry may have been swapped for a link since the look above.
  UniqueFd fd(
      ::openat(dir.get(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.ok()) return os_failure(kFailed, errno);
  if (::fstat(fd.get(), &st) != 0) return os_failure(kFailed, errno);
  if (!S_ISREG(st.st_mode)) {
    return refuse(std::string(kFailed) + std::string(rel) + " is not a regular file");
  }

  std::string current;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(kFailed, errno);
    }
    if (n == 0) break;
    current.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!is_mergeable_text(current)) {
    return refuse("Not a text file: " + std::string(rel) +
                  " \xE2\x80\x94 resolve it with ours or theirs");
  }
  if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0 ||
      !write_all(fd.get(), content) || !fd.close()) {
    return os_failure(kFailed, errno);
  }
  return {};
}

GitResult<void> stage(const std::string& top, const std::string& file) {
  // A working file the user deleted stages as the path's removal.
  auto added = git::run(top, git::Command{"add"}.path(file));
  if (!added) return unexpected(failed_step(added.error(), "Could not stage " + file));
  return {};
}

// Fills `into`, in order, from `cat-file --batch` output: "<id> <type> <size>" and the
// bytes for an object found, "<name> missing" (or "ambiguous") for one that is not.
void read_batch(std::string_view out, std::array<std::string*, 3> into) {
  std::size_t at = 0;
  for (std::string* target : into) {
    const std::size_t eol = out.find('\n', at);
    if (eol == std::string_view::npos) return;
    const std::string_view header = out.substr(at, eol - at);
    at = eol + 1;
    if (header.ends_with(" missing") || header.ends_with(" ambiguous")) continue;
    const std::size_t type_at = header.find(' ');
    const std::size_t size_at = header.rfind(' ');
    if (type_at == std::string_view::npos || type_at == size_at) return;
    const auto size = text::parse_u64(header.substr(size_at + 1));
    if (!size || *size > out.size() - at) return;
    if (header.substr(type_at + 1, size_at - type_at - 1) == "blob") {
      target->assign(out.substr(at, *size));
    }
    at += *size + 1;  // the bytes and the line feed after them
  }
}

// The size in a `cat-file --batch-check` line ("<id> <type> <size>"); none for a name git
// reports missing or ambiguous.
std::optional<std::uint64_t> batch_check_size(std::string_view line) {
  if (line.ends_with(" missing") || line.ends_with(" ambiguous")) return std::nullopt;
  const auto space = line.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return text::parse_u64(line.substr(space + 1));
}

// Whether a stage named in `specs` (":<n>:<path>"), or the work tree's file at `rel` below
// `root`, is larger than `limit`. Only sizes are asked: nothing is read.
bool any_version_larger(std::string_view repo_path, const std::array<std::string, 3>& specs,
                        const std::string& root, const std::string& rel, std::uint64_t limit) {
  struct stat st {};
  if (::lstat((std::filesystem::path(root) / rel).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > limit) {
    return true;
  }
  if (rel.find_first_of("\r\n") == std::string::npos) {
    std::string input;
    for (const auto& spec : specs) input.append(spec).push_back('\n');
    git::RunOptions options;
    options.input = input;
    auto out = git::output(repo_path, git::Command{"cat-file"}.flag("--batch-check"), options);
    if (!out) return false;
    for (const std::string_view line : text::split(*out, "\n")) {
      if (const auto size = batch_check_size(line); size && *size > limit) return true;
    }
    return false;
  }
  for (const auto& spec : specs) {
    git::RunOptions options;
    options.accept = {0, 128};  // 128: the stage does not exist
    auto out = git::run(repo_path, git::Command{"cat-file"}.flag("-s").arg(spec), options);
    if (!out || out->exit_code != 0) continue;
    if (const auto size = text::parse_u64(text::trim(out->out)); size && *size > limit) return true;
  }
  return false;
}

}  // namespace

bool is_mergeable_text(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && text::is_valid_utf8(bytes);
}

std::optional<Resolution> resolution_named(std::string_view name) {
  if (name == "ours") return Resolution::Ours;
  if (name == "theirs") return Resolution::Theirs;
  if (name == "manual") return Resolution::Manual;
  return std::nullopt;
}

namespace {

// The three stages of `file` from one `cat-file --batch` run ("<spec>\n" each, no line
// break in the name), watched as git writes them: a version past `limit` ends the run at its
// header, before its bytes come. Which stages git printed tells which the index holds.
struct StageBatch {
  std::string out;  // git's output; its versions are whole unless `too_large`
  std::array<bool, 3> present{};
  bool too_large = false;
};

std::optional<StageBatch> read_stage_batch(std::string_view repo_path, const std::string& file,
                                           std::uint64_t limit) {
  std::string input;
  for (const char* stage : {":1:", ":2:", ":3:"}) input.append(stage).append(file).push_back('\n');
  StageBatch batch;
  std::size_t stage = 0;
  std::size_t at = 0;  // where the next header begins in `out`, once the bytes before it came
  git::RunOptions options;
  options.input = input;
  options.on_stdout = [&](std::string_view piece) {
    batch.out.append(piece);
    while (stage < 3 && at <= batch.out.size()) {
      const std::size_t eol = batch.out.find('\n', at);
      if (eol == std::string::npos) return true;
      const std::string_view header = std::string_view(batch.out).substr(at, eol - at);
      const auto size = batch_check_size(header);
      batch.present[stage++] = size.has_value();
      if (size && *size > limit) {
        batch.too_large = true;
        return false;
      }
      at = eol + 1 + (size ? *size + 1 : 0);
    }
    return true;
  };
  auto ran = git::run(repo_path, git::Command{"cat-file"}.flag("--batch"), options);
  if (!ran && !batch.too_large) return std::nullopt;
  return batch;
}

}  // namespace

GitResult<ConflictVersions> read_versions(std::string_view repo_path, const std::string& file) {
  if (auto bad = worktree::check_path(file)) return refuse(std::move(*bad));
  ConflictVersions versions;
  const auto top = work_tree::top(repo_path);
  const std::string root = top ? *top : std::string(repo_path);
  const std::uint64_t limit = file_diff::limits().file_bytes;
  const std::array<std::pair<std::string_view, std::string*>, 3> stages = {
      {{":1:", &versions.base}, {":2:", &versions.ours}, {":3:", &versions.theirs}}};
  // Which sides hold the file tells an empty version from a deleted one; a failed listing
  // reads as none, like a stage git cannot give.
  const auto list_stages = [&] {
    if (auto listed = unmerged_stages(root, file)) versions.stages = *listed;
  };
  // A version past the limit would be held several times over on its way to the page (the
  // stages, their text, the answer), as a diff or a blame of it would be: none is kept.
  struct stat st {};
  if (::lstat((std::filesystem::path(root) / file).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > limit) {
    list_stages();
    versions.too_large = true;
    return versions;
  }
  // ":<n>:<path>" is a revision, not a pathspec: the path in it is always literal. The three
  // stages come from one batch run, which also tells which of them the index holds; a name
  // with a line break cannot be a batch line.
  if (file.find_first_of("\r\n") == std::string::npos) {
    auto batch = read_stage_batch(repo_path, file, limit);
    // Every stage there says the index holds all three; a stage git did not print may still
    // be an entry it cannot show (a submodule's commit), which the index listing tells.
    if (batch && batch->present == std::array<bool, 3>{true, true, true}) {
      versions.stages = {.base = true, .ours = true, .theirs = true};
    } else {
      list_stages();
    }
    if (batch && batch->too_large) {
      versions.too_large = true;
      return versions;
    }
    // As with one run per stage, a version git cannot give stays empty.
    if (batch) read_batch(batch->out, {stages[0].second, stages[1].second, stages[2].second});
  } else {
    list_stages();
    if (any_version_larger(repo_path, {":1:" + file, ":2:" + file, ":3:" + file}, root, file,
                           limit)) {
      versions.too_large = true;
      return versions;
    }
    for (const auto& [stage, into] : stages) {
      auto out = git::output(repo_path, git::Command{"show"}.arg(std::string(stage) + file));
      if (out) *into = std::move(*out);
    }
  }
  if (auto entry = worktree::read_entry(root, file)) versions.working = std::move(entry->content);
  return versions;
}

GitResult<void> resolve(const GitBackend& backend, const std::string& file,
                        Resolution resolution) {
  auto found = conflicted(backend, file);
  if (!found) return unexpected(std::move(found).error());
  const auto& [top, stages] = *found;
  if (resolution == Resolution::Manual) return stage(top, file);
  const bool ours = resolution == Resolution::Ours;
  if (!(ours ? stages.ours : stages.theirs)) {
    // That side deleted the file: taking it is the deletion. "checkout --ours" would only
    // say the side has no version and leave the path unmerged.
    auto removed = git::run(top, git::Command{"rm"}.flag("--quiet").path(file));
    if (!removed) return unexpected(failed_step(removed.error(), "Could not delete " + file));
    return {};
  }
  git::Command take{"checkout"};
  take.flag(ours ? "--ours" : "--theirs").path(file);
  if (auto taken = git::run(top, take); !taken) {
    return unexpected(failed_step(
        taken.error(), std::string("Could not take ") + (ours ? "our" : "their") + " version of " + file));
  }
  return stage(top, file);
}

GitResult<void> write_resolved(const GitBackend& backend, const std::string& file,
                               std::string_view content) {
  auto found = conflicted(backend, file);
  if (!found) return unexpected(std::move(found).error());
  if (auto written = write_in_tree(found->top, file, content); !written) return written;
  return stage(found->top, file);
}

}  // namespace korvane::conflicts
