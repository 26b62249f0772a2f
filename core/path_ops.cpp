#include "core/path_ops.hpp"

#include <filesystem>
#include <utility>

#include "core/git.hpp"
#include "core/worktree_status.hpp"

namespace korvane::path_ops {

namespace fs = std::filesystem;

std::optional<std::string> check_worktree_path(std::string_view path) {
  const fs::path p{std::string(path)};
  bool climbs = p.is_absolute();
  for (const auto& part : p) climbs = climbs || part == "..";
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

GitResult<void> apply_to_index(const GitBackend& backend, std::string_view patch,
                               PatchDirection direction) {
  // The page edits hunks (drops lines it did not select) without fixing their counts.
  git::Command cmd{"apply"};
  cmd.flag("--cached");
  if (direction == PatchDirection::Reverse) cmd.flag("--reverse");
  cmd.flags({"--recount", "--allow-empty"});
  git::RunOptions options;
  options.input = patch;  // with no file named, git apply reads the patch from stdin
  auto r = backend.run(cmd, options);
  if (!r) return unexpected(std::move(r).error());
  return {};
}

}  // namespace korvane::path_ops
