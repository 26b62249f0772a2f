/*
 * Offers the registration of the release commands, and the JSON forms of a release and an asset to
 * other callers.
 */
#pragma once
// GitHub releases and their assets.

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "core/github/github_releases.hpp"

namespace korvane::app::commands {

void register_github_releases_commands(Registry& registry);

nlohmann::json to_json(const github::ReleaseAsset& asset);
nlohmann::json to_json(const github::GithubRelease& release);

}  // namespace korvane::app::commands
