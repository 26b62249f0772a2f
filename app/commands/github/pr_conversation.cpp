/*
 * Reads and writes a pull request's reviews and comments through GitHub's REST API. Handlers build
 * the path suffix and run `list` or `post_body` off the main thread; both first resolve the token
 * and the repository's API path, then make one request. Failures become CommandErrors through
 * `fail`, and `done` turns the answer into the handler's result.
 */
#include "app/commands/github/pr_conversation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/github/github_json.hpp"
#include "app/dispatch/git_exec.hpp"
#include "core/github/ci_requests.hpp"
#include "core/github/github_client.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

CommandResult done(Answer a) {
  if (!a) return unexpected(std::move(a).error());
  return std::move(*a);
}

Answer fail(ServiceError error) { return unexpected(CommandError::from_service_error(std::move(error))); }

// One GET of the first page (100); an answer that is no array is a wrong answer, and an
// element without a usable id is left out.
template <class Map>
Answer list(const std::string& repo, const std::string& suffix, std::string_view context, Map map) {
  // A failure to resolve the target is reported as it is, since no request has been made yet; the
  // later errors are worded with `context`.
  auto target = ci_status::resolve_rest_target(repo);
  if (!target) return fail(std::move(target).error());
  auto answer = github::rest_get(target->token, target->repo_api_path + suffix);
  if (!answer) return fail(github::format_github_error(context, std::move(answer).error()));
  auto list = github::list_in_answer(*answer);
  if (!list) return fail(github::format_github_error(context, std::move(list).error()));
  // Starts as an array, because a default json is null: a pull request without reviews or comments
  // then answers [].
  json out = json::array();
  for (const json& element : **list) {
    // An empty result from `map` shortens the list without an error: three elements with one
    // unusable give two.
    if (auto record = map(element)) out.push_back(to_json(*record));
  }
  return out;
}

// The created comment GitHub answers with is not passed on, nor read: any 2xx is done, with
// a body or without.
Answer post_body(const std::string& repo, const std::string& suffix, const std::string& body,
                 std::string_view context) {
  auto target = ci_status::resolve_rest_target(repo);
  if (!target) return fail(std::move(target).error());
  // Building the payload as JSON leaves the escaping to the library, so quotes and line breaks in
  // the comment need no care here. The inner braces form a key and value, which makes this an
  // object and not an array.
  const json payload{{"body", body}};
  auto answer = github::rest_send("POST", target->token, target->repo_api_path + suffix, &payload);
  if (!answer) return fail(github::format_github_error(context, std::move(answer).error()));
  return json(nullptr);
}

}  // namespace

void register_pr_conversation_commands(Registry& registry) {
  registry.add_async("list_reviews", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return done(off_main_cmd([repo = *repo, number = *number]() {
      // For pull request 7 the suffix is /pulls/7/reviews?per_page=100. The last argument is the
      // function that reads one element of the answer.
      return list(repo, "/pulls/" + std::to_string(number) + "/reviews?per_page=100",
                  "Failed to list reviews", &github::review_from_rest);
    }));
  });
  registry.add_async("list_review_comments", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return done(off_main_cmd([repo = *repo, number = *number]() {
      return list(repo, "/pulls/" + std::to_string(number) + "/comments?per_page=100",
                  "Failed to list review comments", &github::review_comment_from_rest);
    }));
  });
  registry.add_async("list_issue_comments", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return done(off_main_cmd([repo = *repo, number = *number]() {
      // GitHub keeps the general conversation of a pull request under /issues, with the pull
      // request's number as the issue number. The /pulls path used by list_review_comments gives
      // the comments on the diff instead.
      return list(repo, "/issues/" + std::to_string(number) + "/comments?per_page=100",
                  "Failed to list issue comments", &github::issue_comment_from_rest);
    }));
  });
  registry.add_async("create_issue_comment", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(body, std::string, "body");
    return done(off_main_cmd([repo = *repo, number = *number, body = *body]() {
      return post_body(repo, "/issues/" + std::to_string(number) + "/comments", body,
                       "Failed to create comment");
    }));
  });
  registry.add_async("reply_to_review_comment", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(comment, std::uint64_t, "commentId");
    KORVANE_ARG(body, std::string, "body");
    return done(off_main_cmd([repo = *repo, number = *number, comment = *comment, body = *body]() {
      // For comment 42 of pull request 7 the suffix is /pulls/7/comments/42/replies, which puts
      // the text in that comment's thread and not in the general conversation.
      return post_body(repo,
                       "/pulls/" + std::to_string(number) + "/comments/" +
                           std::to_string(comment) + "/replies",
                       body, "Failed to reply to comment");
    }));
  });
}

}  // namespace korvane::app::commands
