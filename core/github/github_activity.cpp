/*
 * Reads a repository's notification threads and events from GitHub and marks threads as read. A
 * call first looks up the token, with the repository's API path where it needs one, then the API
 * base, and sends its request only when both are there. The two list calls take the array out of
 * the parsed answer and turn its items into records one by one, while the two marking calls judge
 * success by the status alone. Only the event list goes through the ETag cache.
 */
#include "core/github/github_activity.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_records.hpp"
#include "core/github/github_target.hpp"

namespace korvane::github {

namespace {

using read::at;
using read::opt_str;

// Gives an empty string for a member that is missing or not text, so the parsers need no check of
// their own; the path steps into nested objects at each slash, as in "subject/title".
std::string str(const Json& v, std::string_view path) {
  return opt_str(at(v, path)).value_or(std::string());
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

GithubNotification parse_notification(const Json& v) {
  GithubNotification n;
  n.id = str(v, "id");
  const Json* unread = at(v, "unread");
  // The type is checked first because get<bool>() throws on any other JSON type; a missing or
  // mistyped flag reads as not unread.
  n.unread = unread != nullptr && unread->is_boolean() && unread->get<bool>();
  n.reason = str(v, "reason");
  n.updated_at = str(v, "updated_at");
  n.subject_title = str(v, "subject/title");
  n.subject_type = str(v, "subject/type");
  // Stays an optional, so a caller can tell an absent address from a text; the members read
  // through str become an empty string instead.
  n.subject_url = opt_str(at(v, "subject/url"));
  n.repo_full_name = str(v, "repository/full_name");
  n.repo_html_url = str(v, "repository/html_url");
  n.repo_owner_avatar_url = opt_str(at(v, "repository/owner/avatar_url"));
  return n;
}

RepoEvent parse_event(const Json& v) {
  RepoEvent e;
  e.id = str(v, "id");
  e.event_type = str(v, "type");
  e.actor_login = str(v, "actor/login");
  e.actor_avatar_url = str(v, "actor/avatar_url");
  e.created_at = str(v, "created_at");
  if (const Json* payload = at(v, "payload")) e.payload = *payload;
  e.repo_name = str(v, "repo/name");
  return e;
}

Expected<std::vector<GithubNotification>, ServiceError> list_notifications(
    std::string_view repo_path) {
  constexpr std::string_view kContext = "Failed to fetch notifications: ";
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto base = api_base();
  if (!base) return unexpected(std::string(kContext) + base.error().message);
  const auto response = send_request(github_rest_request(
      "GET", *base + target->path + "/notifications?all=true&per_page=50", target->token));
  if (!response) return unexpected(std::move(response).error().prefixed(kContext));
  if (!is_success(response->status)) {
    return unexpected(read_error(*response).prefixed(kContext));
  }
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse notifications: "));
  // The pointer leads into `parsed`, which must therefore stay alive and unchanged until the loop
  // below is done.
  auto list = list_in_answer(*parsed);
  if (!list) return unexpected(std::move(list).error().prefixed(kContext));
  std::vector<GithubNotification> out;
  for (const Json& item : **list) out.push_back(parse_notification(item));
  return out;
}

Expected<void, ServiceError> mark_notification_read(std::string_view repo_path,
                                                   std::string_view thread_id) {
  constexpr std::string_view kContext = "Failed to mark notification as read";
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  // Checked before any address is built: an id such as "12/x" fails here and no request goes out.
  auto segment = thread_id_segment(thread_id);
  if (!segment) return unexpected(std::move(segment).error().in_context(kContext));
  auto base = api_base();
  if (!base) return unexpected(std::string(kContext) + ": " + base.error().message);
  const auto response = send_request(
      github_rest_request("PATCH", *base + "/notifications/threads/" + *segment, *token));
  if (!response) return unexpected(std::move(response).error().in_context(kContext));
  if (!is_success(response->status)) {
    return unexpected(read_error(*response).in_context(kContext));
  }
  return {};
}

Expected<void, ServiceError> mark_all_notifications_read(std::string_view repo_path) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto base = api_base();
  if (!base) return unexpected("Failed to mark all notifications as read: " + base.error().message);
  auto request =
      github_rest_request("PUT", *base + target->path + "/notifications", target->token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = "{}";
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to mark all notifications as read: "));
  // Any 2xx passes, a 202 among them, which in HTTP means accepted and not necessarily done:
  // threads may still show as unread for a moment.
  if (!is_success(response->status)) {
    return unexpected(read_error(*response).in_context("Failed to mark all as read"));
  }
  return {};
}

Expected<std::vector<RepoEvent>, ServiceError> list_repo_events(std::string_view repo_path,
                                                               unsigned per_page) {
  auto target = resolve_repo_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto base = api_base();
  if (!base) return unexpected("Failed to fetch repo events: " + base.error().message);
  // The page size is part of the address and so of the cache key: asking for 30 events and then
  // for 50 makes two separate entries.
  auto answer = cached_rest_get(
      target->token, *base + target->path + "/events?per_page=" + std::to_string(per_page));
  if (!answer) return unexpected(format_github_error("Failed to fetch repo events", answer.error()));
  auto list = list_in_answer(*answer);
  if (!list) return unexpected(format_github_error("Failed to fetch repo events", std::move(list).error()));
  std::vector<RepoEvent> out;
  for (const Json& item : **list) out.push_back(parse_event(item));
  return out;
}

}  // namespace korvane::github
