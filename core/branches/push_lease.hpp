#pragma once
// The lease of a forced push: the one rule every push with lease goes by.
//
// A lease names the tip the remote branch must still hold for the push to replace it. Our
// remote-tracking ref is no safe choice by itself: any fetch (the automatic one, the user's)
// moves it to whatever the remote holds, a colleague's commits included, and a lease on that
// tip would replace them. With an explicit tip git also skips --force-if-includes. So the
// tip is taken only when the local branch contains it, or once did (its reflog: the commit
// we amended or rebased away); otherwise the push is refused before git runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::push_lease {

// The value of "--force-with-lease=<value>" for pushing local `branch` to the full ref
// `destination` on `remote`: "<destination>:<tip>", where the tip is the remote-tracking
// ref's (refs/remotes/<remote>/<name> for a destination under refs/heads/), or empty when
// there is none, so the destination must then not exist on the remote. When the branch
// never contained that tip the answer is a Failed error,
//   "Push with lease refused: <remote>/<name> has commits that <branch> never contained. ..."
// which push_refusal reads as a stale lease. The names must have been checked already.
GitResult<std::string> lease(std::string_view repo, const std::string& branch,
                             const std::string& remote, const std::string& destination);

// Whether `message` is lease()'s refusal.
bool is_refusal(std::string_view message);

// A branch on a remote as the remote holds it now, against the local history, for deleting
// it there (a deletion, or the old name of a rename). The same rule as a forced push: the
// remote-tracking ref may be stale or hold what a fetch brought in, so the tip is asked of the
// remote itself, and it goes only when the local side contains it, with a lease on that very
// tip so that a push arriving in between is refused by the remote.
struct RemoteTip {
  std::string remote;
  std::string branch;  // on the remote, without "refs/heads/"
  // The remote's tip now; none when the remote has no such branch.
  std::optional<std::string> tip;
  // The tip's commit is in this repository (fetched), so what it adds is known.
  bool fetched = false;
  // Commits of the tip's history that the local side lacks, and their authors (most recent
  // first, each once); known only once fetched.
  std::uint32_t missing = 0;
  std::vector<std::string> authors;

  // Deleting the branch on the remote loses nothing the local side lacks.
  bool contained() const { return !tip || (fetched && missing == 0); }
};

// Reads `branch` on `remote` (ls-remote) and what of it `local` lacks: the local branch of
// that name, or every local branch when none is given. A remote that cannot be listed is
// git's error: nothing is deleted on a guess. The names must have been checked already.
GitResult<RemoteTip> remote_tip(std::string_view repo, const std::string& remote,
                                const std::string& branch,
                                const std::optional<std::string>& local);

// The same for a tip already known (one the user confirmed), without asking the remote.
GitResult<RemoteTip> known_tip(std::string_view repo, const std::string& remote,
                               const std::string& branch, const std::string& tip,
                               const std::optional<std::string>& local);

// The commit our remote-tracking ref refs/remotes/<remote>/<branch> names: the tip a user
// saw, or none when it was never fetched.
GitResult<std::optional<std::string>> tracked_tip(const GitBackend& b, const std::string& remote,
                                                  const std::string& branch);

// The value of "--force-with-lease=<value>" that deletes the branch only while the remote
// still holds `tip`.
std::string deletion_lease(const std::string& branch, const std::string& tip);

// Why deleting `t` on its remote was refused, naming what `local` lacks:
//   "origin/feat has 2 commits by Bea, Carl that feat does not contain"
//   "origin/feat holds commits that were never fetched here, so feat does not contain them"
// (with "no local branch contains" for every local branch).
std::string uncontained_text(const RemoteTip& t, const std::optional<std::string>& local);

}  // namespace korvane::push_lease
