/*
 * Asks GitHub for a branch's protection and renames a branch there, each with one request built
 * from the repository's target, the encoded branch name and the API base. A failure in any of
 * these three ends the call before anything is sent. The protection read looks at the status
 * itself, since one refusal counts as an answer, and then hands the JSON to the parser; a
 * successful rename is known by its status alone.
 */
#include "core/base/json_input.hpp"
#include "core/github/github_branches.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/github_client.hpp"
#include "core/github/github_target.hpp"

namespace korvane::github {

namespace {

constexpr std::string_view kContext = "Failed to get branch protection";

}  // namespace

BranchProtectionInfo parse_branch_protection(const Json& value) {
  BranchProtectionInfo info;
  const Json::json_pointer contexts("/required_status_checks/contexts");
  // contains() is asked before at(), which throws when a step of the pointer is missing; null and
  // other non-objects are left at the defaults.
  if (value.is_object() && value.contains(contexts) && value.at(contexts).is_array()) {
    for (const Json& item : value.at(contexts)) {
      // Items that are not text are skipped, and the rest keep GitHub's order.
      if (item.is_string()) info.required_status_checks.push_back(item.get<std::string>());
    }
  }
  const Json::json_pointer enforce("/enforce_admins/enabled");
  info.enforce_admins = value.is_object() && value.contains(enforce) &&
                        value.at(enforce).is_boolean() && value.at(enforce).get<bool>();
  return info;
}

Expected<std::optional<BranchProtectionInfo>, ServiceError> get_branch_protection(
    std::string_view repo_path, std::string_view branch) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto segment = path_segment(branch);
  if (!segment) return unexpected(std::move(segment.error()));
  auto base = api_base();
  if (!base) {
    return unexpected(format_github_error(kContext, std::move(base).error().prefixed("REST GET failed: ")));
  }
  // Sent here rather than through rest_get: the status decides, not the text it becomes.
  const auto response = send_request(github_rest_request(
      "GET", *base + target->path + "/branches/" + *segment + "/protection", target->token));
  if (!response) {
    return unexpected(format_github_error(kContext, std::move(response).error().prefixed("REST GET failed: ")));
  }
  // Has to come before parse_github_response, which would make an error of the 404 as of any other
  // refusal.
  if (response->status == 404) return std::optional<BranchProtectionInfo>();
  auto answer = parse_github_response(*response);
  if (!answer) return unexpected(format_github_error(kContext, std::move(answer.error())));
  return std::optional<BranchProtectionInfo>(parse_branch_protection(*answer));
}

Expected<void, ServiceError> rename_github_branch(std::string_view repo_path,
                                                 std::string_view old_name,
                                                 std::string_view new_name) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto segment = path_segment(old_name);
  if (!segment) return unexpected(std::move(segment).error().in_context("Failed to rename branch"));
  auto base = api_base();
  if (!base) return unexpected(std::move(base).error().in_context("Failed to rename branch"));
  auto request = github_rest_request(
      "POST", *base + target->path + "/branches/" + *segment + "/rename", target->token);
  request.headers.emplace_back("Content-Type", "application/json");
  // The new name travels in the JSON body, so it is not percent-encoded as the old one in the path
  // is; dump() throws on text that is not valid UTF-8, so the caller must pass valid UTF-8.
  request.body = Json{{"new_name", std::string(new_name)}}.dump();
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to rename branch: "));
  if (response->status >= 200 && response->status <= 299) return {};
  return unexpected(read_error(*response).in_context("Failed to rename branch"));
}

}  // namespace korvane::github
