#include "core/git/work_tree.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::work_tree {

GitResult<std::string> top(std::string_view repo) {
  auto out = git::output(repo, git::Command{"rev-parse"}.flag("--show-toplevel"));
  if (!out) return unexpected(std::move(out).error());
  // Only the line end goes: a directory name may end in blanks.
  if (!out->empty() && out->back() == '\n') out->pop_back();
  if (out->empty()) return unexpected(GitError::other("Not a work tree: " + std::string(repo)));
  return std::move(*out);
}

GitResult<bool> inside(const GitBackend& backend) {
  auto out = backend.output(git::Command{"rev-parse"}.flag("--is-inside-work-tree"));
  if (!out) return unexpected(std::move(out).error());
  return text::trim(*out) == "true";
}

}  // namespace korvane::work_tree
