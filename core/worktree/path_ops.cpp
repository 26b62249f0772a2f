#include "core/worktree/path_ops.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/git/git.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/git_parsers.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::path_ops {

namespace fs = std::filesystem;

std::optional<std::string> check_worktree_path(std::string_view path) {
  // Read as text, not as a std::filesystem::path: the page sends ten thousand at a time.
  bool climbs = path.starts_with('/');
  for (std::size_t at = 0; !climbs && at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    climbs = path.substr(at, slash - at) == "..";
    at = slash + 1;
  }
  if (climbs) return "Path is outside the repository: " + std::string(path);
  return std::nullopt;
}

GitResult<void> discard_path(std::string_view repo, std::string_view path) {
  // The refusal is ours, whatever the path says: its kind never depends on its words.
  if (auto bad = check_worktree_path(path)) {
    return unexpected(GitError::described(GitErrorKind::Other, std::move(*bad)));
  }

  // A directory can hold both kinds at once (unchanged or modified tracked files beside new
  // ones), so every entry is looked at, not just the first.
  auto entries = worktree_status::read_path(repo, path);
  if (!entries) return unexpected(std::move(entries).error());
  bool untracked = false;
  bool tracked = false;
  for (const auto& e : *entries) (e.untracked() ? untracked : tracked) = true;

  // With nothing untracked the checkout also answers for a path git does not know at all.
  if (tracked || !untracked) {
    auto r = git::run(repo, git::Command{"checkout"}.path(path));
    if (!r) return unexpected(std::move(r).error());
  }
  if (untracked) {
    // git removes only untracked, non-ignored entries and unlinks a symbolic link instead of
    // descending into the directory it points to.
    auto r = git::run(repo, git::Command{"clean"}.flags({"-f", "-d"}).path(path));
    if (!r) return unexpected(std::move(r).error());
  }
  return {};
}

namespace {

// Below this many paths, two runs limited to each path cost less than one status read of
// the whole work tree.
constexpr std::size_t kPathByPathMax = 8;

// Paths per "git clean" run: git matches every pathspec against every untracked file it
// meets, so one run over thousands of paths would cost files x paths.
constexpr std::size_t kCleanChunk = 256;

}  // namespace

std::vector<GitResult<void>> discard_paths(std::string_view repo,
                                           const std::vector<std::string>& paths) {
  std::vector<GitResult<void>> results(paths.size());
  std::vector<std::size_t> checked;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (auto bad = check_worktree_path(paths[i])) {
      results[i] = unexpected(GitError::described(GitErrorKind::Other, std::move(*bad)));
    } else {
      checked.push_back(i);
    }
  }
  const auto one_by_one = [&](const std::vector<std::size_t>& which) {
    for (std::size_t i : which) results[i] = discard_path(repo, paths[i]);
  };
  if (checked.size() <= kPathByPathMax) {
    one_by_one(checked);
    return results;
  }

  // Paths the index holds are written back from it, which needs no look at the work tree:
  // a list of only those (the usual discard of changed files) skips the status read, which
  // on a large tree costs more than the reads of the index.
  if (checked.size() == paths.size()) {
    auto indexed = CliBackend(std::string(repo)).discard_indexed_files(paths);
    if (indexed && *indexed) {
      for (auto& r : results) r = {};
      return results;
    }
  }

  // All untracked files, as the page lists them: an untracked file inside an untracked
  // directory is then an entry of its own and can be removed without looking further.
  auto entries = worktree_status::read(repo, worktree_status::Untracked::All);
  if (!entries) {
    one_by_one(checked);
    return results;
  }
  std::unordered_map<std::string_view, const worktree_status::Entry*> by_path;
  by_path.reserve(entries->size());
  for (const auto& e : *entries) by_path.emplace(e.path, &e);

  std::vector<std::size_t> modified;   // in the index, changed in the work tree
  std::vector<std::size_t> untracked;  // untracked files
  std::vector<std::size_t> others;     // directories, conflicts, unknown or staged-only paths
  std::unordered_set<std::string_view> seen;
  for (std::size_t i : checked) {
    const std::string& p = paths[i];
    const auto found = by_path.find(p);
    // A repeated path is discarded once; its later copies go the safe way.
    if (found == by_path.end() || !seen.insert(p).second) {
      others.push_back(i);
      continue;
    }
    const worktree_status::Entry& e = *found->second;
    if (e.untracked()) {
      (p.ends_with('/') ? others : untracked).push_back(i);
    } else if (!e.unmerged() && e.index != 'D' &&
               (e.worktree == 'M' || e.worktree == 'D' || e.worktree == 'T')) {
      modified.push_back(i);
    } else {
      others.push_back(i);
    }
  }

  if (!modified.empty()) {
    Paths list;
    list.reserve(modified.size());
    for (std::size_t i : modified) list.push_back(paths[i]);
    if (CliBackend(std::string(repo)).discard_files(list)) {
      for (std::size_t i : modified) results[i] = {};
    } else {
      one_by_one(modified);
    }
  }
  for (std::size_t start = 0; start < untracked.size(); start += kCleanChunk) {
    const std::vector<std::size_t> chunk(
        untracked.begin() + static_cast<std::ptrdiff_t>(start),
        untracked.begin() + static_cast<std::ptrdiff_t>(std::min(start + kCleanChunk, untracked.size())));
    Paths list;
    list.reserve(chunk.size());
    for (std::size_t i : chunk) list.push_back(paths[i]);
    if (git::run(repo, git::Command{"clean"}.flags({"-f", "-d"}).paths(list))) {
      for (std::size_t i : chunk) results[i] = {};
    } else {
      one_by_one(chunk);
    }
  }
  one_by_one(others);
  return results;
}

GitResult<void> discard_all(const GitBackend& backend) {
  if (auto r = backend.run(git::Command{"checkout"}.path(".")); !r) {
    return unexpected(std::move(r).error());
  }
  // Without -x: ignored files (build output, local settings) are not the user's changes.
  if (auto r = backend.run(git::Command{"clean"}.flag("-fd")); !r) {
    return unexpected(std::move(r).error());
  }
  return {};
}

namespace {

GitError patch_refused(GitError error) {
  // git's own words here point at an option the user cannot pass.
  if (error.message().find("No valid patches in input") != std::string::npos) {
    return GitError::described(GitErrorKind::Failed, "the patch holds no hunk");
  }
  return error;
}

// The index entries (mode, id, stage, path) of the paths a patch touches, as git lists them.
GitResult<std::string> index_entries_of(const GitBackend& backend, std::string_view patch,
                                        PatchDirection direction) {
  git::Command listed{"apply"};
  listed.flags({"--numstat", "-z", "--recount"});
  if (direction == PatchDirection::Reverse) listed.flag("--reverse");
  git::RunOptions options;
  options.input = patch;
  auto stat = backend.run(listed, options);
  if (!stat) return unexpected(patch_refused(std::move(stat).error()));
  std::vector<std::string> paths;
  for (auto& file : cli_parse::parse_numstat(stat->out)) {
    if (file.old_path) paths.push_back(std::move(*file.old_path));
    paths.push_back(std::move(file.path));
  }
  if (paths.empty()) return std::string();
  auto entries = backend.run(git::Command{"ls-files"}.flags({"-z", "--stage"}).paths(paths));
  if (!entries) return unexpected(std::move(entries).error());
  return std::move(entries->out);
}

}  // namespace

GitResult<void> apply_to_index(const GitBackend& backend, std::string_view patch,
                               PatchDirection direction) {
  // git applies a hunk of context lines alone, or one that takes a line out and puts it back,
  // without complaint; the user would read "staged" for nothing done. So the touched paths'
  // entries are compared around the run.
  auto before = index_entries_of(backend, patch, direction);
  if (!before) return unexpected(std::move(before).error());
  // The page edits hunks (drops lines it did not select) without fixing their counts.
  git::Command cmd{"apply"};
  cmd.flag("--cached");
  if (direction == PatchDirection::Reverse) cmd.flag("--reverse");
  // No --allow-empty: a patch that changes nothing (not a patch at all, or empty) must fail,
  // not read as a staged hunk.
  cmd.flag("--recount");
  git::RunOptions options;
  options.input = patch;  // with no file named, git apply reads the patch from stdin
  auto r = backend.run(cmd, options);
  if (!r) return unexpected(patch_refused(std::move(r).error()));
  auto after = index_entries_of(backend, patch, direction);
  if (!after) return unexpected(std::move(after).error());
  if (*after == *before) {
    return unexpected(GitError::described(GitErrorKind::Failed, "the patch changes nothing"));
  }
  return {};
}

}  // namespace korvane::path_ops
