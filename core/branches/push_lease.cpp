#include "core/branches/push_lease.hpp"

#include <optional>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane::push_lease {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRefused = "Push with lease refused: ";

// The commit `ref` names; none when there is no such ref.
GitResult<std::optional<std::string>> commit_of(std::string_view repo, const std::string& ref) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: no such ref
  auto out = git::output(repo,
                         git::Command{"rev-parse"}
                             .flags({"--verify", "--quiet"})
                             .end_of_options()
                             .arg(ref + "^{commit}"),
                         options);
  if (!out) return unexpected(std::move(out).error());
  std::string id(text::trim(*out));
  if (id.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(id));
}

// Whether `tip` is in the history of `local` (the branch's tip) or of any commit the branch
// `branch_ref` pointed at before: one rev-list over all of them, its input on standard input
// since a long-lived branch has thousands of entries. A reflog entry whose commit is gone no
// longer counts.
GitResult<bool> ever_contained(std::string_view repo, const std::string& branch_ref,
                               const std::string& local, const std::string& tip) {
  if (local == tip) return true;
  auto reflog = git::output(repo, git::Command{"reflog", "show"}
                                      .flag("--format=%H")
                                      .end_of_options()
                                      .arg(branch_ref)
                                      .paths({}));
  if (!reflog) return unexpected(std::move(reflog).error());
  std::string input = tip + "\n^" + local + "\n";
  for (std::string_view line : text::lines(*reflog)) {
    line = text::trim(line);
    if (line.empty()) continue;
    input.append("^").append(line).append("\n");
  }
  git::RunOptions options;
  options.input = input;
  auto outside = git::output(
      repo, git::Command{"rev-list"}.flags({"--max-count=1", "--ignore-missing", "--stdin"}),
      options);
  if (!outside) return unexpected(std::move(outside).error());
  return text::trim(*outside).empty();
}

}  // namespace

GitResult<std::string> lease(std::string_view repo, const std::string& branch,
                             const std::string& remote, const std::string& destination) {
  const std::string value = destination + ":";
  if (!destination.starts_with(kHeads)) return value;
  const std::string remote_branch = destination.substr(kHeads.size());
  auto tracked = commit_of(repo, "refs/remotes/" + remote + "/" + remote_branch);
  if (!tracked) return unexpected(std::move(tracked).error());
  // Never seen on the remote: the push may only create it there.
  if (!*tracked) return value;
  const std::string branch_ref = std::string(kHeads) + branch;
  auto local = commit_of(repo, branch_ref);
  if (!local) return unexpected(std::move(local).error());
  // No such branch: the push fails on its source before the lease matters.
  if (!*local) return value + **tracked;
  auto contained = ever_contained(repo, branch_ref, **local, **tracked);
  if (!contained) return unexpected(std::move(contained).error());
  if (!*contained) {
    const std::string shown = remote + "/" + remote_branch;
    return unexpected(GitError::described(
        GitErrorKind::Failed,
        std::string(kRefused) + shown + " has commits that " + branch +
            " never contained. Pull them into " + branch +
            " first: a forced push would remove them from " + remote + "."));
  }
  return value + **tracked;
}

bool is_refusal(std::string_view message) { return text::contains(message, kRefused); }

}  // namespace korvane::push_lease
