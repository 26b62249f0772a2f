#pragma once
// GitHub repositories: pickers, creating, forking, transferring, deleting, settings, name availability.

#include "app/dispatch/registry.hpp"
#include "core/github/github_repos.hpp"

namespace korvane::app::commands {

void register_github_repos_commands(Registry& registry);

// With the settings cache and the poll's wait of the caller's own (tests move a clock and
// record the waits instead of sleeping).
void register_github_repos_commands(Registry& registry, github::RepoSettingsCache& settings,
                                    github::Sleep sleep);

}  // namespace korvane::app::commands
