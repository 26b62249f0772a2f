#pragma once
// The remotes of a repository and what lives on them: listing, adding, re-pointing,
// renaming and removing remotes, and deleting a branch on a remote.
//
// Names and URLs arrive from the page and, for remotes, from the repository's own
// configuration (content of a clone). A name is checked by the ref rules before it reaches
// git, a remote that must exist has to be one `git remote` lists (git reads anything else as
// a URL or a path), and every operand follows "--end-of-options". Each refusal is a
// GitError of kind BranchNotFound whose message is the refusal text.

#include <optional>
#include <string>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::remotes {

// The remotes as `git remote` prints them, in its order.
GitResult<std::vector<std::string>> list(const GitBackend& backend);

// Refusals, each BranchNotFound with its text as the message:
// "Invalid remote name: {}" for a text the ref rules refuse as a remote name,
// "No such remote: {}" for a well-formed name `git remote` does not list.
GitError invalid_name(const std::string& message);
GitResult<void> check_name(const std::string& name);
GitResult<void> check_branch(const std::string& name);
// Well formed and listed; a failed listing is its own error.
GitResult<void> check_listed(const GitBackend& backend, const std::string& name);
// The same for a remote read from configuration, where an unlisted name is refused as
// "Invalid remote name: {}" (it was never the user's to choose).
GitResult<void> check_configured(const GitBackend& backend, const std::string& name);

struct RemoteRow {
  std::string name;
  // "<remote>/<branch>": from the remote's own listing (byte order) when it answers,
  // otherwise the remote-tracking branches the last fetch left (git's order).
  std::vector<std::string> branches;
};
GitResult<std::vector<RemoteRow>> list_with_branches(const GitBackend& backend);

// The stored URL, credentials included.
GitResult<std::string> get_url(const GitBackend& backend, const std::string& name);
GitResult<void> set_url(const GitBackend& backend, const std::string& name,
                        const std::string& url);
// A URL never starts with "-" (git would read an option); the refusal's message hides
// credentials. Refused with kind Other: a URL is no ref.
GitResult<void> check_url(const std::string& url);
GitResult<void> add(const GitBackend& backend, const std::string& name, const std::string& url);
// Whether `remote` (a listed remote) has `branch`, from the remote's head listing of the
// minute (branch_safety::RemoteHeadsCache). "No" is only
// the remote's own answer: a remote that is not listed is the check_listed refusal, and one
// that cannot be asked (down, unreachable, not a repository there) is a Network error with
// git's text, an authentication or permission failure keeping its own kind.
GitResult<bool> has_branch(const GitBackend& backend, const std::string& remote,
                           const std::string& branch);
// "fetch <name>", a network run.
GitResult<void> fetch(const GitBackend& backend, const std::string& name);
GitResult<void> remove(const GitBackend& backend, const std::string& name);
GitResult<void> rename(const GitBackend& backend, const std::string& from, const std::string& to);

struct DeletedRemoteBranch {
  std::string deleted;                      // "<remote>/<branch>"
  std::vector<std::string> unset_upstream;  // local branches that tracked it, ref order
};
// Deletes `branch` on `remote` (a listed remote; `branch` without the remote's prefix) while
// the remote still holds `tip` (branches::delete_on_remote), then the remote-tracking branch,
// then the upstream setting of every local branch that tracked it. Only the push can fail the
// call; the rest is best effort. A successful push drops the repository's cached remote
// listings.
GitResult<DeletedRemoteBranch> delete_branch(const GitBackend& backend, const std::string& remote,
                                             const std::string& branch, const std::string& tip);

// The remote a local branch's configuration names ("branch.<b>.remote"), or none when it
// is unset, empty or unreadable.
std::optional<std::string> configured_remote_of(const GitBackend& backend,
                                                const std::string& branch);

}  // namespace korvane::remotes
