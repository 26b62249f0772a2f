/*
 * Reads the local branches into display rows and carries a rename through to the remote as push,
 * leased deletion and upstream change. Failures of a single git step are returned as errors,
 * except in the remote rename, which records them per step because earlier steps may already have
 * changed the remote. No state is kept between calls; all git runs go through the backend passed
 * in.
 */
#include "core/branches/branches.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/branches/remotes.hpp"
#include "core/branches/sync.hpp"
#include "core/git/git.hpp"
#include "core/git/git_parsers.hpp"

namespace korvane::branches {

namespace {

constexpr std::string_view kHeads = "refs/heads/";

}  // namespace

// Splits the upstream at its first slash: "origin/feature/x" gives the remote "origin" and the
// branch "feature/x". An upstream without a slash still sets has_remote but leaves tracking_remote
// empty.
LocalBranch local_branch_of(const BranchInfo& info) {
  LocalBranch row;
  row.name = info.name;
  row.current = info.is_current;
  row.ahead = info.ahead;
  row.behind = info.behind;
  if (info.upstream && !info.upstream->empty()) {
    const std::string& upstream = *info.upstream;
    row.has_remote = true;
    if (const std::size_t slash = upstream.find('/'); slash != std::string::npos) {
      row.tracking_remote = upstream.substr(0, slash);
      row.remote_branch = upstream.substr(slash + 1);
    } else {
      row.remote_branch = upstream;
    }
  }
  return row;
}

GitResult<std::vector<LocalBranch>> list_local(const GitBackend& backend) {
  auto current = backend.current_branch();
  if (!current) return unexpected(std::move(current).error());
  auto listed = backend.output(
      git::Command{"for-each-ref"}.flag(cli_parse::kBranchFormat).arg(std::string(kHeads)));
  if (!listed) return unexpected(std::move(listed).error());
  std::vector<LocalBranch> rows;
  // Detached: no name matches the empty text, as no branch can be called that.
  for (const BranchInfo& info : cli_parse::parse_branches(*listed, current->value_or(""))) {
    if (!info.is_remote) rows.push_back(local_branch_of(info));
  }
  return rows;
}

// `git branch --show-current` succeeds with empty output on a detached HEAD, so emptiness, not the
// exit status, is what becomes the error.
GitResult<std::string> current_or_detached(const GitBackend& backend) {
  auto name = backend.output(git::Command{"branch"}.flag("--show-current"));
  if (!name) return unexpected(std::move(name).error());
  std::string current(text::trim(*name));
  if (current.empty()) return unexpected(GitError::detached_head());
  return current;
}

// The lower-case -m makes git refuse a new name that is already taken instead of overwriting that
// branch. end_of_options keeps a name with a leading dash from being read as an option.
GitResult<void> rename_local(const GitBackend& backend, const std::string& old_name,
                             const std::string& new_name) {
  auto moved = backend.run(
      git::Command{"branch"}.flag("-m").end_of_options().arg(old_name).arg(new_name));
  if (!moved) return unexpected(std::move(moved).error());
  return {};
}

// The origin default passes through the same check as a configured name, so a repository without a
// remote called origin gets an error here rather than at the later push.
GitResult<std::string> remote_of(const GitBackend& backend, const std::string& branch) {
  std::string remote = "origin";
  auto configured = remotes::configured_remote_of(backend, branch);
  if (configured) remote = std::move(*configured);
  if (auto listed = remotes::check_configured(backend, remote); !listed) {
    return unexpected(std::move(listed).error());
  }
  return remote;
}

GitResult<void> delete_on_remote(const GitBackend& backend, const std::string& remote,
                                 const std::string& branch, const std::string& tip) {
  // The full ref: a short name could also be a tag there, or read as a forcing "+" refspec.
  auto pushed = backend.run(git::Command{"push"}
                                .option("--force-with-lease", push_lease::deletion_lease(branch, tip))
                                .flag("--delete")
                                .end_of_options()
                                .arg(remote)
                                .arg(std::string(kHeads) + branch),
                            git::network_options(backend.repo_path().native(), "push"));
  if (!pushed) return unexpected(std::move(pushed).error());
  return {};
}

// The local branch must already carry `new_name`, since the refspec pushes refs/heads/<new_name>
// to the same ref. Pushing before deleting means the remote never lacks a name for the commits,
// and a failed push leaves the old one in place.
RemoteRename rename_on_remote(const GitBackend& backend, const push_lease::RemoteTip& old,
                              const std::string& new_name) {
  RemoteRename out;
  out.remote = old.remote;
  const std::string repo = backend.repo_path().native();
  // Full refs: a branch may be called "+x", and a refspec starting with "+" forces.
  const std::string ref = std::string(kHeads) + new_name;
  auto pushed = backend.run(git::Command{"push"}.end_of_options().arg(out.remote).arg(ref + ":" + ref),
                            git::network_options(repo, "push"));
  if (!pushed) {
    out.push_error = pushed.error().message();
    return out;
  }
  // Set before the deletion is tried: the push alone has succeeded by now, whatever the later
  // steps report.
  out.remote_changed = true;
  // No tip means there is no old remote branch to delete.
  if (old.tip) {
    if (auto removed = delete_on_remote(backend, out.remote, old.branch, *old.tip); !removed) {
      out.delete_error = removed.error().message();
      out.delete_refused =
          sync::push_refusal(removed.error().message()) == sync::PushRefusal::StaleLease;
    }
  }
  // Runs even when the deletion failed, because the new remote branch exists either way. It has to
  // follow the push, which normally creates the tracking ref that git looks up here.
  auto tracked = backend.run(git::Command{"branch"}
                                 .option("--set-upstream-to", out.remote + "/" + new_name)
                                 .end_of_options()
                                 .arg(new_name));
  if (!tracked) out.upstream_error = tracked.error().message();
  return out;
}

}  // namespace korvane::branches
