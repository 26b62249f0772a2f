/*
 * Deepens or completes a shallow clone with git fetch, and measures it with separate queries, so
 * one that fails blanks its own field and not the whole answer.
 */
#include "core/history/shallow.hpp"

#include <string>

#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane::shallow {

namespace {

// None stands both for a failed run, such as counting from HEAD before the first commit, and for
// output that is not a number.
std::optional<std::uint64_t> count(const GitBackend& backend, const git::Command& command) {
  auto out = backend.output(command);
  if (!out) return std::nullopt;
  return text::parse_u64(text::trim(*out));
}

git::RunOptions fetch_options(const GitBackend& backend) {
  return git::network_options(backend.repo_path().string(), "fetch");
}

}  // namespace

ShallowState measure(const GitBackend& backend) {
  ShallowState state;
  if (auto out = backend.output(git::Command{"rev-parse"}.flag("--is-shallow-repository"))) {
    state.is_shallow = text::trim(*out) == "true";
  }
  state.commit_count = count(backend, git::Command{"rev-list"}.flag("--count").arg("HEAD"));
  if (state.is_shallow) {
    // Following first parents leaves out commits that merges brought in, so depth can be smaller
    // than commit_count.
    state.depth = count(backend, git::Command{"rev-list"}.flags({"--first-parent", "--count"}).arg("HEAD"));
  }
  return state;
}

GitResult<ShallowState> deepen(const GitBackend& backend, std::uint32_t depth) {
  auto fetched = backend.run(git::Command{"fetch"}.flag("--depth").arg(std::to_string(depth)),
                             fetch_options(backend));
  if (!fetched) return unexpected(std::move(fetched).error());
  return measure(backend);
}

GitResult<void> unshallow(const GitBackend& backend) {
  auto fetched = backend.run(git::Command{"fetch"}.flag("--unshallow"), fetch_options(backend));
  if (!fetched) return unexpected(std::move(fetched).error());
  return {};
}

}  // namespace korvane::shallow
