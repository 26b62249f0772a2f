#pragma once
// Pull-request text and the system prompts the AI features use, with prompt trials.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/dispatch/registry.hpp"
#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::app::commands {

void register_prompts_commands(Registry& registry);

// The pull-request form's answers for the current branch of `repo_path` against `base`;
// errors are the core's, typed where they happen. Blocking: call from the blocking pool.
// {aheadCount, baseBranch, branch, commitCount, commitLog, commits, filesChanged: [{added,
// binary, file, removed}], onRemote, totalAdded, totalRemoved, upToDate}
Expected<nlohmann::json, ServiceError> pr_context(const std::string& repo_path,
                                                 const std::string& base);
// {body, title}
Expected<nlohmann::json, ServiceError> generate_pr(const std::string& repo_path,
                                                  const std::string& base);

}  // namespace korvane::app::commands
