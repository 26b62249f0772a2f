#pragma once
// Turning a revision the page sent (a commit id, a branch, "HEAD~2") into the full id of
// the commit it names, before any history-changing step sees it. Only the id reaches the
// step: it cannot be read as an option ("--exec=…"), and it cannot change meaning between
// the check and the run when a ref moves.

#include <string>

#include "core/git/git_backend.hpp"

namespace korvane::commit_resolve {

// The full id of the commit `rev` names (a tag is peeled to its commit). Refusals, kind
// BranchNotFound with the text as the message and no git step run for the first:
// "Invalid revision: {}" for an empty text, one starting with "-" or holding a line break
// or NUL; "Unknown revision: {}" when git cannot resolve it to a commit.
GitResult<std::string> resolve_commit(const GitBackend& backend, const std::string& rev);

// The full id of the commit the local branch `name` points at. Refusals, kind BranchNotFound:
// "Invalid branch name: {}" (described, no git step run) for a name the ref rules refuse or
// git could read as an option; BranchNotFound naming the branch ("Branch not found: {}") when
// the repository has no local branch of that name.
GitResult<std::string> resolve_local_branch(const GitBackend& backend, const std::string& name);

}  // namespace korvane::commit_resolve
