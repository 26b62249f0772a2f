#include "core/worktree/commit_ops.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_text.hpp"

namespace korvane::commit_ops {

namespace {

namespace fs = std::filesystem;

// The hooks git runs around `git commit`, in its order.
constexpr std::array<std::string_view, 4> kCommitHooks = {"pre-commit", "prepare-commit-msg",
                                                          "commit-msg", "post-commit"};

bool exists_in(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
}

// Whether the index differs from HEAD (from nothing on an unborn branch). A failing
// question counts as "yes": the commit itself then reports what is wrong.
bool has_staged_changes(const std::string& repo_path) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: differs
  auto run = git::run(repo_path, git::Command{"diff"}.flags({"--cached", "--quiet", "--no-ext-diff"}),
                      options);
  return !run || run->exit_code != 0;
}

}  // namespace

std::optional<std::string> first_commit_hook(std::string_view repo_path) {
  auto out = git::output(repo_path, git::Command{"rev-parse"}.flag("--git-path").arg("hooks"));
  if (!out) return std::nullopt;
  const std::string dir(text::trim(git::as_text(std::move(*out))));
  if (dir.empty()) return std::nullopt;
  fs::path hooks(dir);
  if (hooks.is_relative()) hooks = fs::path(std::string(repo_path)) / hooks;
  for (std::string_view name : kCommitHooks) {
    const fs::path hook = hooks / name;
    std::error_code ec;
    // git runs a hook only when it is executable.
    if (fs::is_regular_file(hook, ec) && ::access(hook.c_str(), X_OK) == 0) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

GitResult<void> make_commit(const GitBackend& backend, const std::string& repo_path,
                            const std::string& message, bool amend) {
  if (!amend) {
    // A merge may legitimately record HEAD's own tree, and a cherry-pick or revert is
    // concluded by git with its own wording; everything else with an unchanged index is
    // refused as git refuses it, instead of writing an empty commit.
    bool concluding = false;
    if (auto dir = backend.git_dir()) {
      concluding = exists_in(*dir, "MERGE_HEAD") || exists_in(*dir, "CHERRY_PICK_HEAD") ||
                   exists_in(*dir, "REVERT_HEAD");
    }
    if (!concluding && !has_staged_changes(repo_path)) {
      return unexpected(GitError::described(GitErrorKind::Failed, "nothing to commit"));
    }
  }
  if (first_commit_hook(repo_path)) {
    // The in-process commit runs no hooks; the user's checks must not be skipped silently.
    auto r = CliBackend(repo_path).create_commit(message, amend);
    backend.invalidate_caches();
    if (!r) {
      // A refusal of git or of the hook comes as its own text: its kind is what it says.
      const GitError& e = r.error();
      if (e.kind() == GitErrorKind::Other) return unexpected(GitError::from_message(e.message()));
      return unexpected(e);
    }
    return {};
  }
  auto r = backend.create_commit(message, amend);
  if (!r) return unexpected(std::move(r).error());
  return {};
}

GitResult<AmendContext> amend_context(const GitBackend& backend) {
  auto head = backend.output(git::Command{"log"}.flags({"-1", "--format=%h%x00%s%x00%B"}));
  // No HEAD commit (an unborn branch) leaves nothing to amend; the panel has always been
  // told so as a failure of our own rather than as a refusal of git.
  if (!head) return unexpected(GitError::other(head.error().message()));
  const std::string text = git::as_text(std::move(*head));
  const auto parts = text::splitn(text::trim(text), std::string_view("\0", 1), 3);
  const auto part = [&](std::size_t i) {
    return i < parts.size() ? std::string(text::trim(parts[i])) : std::string();
  };
  AmendContext context;
  context.short_hash = part(0);
  context.subject = part(1);
  context.full_message = part(2);
  auto ahead = backend.output(git::Command{"log"}.flag("--oneline").arg("@{u}..HEAD"));
  context.pushed = ahead && text::trim(*ahead).empty();
  return context;
}

}  // namespace korvane::commit_ops
