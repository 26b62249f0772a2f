/*
 * Turns merge, rebase, preview and continue/abort requests into git command lines and hands back
 * git's trimmed output or its error. Commands that change the repository go through run_step and
 * so through the backend, while the preview's queries go through read_step, which calls git
 * directly. Continue and abort share one table, so supporting another operation means adding a row
 * there. Nothing is remembered between calls, and a function that runs several commands stops at
 * the first one that fails.
 */
#include "core/merge/merge_ops.hpp"

#include <array>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::merge_ops {

namespace {

// No terminal: an editor git started would fail at once or wait forever. "true" leaves
// the message git prepared, as "commit --no-edit" does.
git::RunOptions without_editor() {
  git::RunOptions options;
  options.env = {{"GIT_EDITOR", "true"}};
  return options;
}

GitResult<std::string> run_step(const GitBackend& backend, const git::Command& command) {
  auto out = backend.output(command, without_editor());
  if (!out) return unexpected(std::move(out).error());
  return std::string(text::trim(*out));
}

// A run that only reads: straight to git, so the backend keeps its caches ("branch" counts
// as a ref-moving subcommand there, even for "--show-current").
GitResult<std::string> read_step(const GitBackend& backend, const git::Command& command) {
  auto out = git::output(backend.repo_path().native(), command);
  if (!out) return unexpected(std::move(out).error());
  return std::string(text::trim(*out));
}

// One row of the table below: the pair (operation, finish) is the key, and words holds the
// subcommand and its single argument. The views point at string literals, so they stay valid for
// the whole run.
struct FinishStep {
  std::string_view operation;
  Finish finish;
  std::array<std::string_view, 2> words;
};

// git's own way to finish each operation; a merge is continued by committing it.
constexpr std::array<FinishStep, 9> kFinishSteps = {{
    {"merge", Finish::Continue, {"commit", "--no-edit"}},
    {"revert", Finish::Continue, {"revert", "--continue"}},
    {"rebase", Finish::Continue, {"rebase", "--continue"}},
    {"cherry-pick", Finish::Continue, {"cherry-pick", "--continue"}},
    {"merge", Finish::Abort, {"merge", "--abort"}},
    {"revert", Finish::Abort, {"revert", "--abort"}},
    {"rebase", Finish::Abort, {"rebase", "--abort"}},
    {"cherry-pick", Finish::Abort, {"cherry-pick", "--abort"}},
    {"bisect", Finish::Abort, {"bisect", "reset"}},
}};

// Linear search on both key fields. The result points into the constant table, so callers need not
// free it; null means the pair has no row, as for "bisect" with Continue.
const FinishStep* finish_step(std::string_view operation, Finish finish) {
  for (const auto& step : kFinishSteps) {
    if (step.operation == operation && step.finish == finish) return &step;
  }
  return nullptr;
}

}  // namespace

std::optional<MergeStrategy> merge_strategy(std::string_view text) {
  if (text == "squash") return MergeStrategy::Squash;
  if (text == "ff-only") return MergeStrategy::FastForwardOnly;
  if (text == "no-ff") return MergeStrategy::MergeCommit;
  return std::nullopt;
}

GitResult<std::string> merge(const GitBackend& backend, const std::string& branch,
                             MergeStrategy strategy) {
  git::Command command{"merge"};
  switch (strategy) {
    case MergeStrategy::Squash: command.flag("--squash"); break;
    case MergeStrategy::FastForwardOnly: command.flag("--ff-only"); break;
    // Only this strategy needs --no-edit, since a squash does not commit and a fast-forward
    // creates no commit.
    case MergeStrategy::MergeCommit: command.flags({"--no-ff", "--no-edit"}); break;
  }
  // Flags have to be added before this point: git takes whatever follows as an argument, so a
  // branch name starting with a dash is not parsed as an option.
  command.end_of_options().arg(branch);
  return run_step(backend, command);
}

GitResult<std::string> rebase(const GitBackend& backend, const std::string& onto) {
  return run_step(backend, git::Command{"rebase"}.end_of_options().arg(onto));
}

GitResult<MergePreview> preview_merge(const GitBackend& backend, const std::string& branch) {
  MergePreview preview;
  auto current = read_step(backend, git::Command{"branch"}.flag("--show-current"));
  if (!current) return unexpected(std::move(current).error());
  preview.current_branch = std::move(*current);
  // On a detached HEAD the commit checked out is what a merge would go into.
  const std::string into = preview.current_branch.empty() ? "HEAD" : preview.current_branch;

  // The two-dot range counts commits on the branch that the current side lacks: with main at B and
  // a branch B-C-D, "main..branch" gives 2.
  auto count = read_step(
      backend, git::Command{"rev-list"}.flag("--count").end_of_options().arg(into + ".." + branch));
  if (!count) return unexpected(std::move(count).error());
  preview.commit_count = text::parse_u64(*count).value_or(0);

  auto base = read_step(backend, git::Command{"merge-base"}.end_of_options().arg(into).arg(branch));
  if (!base) return unexpected(std::move(base).error());
  auto tip = read_step(backend, git::Command{"rev-parse"}.flag("--verify").end_of_options().arg(into));
  if (!tip) return unexpected(std::move(tip).error());
  // With main still at B, where the branch forked, base and tip are both B and this is true. Once
  // main has its own commit E, the base stays B, the tip is E, and it is false.
  preview.can_fast_forward = *base == *tip;
  return preview;
}

GitResult<void> finish_operation(const GitBackend& backend, std::string_view operation,
                                 Finish finish) {
  const FinishStep* step = finish_step(operation, finish);
  if (!step) {
    return unexpected(GitError::described(GitErrorKind::InProgress, "No operation in progress"));
  }
  auto done = run_step(backend, git::Command{step->words[0], step->words[1]});
  if (!done) return unexpected(std::move(done).error());
  return {};
}

}  // namespace korvane::merge_ops
