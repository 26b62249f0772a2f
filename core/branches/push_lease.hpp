#pragma once
// The lease of a forced push: the one rule every push with lease goes by.
//
// A lease names the tip the remote branch must still hold for the push to replace it. Our
// remote-tracking ref is no safe choice by itself: any fetch (the automatic one, the user's)
// moves it to whatever the remote holds, a colleague's commits included, and a lease on that
// tip would replace them. With an explicit tip git also skips --force-if-includes. So the
// tip is taken only when the local branch contains it, or once did (its reflog: the commit
// we amended or rebased away); otherwise the push is refused before git runs.

#include <string>
#include <string_view>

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

}  // namespace korvane::push_lease
