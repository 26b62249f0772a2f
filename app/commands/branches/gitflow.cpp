/*
 * Converts a git-flow configuration to JSON and stores a new one, answering what detection then
 * finds in the repository.
 */
#include "app/commands/branches/gitflow.hpp"

#include <nlohmann/json.hpp>

namespace korvane::app::commands {

using nlohmann::json;

// The keys are the page's names, so renaming a field of the struct must leave them as they are.
json gitflow_json(const gitflow::GitflowConfig& c) {
  return json{{"detected", c.detected},
              {"source", c.source},
              {"developBranch", c.develop_branch},
              {"productionBranch", c.production_branch},
              {"prefixes",
               {{"feature", c.prefixes.feature},
                {"hotfix", c.prefixes.hotfix},
                {"bugfix", c.prefixes.bugfix},
                {"release", c.prefixes.release},
                {"support", c.prefixes.support}}}};
}

Expected<json, CommandError> init_gitflow_inner(const std::string& repo_path,
                                                const gitflow::GitflowConfig& config,
                                                bool create_develop) {
  if (auto done = gitflow::init_gitflow(repo_path, config, create_develop); !done) {
    return unexpected(CommandError::from_git_error(done.error()));
  }
  // Detected anew instead of echoing `config`, so the answer shows what the repository now holds
  // even where it differs from the request.
  return gitflow_json(gitflow::detect_gitflow(repo_path));
}

}  // namespace korvane::app::commands
