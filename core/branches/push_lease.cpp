#include "core/branches/push_lease.hpp"

#include <algorithm>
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

namespace {

// Object ids as git prints them (SHA-1 or SHA-256); anything else never reaches git.
bool is_object_id(std::string_view id) {
  if (id.size() != 40 && id.size() != 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The revision arguments of "the tip's history without what `local` holds".
git::Command& lacking(git::Command& command, const std::string& tip,
                      const std::optional<std::string>& local) {
  if (local) return command.end_of_options().arg(tip).arg("^" + std::string(kHeads) + *local);
  return command.flags({"--not", "--branches", "--not"}).end_of_options().arg(tip);
}

}  // namespace

GitResult<RemoteTip> known_tip(std::string_view repo, const std::string& remote,
                               const std::string& branch, const std::string& tip,
                               const std::optional<std::string>& local) {
  if (!is_object_id(tip)) {
    return unexpected(GitError::described(GitErrorKind::Other, "Invalid commit id: " + tip));
  }
  RemoteTip out;
  out.remote = remote;
  out.branch = branch;
  out.tip = tip;
  auto commit = commit_of(repo, tip);
  if (!commit) return unexpected(std::move(commit).error());
  // Never fetched: what it holds cannot be told, so it counts as lacking.
  if (!*commit) return out;
  out.fetched = true;
  git::Command count{"rev-list"};
  count.flag("--count");
  auto counted = git::output(repo, lacking(count, tip, local));
  if (!counted) return unexpected(std::move(counted).error());
  out.missing = text::parse_u32(text::trim(*counted)).value_or(0);
  if (out.missing == 0) return out;
  // Whose work it is: enough of the newest commits to name the people, not a whole history.
  git::Command log{"log"};
  log.flags({"--format=%an", "--max-count=1000"});
  auto names = git::output(repo, lacking(log, tip, local));
  if (!names) return unexpected(std::move(names).error());
  for (std::string_view line : text::lines(*names)) {
    const std::string name(text::trim(line));
    if (!name.empty() && std::find(out.authors.begin(), out.authors.end(), name) == out.authors.end()) {
      out.authors.push_back(name);
    }
  }
  return out;
}

GitResult<RemoteTip> remote_tip(std::string_view repo, const std::string& remote,
                                const std::string& branch,
                                const std::optional<std::string>& local) {
  const std::string ref = std::string(kHeads) + branch;
  auto listed = git::output(
      repo, git::Command{"ls-remote"}.flag("--heads").end_of_options().arg(remote).arg(ref),
      git::network_options(repo, "ls-remote"));
  if (!listed) return unexpected(std::move(listed).error());
  // The pattern also matches longer names ending in it; only the branch itself counts.
  for (std::string_view line : text::lines(*listed)) {
    const auto fields = text::split_whitespace(line);
    if (fields.size() >= 2 && fields[1] == ref) {
      return known_tip(repo, remote, branch, std::string(fields[0]), local);
    }
  }
  RemoteTip out;
  out.remote = remote;
  out.branch = branch;
  return out;
}

GitResult<std::optional<std::string>> tracked_tip(const GitBackend& b, const std::string& remote,
                                                  const std::string& branch) {
  git::RunOptions quiet;
  quiet.accept = {0, 1};  // 1: never fetched
  auto tracked = b.output(git::Command{"rev-parse"}
                              .flags({"--verify", "--quiet"})
                              .end_of_options()
                              .arg("refs/remotes/" + remote + "/" + branch),
                          quiet);
  if (!tracked) return unexpected(std::move(tracked.error()));
  std::string id(text::trim(*tracked));
  if (id.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(id));
}

std::string deletion_lease(const std::string& branch, const std::string& tip) {
  return std::string(kHeads) + branch + ":" + tip;
}

std::string uncontained_text(const RemoteTip& t, const std::optional<std::string>& local) {
  const std::string shown = t.remote + "/" + t.branch;
  if (!t.fetched) {
    return shown + " holds commits that were never fetched here, so " +
           (local ? *local + " does not contain them" : "no local branch contains them");
  }
  constexpr std::size_t kNamed = 3;
  std::string by;
  for (std::size_t i = 0; i < t.authors.size() && i < kNamed; ++i) {
    if (i > 0) by += ", ";
    by += t.authors[i];
  }
  if (t.authors.size() > kNamed) by += " and " + std::to_string(t.authors.size() - kNamed) + " more";
  std::string out = shown + " has " + std::to_string(t.missing) +
                    (t.missing == 1 ? " commit" : " commits");
  if (!by.empty()) out += " by " + by;
  return out + (local ? " that " + *local + " does not contain" : " that no local branch contains");
}

}  // namespace korvane::push_lease
