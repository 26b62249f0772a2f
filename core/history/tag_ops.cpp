/*
 * Turns tag requests into backend calls or git command lines. Each function that takes a name runs
 * it through check_name first and returns the refusal before doing anything else, so no ref is
 * built from a refused name. Local creation and deletion use the backend's own methods, while
 * pushing, remote deletion and fetching build a git command and hand it to network_step. Nothing
 * is remembered between calls.
 */
#include "core/history/tag_ops.hpp"

#include <utility>

#include "core/branches/remotes.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/merge/merge_ops.hpp"
#include "core/settings/config.hpp"

namespace korvane::tag_ops {

namespace {

// Discards the output of a successful run, so callers learn only whether git succeeded and, if
// not, the error.
GitResult<void> network_step(const GitBackend& backend, const git::Command& command) {
  auto out = backend.run(command, git::network_options(backend.repo_path().native()));
  if (!out) return unexpected(std::move(out).error());
  return {};
}

std::string full_ref(const std::string& name) { return "refs/tags/" + name; }

}  // namespace

GitResult<void> check_name(const std::string& name) {
  if (auto bad = git::check_tag_name(name)) {
    return unexpected(GitError::described(GitErrorKind::BranchNotFound, std::move(*bad)));
  }
  return {};
}

GitResult<void> create(const GitBackend& backend, const std::string& name, const std::string& target,
                       const std::optional<std::string>& message) {
  if (auto bad = check_name(name); !bad) return bad;
  auto id = commit_resolve::resolve_commit(backend, target);
  if (!id) return unexpected(std::move(id).error());
  return backend.create_tag(name, *id, message);
}

GitResult<void> delete_local(const GitBackend& backend, const std::string& name) {
  if (auto bad = check_name(name); !bad) return bad;
  return backend.delete_tag(name);
}

GitResult<void> push(const GitBackend& backend, const std::string& name) {
  if (auto bad = check_name(name); !bad) return bad;
  // The full ref path keeps a branch of the same name from being meant instead.
  return network_step(
      backend, git::Command{"push"}.end_of_options().arg(kPushRemote).arg(full_ref(name)));
}

GitResult<void> delete_remote(const GitBackend& backend, const std::string& name) {
  if (auto bad = check_name(name); !bad) return bad;
  // An empty source before the colon asks git to delete the destination: "v1" gives
  // ":refs/tags/v1". The local tag stays.
  return network_step(
      backend, git::Command{"push"}.end_of_options().arg(kPushRemote).arg(":" + full_ref(name)));
}

GitResult<void> push_all(const GitBackend& backend) {
  return network_step(backend, git::Command{"push"}.flag("--tags").end_of_options().arg(kPushRemote));
}

GitResult<void> fetch(const GitBackend& backend, const std::string& name) {
  if (auto bad = check_name(name); !bad) return bad;
  // The default remote comes from the repository's own settings file, content of a clone
  // that may be hostile: only a remote git lists is fetched from.
  const std::string remote = config::default_remote(backend.repo_path().native());
  if (auto listed = remotes::check_configured(backend, remote); !listed) return listed;
  const std::string ref = full_ref(name);
  // Without --no-tags git could also bring in tags that point into the fetched history. The
  // refspec has no leading "+", so the update is not forced.
  return network_step(backend, git::Command{"fetch"}
                                   .flag("--no-tags")
                                   .end_of_options()
                                   .arg(remote)
                                   .arg(ref + ":" + ref));
}

}  // namespace korvane::tag_ops
