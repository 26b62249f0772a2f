/*
 * Registers the commands that change a pull request on GitHub. A handler reads its arguments,
 * copies them into a closure and lets run_github run it, after which Shape turns the result into
 * JSON. Enabling auto-merge leaves that path and calls off_main_cmd itself, because a failure
 * there goes through auto_merge_failure, which can add a reason for the page.
 */
#include "app/commands/github/pr_changes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/github_call.hpp"
#include "app/commands/github/github_json.hpp"
#include "app/dispatch/git_exec.hpp"
#include "core/github/pr_changes.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// Each change answers the pull request as it is now; a merge also its outcome.
struct Shape {
  // Chosen when the work yields no value; the command then answers null.
  json operator()() const { return nullptr; }
  json operator()(const github::GithubPr& pr) const { return to_json(pr); }
  // Both parts get their own key, so the page finds the pull request under "pr" here and not at
  // the top level, where the overload above puts it.
  json operator()(const pr_changes::MergeOutcome& merged) const {
    return json{{"mergeResult", to_json(merged.merge_result)}, {"pr", to_json(merged.pr)}};
  }
};

// The page words a refused auto-merge by this reason.
std::string_view auto_merge_reason(pr_changes::AutoMergeRefusal refusal) {
  // With no default case, a compiler that has switch warnings on can point out a refusal added
  // later. The return after the switch covers a value outside the enumerators; without it the
  // function could run off its end, which is undefined behaviour.
  switch (refusal) {
    case pr_changes::AutoMergeRefusal::AlreadyMergeable: return "alreadyMergeable";
    case pr_changes::AutoMergeRefusal::Unavailable: return "unavailable";
  }
  return "unavailable";
}

}  // namespace

CommandError auto_merge_failure(ServiceError error) {
  // Must come before the next statement: the refusal is read from the error, which is then moved
  // into the CommandError.
  const auto refusal = pr_changes::auto_merge_refusal(error);
  CommandError failed = CommandError::from_service_error(std::move(error));
  // Only a recognised refusal gets a reason, for example "alreadyMergeable"; any other failure
  // keeps the form from_service_error gave it.
  if (refusal) failed = std::move(failed).with_reason(auto_merge_reason(*refusal));
  return failed;
}

void register_pr_changes_commands(Registry& registry) {
  registry.add_async("create_pr", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(title, std::string, "title");
    KORVANE_ARG(body, std::string, "body");
    KORVANE_ARG(base, std::string, "base");
    KORVANE_ARG(draft, bool, "draft");
    return run_github(
        [repo = *repo, title = *title, body = *body, base = *base, draft = *draft]() {
          return pr_changes::create_pr(repo, title, body, base, draft);
        },
        Shape{});
  });
  registry.add_async("update_pr_body", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(body, std::string, "body");
    return run_github(
        [repo = *repo, number = *number, body = *body]() {
          return pr_changes::update_pr_body(repo, number, body);
        },
        Shape{});
  });
  registry.add_async("update_pr_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(state, std::string, "state");
    return run_github(
        [repo = *repo, number = *number, state = *state]() {
          return pr_changes::update_pr_state(repo, number, state);
        },
        Shape{});
  });
  registry.add_async("merge_pr", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(method, std::string, "method");
    // Title and message reach merge_pr as empty optionals when they are not sent, so it can tell a
    // missing text from an empty one. A value that cannot be read ends the command here, before
    // anything is merged.
    auto title = args.optional<std::string>("commitTitle");
    if (!title) return unexpected(title.error());
    auto message = args.optional<std::string>("commitMessage");
    if (!message) return unexpected(message.error());
    return run_github(
        [repo = *repo, number = *number, method = *method, title = *title, message = *message]() {
          return pr_changes::merge_pr(repo, number, method, title, message);
        },
        Shape{});
  });
  registry.add_async("enable_pr_auto_merge", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(method, std::string, "mergeMethod");
    // The shaper given to run_github covers only the value, and this failure needs a conversion of
    // its own. The closure therefore does both and answers either JSON or a finished CommandError.
    auto answer = off_main_cmd(
        [repo = *repo, number = *number, method = *method]() -> Expected<json, CommandError> {
          auto pr = pr_changes::enable_pr_auto_merge(repo, number, method);
          if (pr) return Shape{}(*pr);
          return unexpected(auto_merge_failure(std::move(pr).error()));
        });
    // The error is already a CommandError, with its reason if it has one, and is passed on
    // unchanged.
    if (!answer) return unexpected(std::move(answer.error()));
    return std::move(*answer);
  });
  // Takes the ordinary path through run_github, since auto_merge_failure words only the refusal to
  // enable.
  registry.add_async("disable_pr_auto_merge", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return run_github(
        [repo = *repo, number = *number]() {
          return pr_changes::disable_pr_auto_merge(repo, number);
        },
        Shape{});
  });
  registry.add_async("mark_pr_ready", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return run_github(
        [repo = *repo, number = *number]() { return pr_changes::mark_pr_ready(repo, number); },
        Shape{});
  });
  registry.add_async("request_reviewers", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(reviewers, std::vector<std::string>, "reviewers");
    // The whole list goes into a single request_reviewers call, so the command has one result for
    // all the reviewers.
    return run_github(
        [repo = *repo, number = *number, reviewers = *reviewers]() {
          return pr_changes::request_reviewers(repo, number, reviewers);
        },
        Shape{});
  });
}

}  // namespace korvane::app::commands
