#pragma once
// Small reads around the GitHub account: who the token belongs to, whether a user or
// organisation name exists, the user's organisations and SSH keys, and GitHub's ignore-file
// and licence templates. Each looks the token up for the repository path (empty: only the
// repository-independent sources) and fails with "GitHub token not configured", without any
// request, when there is none. Blocking: call from the blocking pool.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

// Named apart from the records' UserRef (login and avatar): two classes of one name in one
// namespace would break the one-definition rule wherever both are used.
struct AccountUser {
  std::string login;  // empty when GitHub's answer has none
  std::string type;   // "User" when GitHub's answer has none
};

// The login of the token's owner.
Expected<std::string, ServiceError> get_authenticated_user(std::string_view repo_path);
// "User or organization '{name}' not found" for an unknown name.
Expected<AccountUser, ServiceError> get_github_user(std::string_view repo_path,
                                               std::string_view username);
// Every organisation of the token's owner, all pages, as GitHub sends them.
Expected<std::vector<nlohmann::json>, ServiceError> list_github_orgs(std::string_view repo_path);
// The template names (the text items of GitHub's list, in order).
Expected<std::vector<std::string>, ServiceError> list_gitignore_templates(
    std::string_view repo_path);
// The licence objects as GitHub sends them.
Expected<std::vector<nlohmann::json>, ServiceError> list_license_templates(
    std::string_view repo_path);
// The SSH public-key objects of the token's owner as GitHub sends them.
Expected<std::vector<nlohmann::json>, ServiceError> list_github_ssh_keys(
    std::string_view repo_path);

}  // namespace korvane::github
