/*
 * Declares the registration of the notification and event commands and the JSON conversions that
 * their list answers are built from.
 */
#pragma once
// GitHub notifications and activity.

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "core/github/github_activity.hpp"

namespace korvane::app::commands {

void register_github_activity_commands(Registry& registry);

nlohmann::json to_json(const github::GithubNotification& notification);
nlohmann::json to_json(const github::RepoEvent& event);

}  // namespace korvane::app::commands
