#pragma once
// A branch as GitHub knows it: its protection rules, and renaming it on GitHub (local
// branches are left alone). Branch names enter the API path as one percent-encoded segment
// each, so "feature/x" names the branch, not two path pieces. Blocking: call from the
// blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

struct BranchProtectionInfo {
  bool is_protected = true;  // a record exists only for a protected branch
  std::vector<std::string> required_status_checks;
  bool enforce_admins = false;
};

// From GitHub's protection object (null, as a 204 reads, gives the defaults).
BranchProtectionInfo parse_branch_protection(const nlohmann::json& value);

// Nothing when GitHub answers 404 (the branch has no protection). Every other failure (no
// answer, 401, 403, 5xx, a body that is not JSON) is a message: a refused read is not an
// unprotected branch.
Expected<std::optional<BranchProtectionInfo>, ServiceError> get_branch_protection(
    std::string_view repo_path, std::string_view branch);

// "Failed to rename branch: {cause}" without an answer; "Failed to rename branch ({status}):
// {message}" when refused, the message from GitHub's JSON ("Unknown error" without one).
Expected<void, ServiceError> rename_github_branch(std::string_view repo_path,
                                                 std::string_view old_name,
                                                 std::string_view new_name);

}  // namespace korvane::github
