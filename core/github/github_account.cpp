/*
 * Reads account-level data from GitHub: the signed-in login, a user or organization, the account's
 * organizations and SSH keys, and the gitignore and license templates. The repository path serves
 * only to find the token, and without one no request is sent. The template and key lists share a
 * single-request helper and a step that unpacks the array, while the organization list goes
 * through the paginating client call. Transport failures, refused statuses and unparsable bodies
 * come back as errors, but a parsed list of an unexpected shape becomes an empty list.
 */
#include "core/github/github_account.hpp"

#include <optional>
#include <utility>

#include "core/base/text.hpp"
#include "core/github/github_client.hpp"

namespace korvane::github {

namespace {

// One plain GET of a path, for the template and key lists: "REST request failed: {}",
// `read_error`, or the body parsed (its own wording for a parse failure).
JsonResult plain_get(const std::string& token, std::string_view path,
                     std::string_view parse_failure) {
  auto base = api_base();
  if (!base) return unexpected("REST request failed: " + base.error().message);
  const auto response = send_request(github_rest_request("GET", *base + std::string(path), token));
  if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
  // Only the 2xx range goes on to parsing; for anything else the error is built from the response
  // itself.
  if (response->status < 200 || response->status > 299) {
    return unexpected(read_error(*response));
  }
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed(parse_failure));
  return std::move(*parsed);
}

// Takes the value by copy or move so that its elements can be moved out instead of copied.
// Anything but an array, such as an object or null, gives an empty list and no error.
std::vector<Json> items_of(Json value) {
  std::vector<Json> out;
  if (value.is_array()) {
    for (auto& item : value) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Expected<std::string, ServiceError> get_authenticated_user(std::string_view repo_path) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto answer = rest_get(*token, "/user");
  if (!answer) {
    return unexpected(format_github_error("Failed to get authenticated user", answer.error()));
  }
  // On a value that is not an object, find returns the end iterator, so looking up first is
  // harmless; the iterator is dereferenced only after all the checks before it have held.
  if (const auto it = answer->find("login"); answer->is_object() && it != answer->end() &&
                                             it->is_string()) {
    return it->get<std::string>();
  }
  return unexpected(std::string("No login in response"));
}

Expected<AccountUser, ServiceError> get_github_user(std::string_view repo_path,
                                               std::string_view username) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  // The name becomes one encoded path segment before the URL is built, so a "/" in it cannot reach
  // another endpoint. A name that is refused ends here, without a request.
  auto segment = path_segment(username);
  if (!segment) return unexpected(std::move(segment.error()));
  auto base = api_base();
  if (!base) return unexpected("Failed to look up user: " + base.error().message);
  const auto response =
      send_request(github_rest_request("GET", *base + "/users/" + *segment, *token));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to look up user: "));
  // Has to precede the general status check, which would otherwise report an unknown name as an
  // ordinary failed lookup. The 404 stays in the error next to the readable message.
  if (response->status == 404) {
    return unexpected(ServiceError::http(404, "User or organization '" + std::string(username) + "' not found"));
  }
  if (response->status < 200 || response->status > 299) {
    return unexpected(read_error(*response).in_context("Failed to look up user"));
  }
  auto body = parse_json_body(response->body);
  if (!body) return unexpected(std::move(body).error().prefixed("Failed to parse response: "));
  const Json& parsed = *body;
  // Treats a missing member, one of another type and a body that is not an object alike, as no
  // value.
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    if (!parsed.is_object()) return std::nullopt;
    const auto it = parsed.find(key);
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // A successful answer lacking these members still gives a user: the login is then empty and the
  // type "User". Callers that need a login have to check for the empty text.
  return AccountUser{text_member("login").value_or(""), text_member("type").value_or("User")};
}

Expected<std::vector<Json>, ServiceError> list_github_orgs(std::string_view repo_path) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto base = api_base();
  if (!base) return unexpected("REST request failed: " + base.error().message);
  // The paginating call is given the full URL including the API base, unlike the helper above,
  // which takes a path and adds the base itself.
  return paginated_rest_get_all(*token, *base + "/user/orgs?per_page=100");
}

Expected<std::vector<std::string>, ServiceError> list_gitignore_templates(
    std::string_view repo_path) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto answer = plain_get(*token, "/gitignore/templates", "Failed to parse JSON: ");
  if (!answer) return unexpected(std::move(answer.error()));
  std::vector<std::string> names;
  for (const auto& item : items_of(std::move(*answer))) {
    // Entries that are not strings are dropped, so the result can be shorter than GitHub's array.
    if (item.is_string()) names.push_back(item.get<std::string>());
  }
  return names;
}

Expected<std::vector<Json>, ServiceError> list_license_templates(std::string_view repo_path) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto answer = plain_get(*token, "/licenses", "Failed to parse JSON: ");
  if (!answer) return unexpected(std::move(answer.error()));
  return items_of(std::move(*answer));
}

Expected<std::vector<Json>, ServiceError> list_github_ssh_keys(std::string_view repo_path) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  // The parse-failure wording differs from that of the two template lists, which is why the helper
  // takes it as a parameter.
  auto answer = plain_get(*token, "/user/keys", "JSON parse error: ");
  if (!answer) return unexpected(std::move(answer.error()));
  return items_of(std::move(*answer));
}

}  // namespace korvane::github
