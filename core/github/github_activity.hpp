#pragma once
// The repository's notification threads (list, mark one or all as read) and its recent
// events. Blocking: call from the blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

struct GithubNotification {
  std::string id;
  bool unread = false;
  std::string reason;
  std::string updated_at;
  std::string subject_title;
  std::string subject_type;
  std::optional<std::string> subject_url;
  std::string repo_full_name;
  std::string repo_html_url;
  std::optional<std::string> repo_owner_avatar_url;
};

struct RepoEvent {
  std::string id;
  std::string event_type;
  std::string actor_login;
  std::string actor_avatar_url;
  std::string created_at;
  nlohmann::json payload;  // as GitHub sent it; null when absent
  std::string repo_name;
};

// Never fail: a missing or mistyped member takes its field's default.
GithubNotification parse_notification(const nlohmann::json& value);
RepoEvent parse_event(const nlohmann::json& value);

inline constexpr unsigned kDefaultEventsPerPage = 30;

// The first 50 threads, read ones included, in GitHub's order.
Expected<std::vector<GithubNotification>, ServiceError> list_notifications(
    std::string_view repo_path);
// Needs only the token; `thread_id` must be digits, so it can only ever name a thread.
Expected<void, ServiceError> mark_notification_read(std::string_view repo_path,
                                                   std::string_view thread_id);
Expected<void, ServiceError> mark_all_notifications_read(std::string_view repo_path);
// The first page, through the ETag cache.
Expected<std::vector<RepoEvent>, ServiceError> list_repo_events(std::string_view repo_path,
                                                               unsigned per_page);

}  // namespace korvane::github
