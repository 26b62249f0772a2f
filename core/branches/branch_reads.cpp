/*
 * Runs read-only git queries and turns their output into trimmed text, ids, branch names or a
 * yes/no answer. read_trimmed builds on read and resolve on read_trimmed, so a git error passes
 * upward unchanged until resolve folds it into none.
 */
#include "core/branches/branch_reads.hpp"

#include "core/base/text.hpp"

namespace korvane::branch_safety::reads {

using git::Command;

GitResult<std::string> read(std::string_view repo, const Command& command,
                            const git::RunOptions& options) {
  auto out = git::output(repo, command, options);
  if (!out) return unexpected(std::move(out).error());
  return text::utf8_lossy(*out);
}

GitResult<std::string> read_trimmed(std::string_view repo, const Command& command,
                                    const git::RunOptions& options) {
  auto out = read(repo, command, options);
  if (out) *out = std::string(text::trim(*out));
  return out;
}

std::optional<std::string> resolve(std::string_view repo, const std::string& rev) {
  auto id = read_trimmed(
      repo, Command{"rev-parse"}.flags({"--verify", "--quiet"}).end_of_options().arg(rev));
  if (!id || id->empty()) return std::nullopt;
  return std::move(*id);
}

std::vector<std::string> branch_names(std::string_view output) {
  std::vector<std::string> out;
  for (auto line : text::lines(output)) {
    line = text::trim(line);
    // The strict size test drops a bare "refs/heads/", which would otherwise give an empty branch
    // name.
    if (line.size() > kHeads.size() && line.substr(0, kHeads.size()) == kHeads) {
      out.emplace_back(line.substr(kHeads.size()));
    }
  }
  return out;
}

GitResult<bool> is_ancestor(std::string_view repo, const std::string& ancestor,
                            const std::string& of) {
  git::RunOptions answer;
  answer.accept = {0, 1};  // 1: not an ancestor
  auto run = git::run(
      repo, Command{"merge-base"}.flag("--is-ancestor").end_of_options().arg(ancestor).arg(of),
      answer);
  if (!run) return unexpected(std::move(run).error());
  // Exit code 1 is a real "no" at this point; a code outside the accepted two has already been
  // returned as an error above.
  return run->exit_code == 0;
}

}  // namespace korvane::branch_safety::reads
