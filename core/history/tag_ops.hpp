#pragma once
// Tags: creating and deleting them locally, pushing them to and deleting them on "origin",
// fetching one from the default remote. Listing is the backend's `tags`.
//
// A tag name is checked by the ref rules before it reaches git (never read as an option or
// a forced refspec: pushes name the full "refs/tags/<name>"), a target is resolved to a
// commit id first, and the remote read from configuration must be one git lists. Refusals
// of names are BranchNotFound with the refusal text; a failed git run keeps the kind and
// message the runner gave it.

#include <optional>
#include <string>

#include "core/git/git_backend.hpp"

namespace korvane::tag_ops {

// The remote tags are pushed to and deleted on.
inline constexpr const char* kPushRemote = "origin";

// "Invalid tag name: {}" for a text git would not take as a tag name.
GitResult<void> check_name(const std::string& name);

// A tag `name` on the commit `target` names: annotated with `message` when there is one,
// lightweight otherwise. An existing tag is never replaced.
GitResult<void> create(const GitBackend& backend, const std::string& name, const std::string& target,
                       const std::optional<std::string>& message);
GitResult<void> delete_local(const GitBackend& backend, const std::string& name);

// Network runs (stall limit of git::network_options).
GitResult<void> push(const GitBackend& backend, const std::string& name);
GitResult<void> delete_remote(const GitBackend& backend, const std::string& name);
GitResult<void> push_all(const GitBackend& backend);
// Fetches refs/tags/<name> from the repository's default remote into the same local ref,
// without any other tag.
GitResult<void> fetch(const GitBackend& backend, const std::string& name);

}  // namespace korvane::tag_ops
