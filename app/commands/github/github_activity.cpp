/*
 * Registers the commands for notifications and repository events and defines the JSON form of both
 * records. Handlers move their arguments into a work lambda for run_github and pair it with
 * list_answer for lists or null_answer for actions that yield no value.
 */
#include "app/commands/github/github_activity.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/github/github_call.hpp"
#include "app/commands/shared.hpp"

namespace korvane::app::commands {

using nlohmann::json;

namespace {

using Answer = Expected<json, CommandError>;

// Starts from an explicit array, so an empty list answers [] and not null, which a default json
// value would give. The to_json overloads must be declared before this template, as the header
// does, because the records live in another namespace and argument lookup would not find them
// here.
template <class T>
Answer list_answer(std::vector<T> items) {
  json out = json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

// The keys are what the page receives, so renaming a field in the record must leave them as they
// are.
json to_json(const github::GithubNotification& n) {
  return json{{"id", n.id},
              {"unread", n.unread},
              {"reason", n.reason},
              {"updatedAt", n.updated_at},
              {"subjectTitle", n.subject_title},
              {"subjectType", n.subject_type},
              {"subjectUrl", opt(n.subject_url)},
              {"repoFullName", n.repo_full_name},
              {"repoHtmlUrl", n.repo_html_url},
              {"repoOwnerAvatarUrl", opt(n.repo_owner_avatar_url)}};
}

json to_json(const github::RepoEvent& e) {
  return json{{"id", e.id},
              {"eventType", e.event_type},
              {"actorLogin", e.actor_login},
              {"actorAvatarUrl", e.actor_avatar_url},
              {"createdAt", e.created_at},
              {"payload", e.payload},
              {"repoName", e.repo_name}};
}

void register_github_activity_commands(Registry& registry) {
  // Takes no parameter because marking as read produces no value. The handlers capture it by copy,
  // as they outlive this function.
  const auto null_answer = []() -> Answer { return json(nullptr); };
  registry.add_async("list_notifications", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run_github([repo = std::move(*repo)] { return github::list_notifications(repo); },
                      list_answer<github::GithubNotification>);
  });
  registry.add_async("mark_notification_read", [null_answer](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(thread, std::string, "threadId");
    return run_github(
        [repo = std::move(*repo), thread = std::move(*thread)] {
          return github::mark_notification_read(repo, thread);
        },
        null_answer);
  });
  registry.add_async("mark_all_notifications_read", [null_answer](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run_github(
        [repo = std::move(*repo)] { return github::mark_all_notifications_read(repo); },
        null_answer);
  });
  registry.add_async("list_repo_events", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto per_page = optional_u8(args, "perPage");
    if (!per_page) return unexpected(per_page.error());
    // An absent or null perPage becomes kDefaultEventsPerPage, while an explicit 0 counts as given
    // and is passed on as 0. Values outside 0 to 255 were refused above by optional_u8.
    return run_github(
        [repo = std::move(*repo), n = per_page->value_or(github::kDefaultEventsPerPage)] {
          return github::list_repo_events(repo, n);
        },
        list_answer<github::RepoEvent>);
  });
}

}  // namespace korvane::app::commands
