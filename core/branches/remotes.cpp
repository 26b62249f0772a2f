/*
 * Wraps git's remote commands and maps their output and failures to GitResult values. Names pass
 * two stages: the ref rules, then an exact match in the output of `git remote`. The functions that
 * change or fetch a remote run neither stage, nor check_url, so a caller must do that first. Live
 * branch questions go through the head listings in branch_safety, and delete_branch drops those
 * after its push so that later reads do not answer from before the deletion.
 */
#include "core/branches/remotes.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/branches/remote_heads.hpp"
#include "core/branches/branches.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"

namespace korvane::remotes {

namespace {

// Cut from or put before a branch name to convert between the two forms: "refs/heads/fix/a" is
// branch "fix/a".
constexpr std::string_view kHeads = "refs/heads/";

// Keeps the error and drops the output, for commands where only success matters.
GitResult<void> ran(GitResult<git::Output> r) {
  if (!r) return unexpected(std::move(r).error());
  return {};
}

// The remote-tracking branches of `name` that the last fetch left; a failed run lists none.
std::vector<std::string> tracking_branches(const GitBackend& backend, const std::string& name) {
  auto out = backend.output(git::Command{"branch"}
                                .flags({"-r", "--format=%(refname:short)", "--list"})
                                .end_of_options()
                                .arg(name + "/*"));
  std::vector<std::string> branches;
  if (!out) return branches;
  for (std::string_view line : text::lines(*out)) {
    const std::string_view b = text::trim(line);
    // The remote's symbolic HEAD shortens to the bare remote name.
    if (b.empty() || b == name || text::contains(b, "HEAD")) continue;
    branches.emplace_back(b);
  }
  return branches;
}

}  // namespace

// Remotes and branches share one error kind, so only the message tells the refusals apart.
GitError invalid_name(const std::string& message) {
  return GitError::described(GitErrorKind::BranchNotFound, message);
}

GitResult<void> check_name(const std::string& name) {
  // The git:: checker returns the refusal text, so a value here means failure, the reverse of a
  // GitResult.
  if (auto bad = git::check_remote_name(name)) return unexpected(invalid_name(*bad));
  return {};
}

// Judges the spelling only; whether the branch exists is has_branch's question.
GitResult<void> check_branch(const std::string& name) {
  if (auto bad = git::check_branch_name(name)) return unexpected(invalid_name(*bad));
  return {};
}

GitResult<std::vector<std::string>> list(const GitBackend& backend) {
  auto out = backend.output(git::Command{"remote"});
  if (!out) return unexpected(std::move(out).error());
  std::vector<std::string> names;
  for (std::string_view line : text::lines(*out)) {
    const std::string_view name = text::trim(line);
    // Blank lines are skipped, so a repository without remotes gives an empty list, not an error.
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

namespace {

GitResult<void> check_in_listing(const GitBackend& backend, const std::string& name,
                                 const std::string& refusal) {
  // Spelling comes first: a malformed name costs no git run and gets check_name's message instead
  // of `refusal`.
  if (auto bad = check_name(name); !bad) return bad;
  auto names = list(backend);
  if (!names) return unexpected(std::move(names).error());
  if (std::find(names->begin(), names->end(), name) == names->end()) {
    return unexpected(invalid_name(refusal + name));
  }
  return {};
}

}  // namespace

GitResult<void> check_listed(const GitBackend& backend, const std::string& name) {
  return check_in_listing(backend, name, "No such remote: ");
}

GitResult<bool> has_branch(const GitBackend& backend, const std::string& remote,
                           const std::string& branch) {
  // Both checks come before the listing, so a bad branch name or an unlisted remote is refused
  // without asking the remote.
  if (auto bad = check_branch(branch); !bad) return unexpected(std::move(bad).error());
  if (auto known = check_listed(backend, remote); !known) return unexpected(std::move(known).error());
  // The minute's shared listing, as every safety check and remote panel reads it.
  auto heads = branch_safety::remote_heads_cache().listing(backend.repo_path().native(), remote);
  if (!heads) {
    const GitError& e = heads.error();
    const GitErrorKind kind = e.kind();
    // These kinds already say what went wrong and pass through unchanged; every other kind is
    // reworded below as Network.
    if (kind == GitErrorKind::Network || kind == GitErrorKind::Authentication ||
        kind == GitErrorKind::PermissionDenied) {
      return unexpected(e);
    }
    // git's "does not appear to be a git repository" is about the remote's end, not this
    // repository: the remote is out of reach, not REPO_NOT_FOUND.
    return unexpected(GitError::described(
        GitErrorKind::Network, "Could not reach remote '" + remote + "': " + e.message()));
  }
  // The lookup is by whole ref: "fix" looks for "refs/heads/fix" and is not satisfied by
  // "refs/heads/fix/a".
  return heads->count(std::string(kHeads) + branch) > 0;
}

GitResult<void> check_configured(const GitBackend& backend, const std::string& name) {
  return check_in_listing(backend, name, "Invalid remote name: ");
}

// Only a failing `git remote` fails the call. A remote that gives no heads still gets its row,
// filled from local refs.
GitResult<std::vector<RemoteRow>> list_with_branches(const GitBackend& backend) {
  auto names = list(backend);
  if (!names) return unexpected(std::move(names).error());
  const std::string repo = backend.repo_path().native();
  std::vector<RemoteRow> rows;
  for (const std::string& name : *names) {
    RemoteRow row;
    row.name = name;
    const branch_safety::RemoteHeads heads = branch_safety::get_remote_refs(repo, name);
    for (const auto& [ref, id] : heads) {
      // Refs outside refs/heads/ are passed over. For remote "origin", "refs/heads/fix/a" becomes
      // "origin/fix/a".
      if (text::starts_with(ref, kHeads)) {
        row.branches.push_back(name + "/" + ref.substr(kHeads.size()));
      }
    }
    // Tests the listing, not row.branches: a remote that answered with refs but no branches keeps
    // an empty row instead of stale local names.
    if (heads.empty()) {
      // The remote could not be listed (or has nothing): what the last fetch left behind.
      row.branches = tracking_branches(backend, name);
    } else {
      std::sort(row.branches.begin(), row.branches.end());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

GitResult<std::string> get_url(const GitBackend& backend, const std::string& name) {
  auto out = backend.output(git::Command{"remote", "get-url"}.end_of_options().arg(name));
  if (!out) return unexpected(std::move(out).error());
  return std::string(text::trim(*out));
}

GitResult<void> check_url(const std::string& url) {
  // The empty test must stay first, because front() on an empty string is undefined.
  if (url.empty() || url.front() == '-') {
    return unexpected(
        GitError::described(GitErrorKind::Other, "Invalid remote URL: " + git::redact_secrets(url)));
  }
  return {};
}

GitResult<void> set_url(const GitBackend& backend, const std::string& name,
                        const std::string& url) {
  return ran(backend.run(git::Command{"remote", "set-url"}.end_of_options().arg(name).arg(url)));
}

GitResult<void> add(const GitBackend& backend, const std::string& name, const std::string& url) {
  return ran(backend.run(git::Command{"remote", "add"}.end_of_options().arg(name).arg(url)));
}

// Takes network options, unlike set-url, add, remove and rename, which change only local
// configuration and refs.
GitResult<void> fetch(const GitBackend& backend, const std::string& name) {
  return ran(backend.run(git::Command{"fetch"}.end_of_options().arg(name),
                         git::network_options(backend.repo_path().native(), "fetch")));
}

// git also drops the remote's tracking branches and the upstream settings that point at it.
GitResult<void> remove(const GitBackend& backend, const std::string& name) {
  return ran(backend.run(git::Command{"remote", "remove"}.end_of_options().arg(name)));
}

// git moves the remote-tracking branches and the upstream settings along to the new name.
GitResult<void> rename(const GitBackend& backend, const std::string& from, const std::string& to) {
  return ran(backend.run(git::Command{"remote", "rename"}.end_of_options().arg(from).arg(to)));
}

GitResult<DeletedRemoteBranch> delete_branch(const GitBackend& backend, const std::string& remote,
                                             const std::string& branch, const std::string& tip) {
  DeletedRemoteBranch out;
  // Serves as the result, as the key local upstreams are compared with, and as the operand of
  // `branch -d -r`.
  out.deleted = remote + "/" + branch;
  // Listed before the push: once the remote-tracking branch is gone, git no longer shows
  // which branches tracked it. A failed listing unsets nothing.
  std::vector<std::string> tracking;
  if (auto locals = branches::list_local(backend)) {
    for (const auto& b : *locals) {
      // A local branch with remote "origin" and remote branch "fix/a" joins to "origin/fix/a" and
      // matches when exactly that is deleted.
      if (b.has_remote && b.tracking_remote + "/" + b.remote_branch == out.deleted) {
        tracking.push_back(b.name);
      }
    }
  }
  // Returning here leaves local refs, upstream settings and the cached listings as they were.
  if (auto pushed = branches::delete_on_remote(backend, remote, branch, tip); !pushed) {
    return unexpected(std::move(pushed).error());
  }
  // Done straight after the push, so it does not depend on how the local clean-up below goes.
  branch_safety::invalidate_ls_remote_cache(backend.repo_path().native());
  (void)backend.run(git::Command{"branch"}.flags({"-d", "-r"}).end_of_options().arg(out.deleted));
  for (const std::string& name : tracking) {
    // Only branches whose upstream git really unset are reported; a failed one is left out and the
    // loop goes on.
    if (backend.run(git::Command{"branch"}.flag("--unset-upstream").end_of_options().arg(name))) {
      out.unset_upstream.push_back(name);
    }
  }
  return out;
}

// The value is returned unchecked: it may name a remote that is not listed, or be "." when the
// branch tracks a local one. check_configured is the matching test.
std::optional<std::string> configured_remote_of(const GitBackend& backend,
                                                const std::string& branch) {
  auto configured = backend.config_get("branch." + branch + ".remote");
  // The outer test covers a failed read, the inner one a key that is not set.
  if (!configured || !*configured) return std::nullopt;
  const std::string_view value = text::trim(**configured);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace korvane::remotes
