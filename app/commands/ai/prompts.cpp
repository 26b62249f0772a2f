/*
 * Turns the core's pull-request and prompt results into the JSON the page reads. pr_context and
 * generate_pr work on the calling thread and hand a core error back unchanged, while the trial
 * command wraps such an error in a CommandError. The trial command settles its arguments and picks
 * the core function first, and only then moves the slow part off the main thread.
 */
#include "app/commands/ai/prompts.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "core/ai/commit_message.hpp"
#include "core/ai/pr_text.hpp"
#include "core/ai/prompts.hpp"
#include "core/base/text.hpp"
#include "core/release/release_notes.hpp"

namespace korvane::app::commands {

using nlohmann::json;

// Everything comes from one collected context, so commitCount and the length of commits agree.
Expected<json, ServiceError> pr_context(const std::string& repo_path, const std::string& base) {
  auto ctx = operations::collect_pr_context(repo_path, base);
  if (!ctx) return unexpected(std::move(ctx).error());
  json files = json::array();
  for (const auto& f : ctx->files) {
    // Raw paths reach the page whole; bytes that are not UTF-8 are shown replaced.
    files.push_back(json{{"added", f.added},
                         {"binary", f.binary},
                         {"file", text::utf8_lossy(f.path)},
                         {"removed", f.removed}});
  }
  // By default nlohmann's dump throws on a string that is not valid UTF-8, so ids and branch names
  // are converted before they enter the object.
  json commits = json::array();
  for (const auto& id : ctx->commits) commits.push_back(text::utf8_lossy(id));
  return json{{"aheadCount", ctx->ahead_count},
              {"baseBranch", text::utf8_lossy(ctx->base_branch)},
              {"branch", text::utf8_lossy(ctx->head_branch)},
              {"commitCount", ctx->commits.size()},
              {"commitLog", ctx->commit_log},
              {"commits", std::move(commits)},
              {"filesChanged", std::move(files)},
              {"onRemote", ctx->on_remote},
              {"totalAdded", ctx->total_added},
              {"totalRemoved", ctx->total_removed},
              {"upToDate", ctx->up_to_date}};
}

Expected<json, ServiceError> generate_pr(const std::string& repo_path, const std::string& base) {
  auto text = operations::generate_pr(repo_path, base);
  if (!text) return unexpected(std::move(text).error());
  return json{{"body", std::move(text->body)}, {"title", std::move(text->title)}};
}

void register_prompts_commands(Registry& registry) {
  // Only default texts are gathered here, so the answer is built directly instead of through
  // off_main_cmd.
  registry.add_async("get_default_prompts", [](const Args&) -> CommandResult {
    return json{{"commit", operations::default_commit_system_prompt()},
                {"pr", operations::default_pr_system_prompt()},
                {"release", release::default_release_system_prompt()}};
  });
  registry.add_async("test_custom_prompt", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(feature, std::string, "feature");
    KORVANE_ARG(prompt, std::string, "promptText");
    using Trial = Expected<std::string, ServiceError> (*)(const std::string&, const std::string&);
    // The three trial functions share one signature, so a plain pointer carries the choice into
    // the job. Each branch that goes on sets it and the last one returns, so it is never null when
    // called.
    Trial trial = nullptr;
    if (*feature == "commit") {
      trial = &operations::test_commit_prompt;
    } else if (*feature == "pr") {
      trial = &operations::test_pr_prompt;
    } else if (*feature == "release") {
      trial = &operations::test_release_prompt;
    } else {
      // Matching is exact, so "PR" ends here too, before any job is started.
      return unexpected(
          CommandError::structured(ErrorCode::Internal, "Unknown feature: " + *feature));
    }
    return off_main_cmd([trial, repo = std::move(*repo),
                         prompt = std::move(*prompt)]() -> Expected<json, CommandError> {
      auto answer = trial(repo, prompt);
      if (!answer) return unexpected(CommandError::from_service_error(std::move(answer).error()));
      return json(std::move(*answer));
    });
  });
}

}  // namespace korvane::app::commands
