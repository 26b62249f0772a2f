#pragma once
// The read-only git runs the branch safety files share: each decoded, trimmed or streamed the
// way their parsers want it. A failed run is the runner's GitError, left to the caller to
// weigh.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git.hpp"

namespace korvane::branch_safety::reads {

inline constexpr std::string_view kHeads = "refs/heads/";

// Standard output of a read that succeeded, decoded.
GitResult<std::string> read(std::string_view repo, const git::Command& command,
                            const git::RunOptions& options = {});

// The same, trimmed.
GitResult<std::string> read_trimmed(std::string_view repo, const git::Command& command,
                                    const git::RunOptions& options = {});

// The commit id `rev` names; none when it names nothing (and when rev-parse fails, which
// the callers read the same way: nothing to compare against).
std::optional<std::string> resolve(std::string_view repo, const std::string& rev);

// Local branch names from `branch --format=%(refname)` output; the detached-HEAD line and
// anything else outside refs/heads/ is left out.
std::vector<std::string> branch_names(std::string_view output);

// Whether `ancestor` is in the history of `of`; a failure when git cannot tell, which a
// caller must not read as "not held" (that would count as evidence of a squash merge).
GitResult<bool> is_ancestor(std::string_view repo, const std::string& ancestor,
                            const std::string& of);

// Runs `command` and hands each line of its output to `each`, without holding the output.
template <typename Each>
GitResult<void> for_each_output_line(std::string_view repo, const git::Command& command,
                                     Each each) {
  std::string partial;
  git::RunOptions options;
  options.on_stdout = [&](std::string_view piece) {
    std::size_t start = 0;
    for (auto nl = piece.find('\n'); nl != std::string_view::npos; nl = piece.find('\n', start)) {
      if (partial.empty()) {
        each(piece.substr(start, nl - start));
      } else {
        partial.append(piece.substr(start, nl - start));
        each(std::string_view(partial));
        partial.clear();
      }
      start = nl + 1;
    }
    partial.append(piece.substr(start));
    return true;
  };
  if (auto run = git::run(repo, command, options); !run) return unexpected(std::move(run).error());
  if (!partial.empty()) each(std::string_view(partial));
  return {};
}

}  // namespace korvane::branch_safety::reads
