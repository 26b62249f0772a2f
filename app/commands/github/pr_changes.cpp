#include "app/commands/github/pr_changes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/github_json.hpp"
#include "app/git_exec.hpp"
#include "core/github/pr_changes.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

Answer answer(Expected<github::GithubPr, ServiceError> result) {
  if (!result) return unexpected(CommandError::from_service_error(std::move(result).error()));
  return to_json(*result);
}

Answer answer(Expected<void, ServiceError> result) {
  if (!result) return unexpected(CommandError::from_service_error(std::move(result).error()));
  return json(nullptr);
}

Answer answer(Expected<pr_changes::MergeOutcome, ServiceError> result) {
  if (!result) return unexpected(CommandError::from_service_error(std::move(result).error()));
  return json{{"mergeResult", to_json(result->merge_result)}, {"pr", to_json(result->pr)}};
}

CommandResult done(Answer a) {
  if (!a) return unexpected(std::move(a).error());
  return std::move(*a);
}

}  // namespace

void register_pr_changes_commands(Registry& registry) {
  registry.add_async("create_pr", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(title, std::string, "title");
    KORVANE_ARG(body, std::string, "body");
    KORVANE_ARG(base, std::string, "base");
    KORVANE_ARG(draft, bool, "draft");
    return done(off_main_cmd([repo = *repo, title = *title, body = *body, base = *base,
                              draft = *draft]() {
      return answer(pr_changes::create_pr(repo, title, body, base, draft));
    }));
  });
  registry.add_async("update_pr_body", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(body, std::string, "body");
    return done(off_main_cmd([repo = *repo, number = *number, body = *body]() {
      return answer(pr_changes::update_pr_body(repo, number, body));
    }));
  });
  registry.add_async("update_pr_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(state, std::string, "state");
    return done(off_main_cmd([repo = *repo, number = *number, state = *state]() {
      return answer(pr_changes::update_pr_state(repo, number, state));
    }));
  });
  registry.add_async("merge_pr", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(method, std::string, "method");
    auto title = args.optional<std::string>("commitTitle");
    if (!title) return unexpected(title.error());
    auto message = args.optional<std::string>("commitMessage");
    if (!message) return unexpected(message.error());
    return done(off_main_cmd([repo = *repo, number = *number, method = *method, title = *title,
                              message = *message]() {
      return answer(pr_changes::merge_pr(repo, number, method, title, message));
    }));
  });
  registry.add_async("enable_pr_auto_merge", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(method, std::string, "mergeMethod");
    return done(off_main_cmd([repo = *repo, number = *number, method = *method]() {
      return answer(pr_changes::enable_pr_auto_merge(repo, number, method));
    }));
  });
  registry.add_async("disable_pr_auto_merge", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return done(off_main_cmd([repo = *repo, number = *number]() {
      return answer(pr_changes::disable_pr_auto_merge(repo, number));
    }));
  });
  registry.add_async("mark_pr_ready", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return done(off_main_cmd([repo = *repo, number = *number]() {
      return answer(pr_changes::mark_pr_ready(repo, number));
    }));
  });
  registry.add_async("request_reviewers", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(reviewers, std::vector<std::string>, "reviewers");
    return done(off_main_cmd([repo = *repo, number = *number, reviewers = *reviewers]() {
      return answer(pr_changes::request_reviewers(repo, number, reviewers));
    }));
  });
}

}  // namespace korvane::app::commands
