#pragma once
// The git-flow configuration as the page reads it, shared by `get_branches`,
// `detect_gitflow` and `init_gitflow`.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "core/branches/gitflow.hpp"

namespace korvane::app::commands {

// {detected, source, developBranch, productionBranch, prefixes: {feature, hotfix, bugfix,
// release, support}}
nlohmann::json gitflow_json(const gitflow::GitflowConfig& config);

// The blocking work of `init_gitflow`: stores the settings, creates the develop branch when
// asked, and answers the configuration detected afterwards.
Expected<nlohmann::json, CommandError> init_gitflow_inner(const std::string& repo_path,
                                                          const gitflow::GitflowConfig& config,
                                                          bool create_develop);

}  // namespace korvane::app::commands
