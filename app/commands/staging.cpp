/*
 * Changes a repository's index and work tree: stages and unstages files or hunks, discards changes
 * and removes a stale index lock. The staging and discarding commands run git through off_main and
 * then drop the cached status, whether or not git succeeded. Staging whole files first looks for a
 * stale lock and answers with its age and path; remove_stale_index_lock repeats that test before
 * it deletes anything. Paths given for staging or discarding must pass check_worktree_path before
 * git sees them. Discarding single paths ends in discard_path, which chooses between checkout,
 * clean or both.
 */
#include "app/commands/staging.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/git.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Blank, RIGHTWARDS ARROW, blank: the form the commit panel gives a rename.
constexpr std::string_view kRenameSeparator = " \xE2\x86\x92 ";

// The index lock of the work tree at `repo_path`. A linked worktree's ".git" is a file
// naming its own git directory ("gitdir: <path>"), where its index and lock live. Read here
// rather than asked of git: the test runs before any git run and on the task thread.
fs::path lock_path(std::string_view repo_path) {
  const fs::path repo{std::string(repo_path)};
  const fs::path dot_git = repo / ".git";
  std::error_code ec;
  // With `ec` given, a missing or unreadable ".git" does not throw and falls through to the
  // default path at the end.
  if (fs::is_regular_file(dot_git, ec)) {
    std::ifstream in(dot_git);
    std::string line;
    constexpr std::string_view kPrefix = "gitdir: ";
    // Only the first line is read, and the prefix must stand at its very start.
    if (std::getline(in, line) && line.rfind(kPrefix, 0) == 0) {
      std::string dir = line.substr(kPrefix.size());
      while (!dir.empty() && (dir.back() == '\r' || dir.back() == ' ')) dir.pop_back();
      if (!dir.empty()) {
        const fs::path git_dir(dir);
        // A relative directory is taken from the work tree, not from the process's current
        // directory. For a work tree /w, "gitdir: ../r/.git/worktrees/w" gives
        // /w/../r/.git/worktrees/w/index.lock.
        return (git_dir.is_absolute() ? git_dir : repo / git_dir) / "index.lock";
      }
    }
  }
  // Used for an ordinary ".git" directory, and also for a ".git" file that names no directory. In
  // that second case the path cannot exist, so no lock is found.
  return dot_git / "index.lock";
}

// The closures run by off_main report plain text; this makes it a command failure once they are
// done.
Unexpected<Failure> fail(std::string message) {
  return unexpected(Failure(CommandError::from_message(std::move(message))));
}

// Every path of the list must stay inside the work tree.
std::optional<std::string> check_all(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (auto bad = check_worktree_path(p)) return bad;
  }
  return std::nullopt;
}

enum class Direction { Stage, Unstage };

CommandResult stage_files_inner(RepoPool& pool, const std::string& repo_path,
                                std::vector<std::string> files, Direction direction) {
  const bool stage = direction == Direction::Stage;
  // Before anything else: a crashed git run's lock would make git fail with a message the
  // user cannot act on, so name the lock and its age instead.
  if (const StaleLockTest lock = detect_stale_index_lock(repo_path); lock.stale) {
    return unexpected(stale_lock_error(repo_path, lock.age_seconds, stage ? "stage" : "unstage"));
  }
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main(
      [backend = *backend, files = std::move(files), stage]() -> Expected<void, std::string> {
        // Renames are split before the check so that each side is tested by itself. Unsplit, "a →
        // ../b" has the parts "a → .." and "b", neither of which is "..", and would pass. One bad
        // path refuses the whole list before git runs.
        const std::vector<std::string> paths = expand_rename_paths(files);
        if (auto bad = check_all(paths)) return unexpected(std::move(*bad));
        auto r = stage ? backend->stage_files(paths) : backend->unstage_files(paths);
        if (!r) return unexpected(r.error().message());
        return {};
      });
  // Done before the result is looked at, because a git run that failed may still have changed
  // something.
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json(stage ? "Staged" : "Unstaged");
}

CommandResult apply_hunk(RepoPool& pool, const std::string& repo_path, std::string patch,
                         Direction direction) {
  const bool stage = direction == Direction::Stage;
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main(
      [backend = *backend, patch = std::move(patch), stage]() -> Expected<void, std::string> {
        // --cached changes the index alone and leaves the work tree as it is; --reverse takes the
        // hunk out again. --recount makes git work out the line counts of the hunk headers itself,
        // so a patch cut down to some of its lines still applies. The final "-" reads the patch
        // from standard input.
        std::vector<std::string> args{"apply", "--cached"};
        if (!stage) args.push_back("--reverse");
        args.insert(args.end(), {"--recount", "--allow-empty", "-"});
        auto r = backend->run_raw_with_stdin(args, patch);
        if (!r) {
          return unexpected((stage ? "Failed to stage hunk: " : "Failed to unstage hunk: ") +
                            r.error().message());
        }
        return {};
      });
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json(stage ? "Hunk staged" : "Hunk unstaged");
}

CommandResult discard_file_inner(const std::string& repo_path, std::string file) {
  auto done =
      off_main([repo_path, file = std::move(file)]() { return discard_path(repo_path, file); });
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json("Discarded");
}

CommandResult discard_files_inner(const std::string& repo_path, std::vector<std::string> files) {
  // A file that fails does not stop the others. If "a.txt" can be discarded, ["a.txt", "../b"]
  // answers with "a.txt" under "discarded" and "../b" under "failed" with its message, and the
  // command itself succeeds.
  auto report = off_main([repo_path, files = std::move(files)]() -> Expected<json, std::string> {
    json discarded = json::array();
    json failed = json::array();
    for (const auto& file : files) {
      if (auto r = discard_path(repo_path, file); r) {
        discarded.push_back(file);
      } else {
        failed.push_back({{"error", r.error()}, {"file", file}});
      }
    }
    return json{{"discarded", std::move(discarded)}, {"failed", std::move(failed)}};
  });
  invalidate_status_cache(repo_path);
  if (!report) return fail(std::move(report).error());
  return std::move(*report);
}

CommandResult discard_all_inner(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main([backend = *backend]() -> Expected<void, std::string> {
    // This checkout copies the index over the work tree, so content that is already staged stays
    // staged. The clean below runs only if it succeeds; when the clean fails, the tracked files
    // have already been restored.
    if (auto r = backend->run_raw({"checkout", "--", "."}); !r)
      return unexpected(r.error().message());
    // Without -x: ignored files (build output, local settings) are not the user's changes.
    if (auto r = backend->run_raw({"clean", "-fd"}); !r) return unexpected(r.error().message());
    return {};
  });
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json("All changes discarded");
}

CommandResult remove_stale_index_lock(const std::string& repo_path) {
  // Tested again at the moment of removal, since an earlier answer about the lock may be out of
  // date by now.
  const StaleLockTest lock = detect_stale_index_lock(repo_path);
  if (!lock.stale) {
    return unexpected(CommandError::structured(
        ErrorCode::LockContention,
        "Lock is no longer stale (may now be held by an active git operation)",
        "remove-index-lock"));
  }
  const fs::path path = lock_path(repo_path);
  std::error_code ec;
  // fs::remove returns false without setting `ec` when the file was already gone, so the text for
  // ENOENT stands in as the reason.
  if (!fs::remove(path, ec) || ec) {
    const std::string reason = ec ? ec.message() : std::strerror(ENOENT);
    return unexpected(CommandError::structured(
        ErrorCode::Internal, "Failed to remove " + text::utf8_lossy(path.string()) + ": " + reason,
        "remove-index-lock"));
  }
  return json(nullptr);
}

}  // namespace

StaleLockTest detect_stale_index_lock(std::string_view repo_path) {
  struct stat st {};
  // A lock that is missing or cannot be examined gives the default answer, with no age.
  if (::stat(lock_path(repo_path).c_str(), &st) != 0) return {};
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  // A lock dated in the future must not reach the unsigned cast below: an age of -1 second would
  // become 18446744073709551615 and look very old.
  if (mtime > now) return {};
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
  const auto seconds = static_cast<std::uint64_t>(age);
  // The age is cut to whole seconds, so 0.9 s counts as 0, and the limit is inclusive: a lock
  // exactly kStaleLockSeconds old is stale.
  return {seconds >= kStaleLockSeconds, seconds};
}

CommandError stale_lock_error(std::string_view repo_path, std::uint64_t age_seconds,
                              std::string_view operation) {
  // The path is worked out again from `repo_path` and made valid UTF-8, because a file name may
  // hold any bytes and JSON text may not. `operation` names the command that was held up.
  return CommandError::structured(
      ErrorCode::StaleIndexLock,
      "A stale `.git/index.lock` is blocking this operation (age " + std::to_string(age_seconds) +
          "s). A previous git command may have crashed or been interrupted.",
      std::string(operation),
      json{{"ageSeconds", age_seconds},
           {"lockPath", text::utf8_lossy(lock_path(repo_path).string())}});
}

// Gives git both sides of a rename: {"x.txt", "old.txt → new.txt"} becomes {"x.txt", "old.txt",
// "new.txt"}. The order is kept, and the result can be longer than the input.
std::vector<std::string> expand_rename_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& entry : paths) {
    if (entry.find(kRenameSeparator) == std::string::npos) {
      out.push_back(entry);
      continue;
    }
    const auto pieces = text::split(entry, kRenameSeparator);
    // The separator was found above, so there are at least two pieces to index.
    out.emplace_back(text::trim(pieces[0]));
    out.emplace_back(text::trim(pieces[1]));
  }
  return out;
}

// Judges the text alone and looks nothing up on disk. Whole components are compared, so "a..b"
// passes, while "a/../b" is refused although it would stay inside.
std::optional<std::string> check_worktree_path(std::string_view path) {
  const fs::path p{std::string(path)};
  bool climbs = p.is_absolute();
  for (const auto& part : p) climbs = climbs || part == "..";
  if (climbs) return "Path is outside the repository: " + std::string(path);
  return std::nullopt;
}

Expected<void, std::string> discard_path(std::string_view repo_path, std::string_view path) {
  if (auto bad = check_worktree_path(path)) return unexpected(std::move(*bad));
  const std::string p(path);
  // Literal pathspecs: "*.txt" names that file alone, and git's messages show the path as
  // the user wrote it.
  auto status =
      git::run_git(repo_path, {"--literal-pathspecs", "status", "--porcelain=v1", "-z", "--", p});
  if (!status) return unexpected(std::move(status).error());

  // A directory can hold both kinds at once (unchanged or modified tracked files beside new
  // ones), so every entry is looked at, not just the first.
  bool untracked = false;
  bool tracked = false;
  // The separator is built with an explicit length, because "\0" taken as a C string would be
  // empty.
  const auto records = text::split(*status, std::string_view("\0", 1));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view rec = records[i];
    if (rec.size() < 3) continue;
    if (rec[0] == '?') {
      untracked = true;
    } else {
      tracked = true;
      // Without the skip, a source path that begins with '?' would be taken for an untracked entry
      // and lead to a clean.
      if (rec[0] == 'R' || rec[0] == 'C') ++i;  // the source path follows as its own field
    }
  }

  // With nothing untracked the checkout also answers for a path git does not know at all.
  if (tracked || !untracked) {
    // Runs before the clean, so when it fails nothing untracked has been deleted yet.
    auto r = git::run_git_trimmed(repo_path, {"--literal-pathspecs", "checkout", "--", p});
    if (!r) return unexpected(std::move(r).error());
  }
  // Untracked files have no copy in the index, so what is removed here cannot be restored by git.
  // With -d, untracked directories go as well.
  if (untracked) {
    // git removes only untracked, non-ignored entries and unlinks a symbolic link instead of
    // descending into the directory it points to.
    auto r = git::run_git_trimmed(repo_path, {"--literal-pathspecs", "clean", "-f", "-d", "--", p});
    if (!r) return unexpected(std::move(r).error());
  }
  return {};
}

void register_staging_commands(Registry& registry) {
  register_staging_commands(registry, repo_pool());
}

void register_staging_commands(Registry& registry, RepoPool& pool) {
  // The handlers keep this pointer, so the pool must outlive the registry's use of them.
  RepoPool* const pp = &pool;

  registry.add_async("stage_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(files, std::vector<std::string>, "files");
    return stage_files_inner(*pp, *repo, std::move(*files), Direction::Stage);
  });
  registry.add_async("unstage_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(files, std::vector<std::string>, "files");
    return stage_files_inner(*pp, *repo, std::move(*files), Direction::Unstage);
  });
  registry.add_async("stage_hunk", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(patch, std::string, "patch");
    return apply_hunk(*pp, *repo, std::move(*patch), Direction::Stage);
  });
  registry.add_async("unstage_hunk", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(patch, std::string, "patch");
    return apply_hunk(*pp, *repo, std::move(*patch), Direction::Unstage);
  });
  // The two commands for single paths need no pool, because discard_path runs git by the
  // repository's path.
  registry.add_async("discard_file", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "filePath");
    return discard_file_inner(*repo, std::move(*file));
  });
  registry.add_async("discard_files", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(files, std::vector<std::string>, "files");
    return discard_files_inner(*repo, std::move(*files));
  });
  registry.add_async("discard_all", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return discard_all_inner(*pp, *repo);
  });
  registry.add_async("remove_stale_index_lock", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return remove_stale_index_lock(*repo);
  });
}

}  // namespace korvane::app::commands
