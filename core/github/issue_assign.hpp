#pragma once
// Assigning an issue to the owner of the repository's token, keeping the assignees already
// there. Kept apart from the issue records: the account reads have a user record of their own.
// Blocking: call from the blocking pool.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::issues {

// Adds the token owner's login to the issue's assignees (GitHub's add-assignees call, which
// never removes anyone). Messages: the remote's and token's, "Failed to get authenticated
// user: {}", "No login in response", "Failed to add assignees: {}".
Expected<void, ServiceError> assign_to_token_owner(std::string_view repo_path, std::uint64_t number);

}  // namespace korvane::issues
