#include "core/history/cherry_pick_ops.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/merge/merge_ops.hpp"

namespace korvane::cherry_pick_ops {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStoryPrefix = "KORV-";

// The largest story number among the entry names directly in `dir`; 0 when there is none
// or the folder cannot be listed.
std::uint64_t largest_in_folder(const fs::path& dir) {
  std::uint64_t largest = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = text::utf8_lossy(it->path().filename().native());
    for (const auto id : extract_korv_ids(name)) largest = std::max<std::uint64_t>(largest, id);
  }
  return largest;
}

// git stopped the pick of `id` with nothing to commit: the pick is still open on it, no
// path is unmerged and the index is HEAD's tree. What the commit changes is on the branch.
bool stopped_empty(const GitBackend& backend, const std::string& id) {
  git::RunOptions answers;
  answers.accept = {0, 1};
  auto picking = backend.run(
      git::Command{"rev-parse"}.flags({"-q", "--verify"}).arg("CHERRY_PICK_HEAD"), answers);
  if (!picking || picking->exit_code != 0 || text::trim(picking->out) != id) return false;
  auto unmerged = backend.output(git::Command{"ls-files"}.flags({"-u", "-z"}));
  if (!unmerged || !unmerged->empty()) return false;
  auto staged = backend.run(git::Command{"diff"}.flags({"--cached", "--quiet"}), answers);
  return staged && staged->exit_code == 0;
}

}  // namespace

GitResult<void> cherry_pick(const GitBackend& backend, const std::string& commit) {
  auto id = commit_resolve::resolve_commit(backend, commit);
  if (!id) return unexpected(std::move(id).error());
  git::RunOptions options;
  options.timeout = kCherryPickTimeout;
  options.env = {{"GIT_EDITOR", "true"}};
  auto out = backend.run(git::Command{"cherry-pick"}.end_of_options().arg(*id), options);
  if (!out) {
    // Left open, the empty pick would hold the repository in a cherry-pick with nothing to
    // resolve. Skipping it leaves the branch, index and work tree as they were.
    if (stopped_empty(backend, *id) &&
        backend.run(git::Command{"cherry-pick"}.flag("--skip"), options)) {
      return unexpected(GitError::described(
          GitErrorKind::Failed,
          "Nothing to cherry-pick: the changes of " + commit + " are already on this branch"));
    }
    return unexpected(std::move(out).error());
  }
  return {};
}

std::vector<std::uint32_t> extract_korv_ids(std::string_view text) {
  std::vector<std::uint32_t> ids;
  for (auto at = text.find(kStoryPrefix); at != std::string_view::npos;
       at = text.find(kStoryPrefix, at + 1)) {
    std::size_t i = at + kStoryPrefix.size();
    std::uint64_t value = 0;
    bool any = false;
    bool fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      any = true;
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      // Leading zeros keep the value small; once past the 32-bit top it stays past it.
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        fits = false;
        value = std::numeric_limits<std::uint32_t>::max() + std::uint64_t{1};
      }
    }
    if (any && fits) ids.push_back(static_cast<std::uint32_t>(value));
  }
  return ids;
}

std::string format_story_id(std::uint64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::string(kStoryPrefix) + digits;
}

GitResult<std::string> next_story_id(const GitBackend& backend) {
  // Read straight from git: a listing moves no ref, so the backend keeps its caches.
  auto out = git::output(backend.repo_path().native(),
                         git::Command{"branch"}.option("--format", "%(refname:short)"));
  if (!out) return unexpected(std::move(out).error());
  std::uint64_t largest = 0;
  for (std::string_view line : text::lines(*out)) {
    for (const auto id : extract_korv_ids(line)) largest = std::max<std::uint64_t>(largest, id);
  }
  const fs::path stories = backend.repo_path() / "docs" / "backlog" / "stories";
  largest = std::max(largest, largest_in_folder(stories));
  largest = std::max(largest, largest_in_folder(stories / "implemented"));
  return format_story_id(largest + 1);
}

}  // namespace korvane::cherry_pick_ops
