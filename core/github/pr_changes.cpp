/*
 * Opens pull requests and changes them on GitHub: fields, reviewers and merges over REST,
 * auto-merge and draft state over GraphQL. The GraphQL changes share one path, graphql_change,
 * which reads the node id, puts it into the mutation, sends that and then reads the pull request
 * again over REST. REST changes either map GitHub's answer or ignore its body. Creating and
 * merging also tell a change GitHub refused from one it made but whose result could not be read,
 * because repeating the second kind would be wrong.
 */
#include "core/github/pr_changes.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/github/ci_requests.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"
#include "core/github/graphql_request.hpp"

namespace korvane::pr_changes {

namespace {

using github::Json;
using Target = ci_status::RestTarget;

// Carries no API base: the rest_* helpers take the path as it is, while read_pr puts api_base in
// front for a request it builds itself. Number 7 gives "{repo_api_path}/pulls/7", to which callers
// add suffixes such as "/merge".
std::string pull_path(const Target& target, std::uint64_t number) {
  return target.repo_api_path + "/pulls/" + std::to_string(number);
}

bool is_success(long status) { return status >= 200 && status < 300; }

ServiceError step_error(std::string_view context, ServiceError error) {
  return std::move(error).in_context(context);
}

// A request whose answer is read step by step: no answer → "{send}: …", a status outside
// 2xx → "{send}: HTTP …" (GitHub's error object is never taken for the answer), a body that
// is not JSON → "{parse}: …".
Expected<Json, ServiceError> checked_send(http::Request request, std::string_view send,
                                         std::string_view parse) {
  auto response = github::send_request(std::move(request));
  if (!response) return unexpected(step_error(send, std::move(response).error()));
  if (!is_success(response->status)) {
    return unexpected(step_error(
        send, github::read_error(*response)));
  }
  auto parsed = github::parse_json_body(response->body);
  if (!parsed) return unexpected(step_error(parse, std::move(parsed).error()));
  return std::move(*parsed);
}

// The pull request as it is after a change, read without any response cache.
Expected<GithubPr, ServiceError> read_pr(const Target& target, std::uint64_t number,
                                        std::string_view fetch, std::string_view parse) {
  auto base = github::api_base();
  if (!base) return unexpected(step_error(fetch, ServiceError(std::move(base).error())));
  auto answer = checked_send(
      github::github_rest_request("GET", *base + pull_path(target, number), target.token), fetch,
      parse);
  if (!answer) return unexpected(std::move(answer).error());
  // The mapping returns a plain GithubPr and has no error of its own, so the `parse` context
  // covers just a body that is not JSON.
  return github::pr_from_rest_value(*answer);
}

// One GraphQL document with its variables; GitHub's first error message as it is.
Expected<Json, ServiceError> graphql_step(const std::string& token, std::string_view query,
                                         Json variables, std::string_view send,
                                         std::string_view parse) {
  auto base = github::api_base();
  if (!base) return unexpected(step_error(send, ServiceError(std::move(base).error())));
  auto request = github::github_rest_request("POST", *base + "/graphql", token);
  request.headers.emplace_back("Content-Type", "application/json");
  // Values travel in `variables` and are not spliced into the query text, so quotes or braces in a
  // name cannot change the document.
  request.body = Json{{"query", std::string(query)}, {"variables", std::move(variables)}}.dump();
  auto answer = checked_send(std::move(request), send, parse);
  if (!answer) return unexpected(std::move(answer).error());
  // GraphQL reports its failures in an `errors` member of an answer with status 200, which
  // checked_send lets through. Without this step a refused mutation would pass for a completed
  // one.
  if (auto error = github::check_graphql_errors(*answer)) return unexpected(std::move(*error));
  return std::move(*answer);
}

// What differs between the GraphQL changes: the request and the two error contexts. The contexts
// are views that own nothing, so their text has to outlive the graphql_change call; the callers
// pass literals.
struct Mutation {
  github::GraphqlRequest request;  // without its $id, which the node id read gives
  std::string_view send;
  std::string_view parse;
};

// Node id, mutation, then the pull request as it now is.
Expected<GithubPr, ServiceError> graphql_change(std::string_view repo_path, std::uint64_t number,
                                               Mutation mutation) {
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // GraphQL mutations address a pull request by its global node id, not by its number, so the id
  // has to be read first.
  github::GraphqlRequest id_request = pr_node_id_request(target->owner, target->repo, number);
  auto id_answer = graphql_step(target->token, id_request.query, std::move(id_request.variables),
                                "Failed to query PR node ID", "Failed to parse PR node ID response");
  if (!id_answer) return unexpected(std::move(id_answer).error());
  const Json* id = github::read::at(*id_answer, "data/repository/pullRequest/id");
  // A repository or pull request that came back as null leaves no string at this path. Stopping
  // here keeps a null from being sent as `$id`, which the mutations declare as non-null.
  if (!id || !id->is_string()) return unexpected("PR #" + std::to_string(number) + " not found");

  // Has to happen before the variables are moved into the next call. `id` points into `id_answer`,
  // which must stay alive until this copy is made.
  mutation.request.variables["id"] = *id;
  auto done = graphql_step(target->token, mutation.request.query,
                           std::move(mutation.request.variables), mutation.send, mutation.parse);
  if (!done) return unexpected(std::move(done).error());
  // The mutations select a few fields at most, so the full record needs its own read. An error
  // from this read means the change has already been made on GitHub; its context, "Failed to fetch
  // updated PR" or "Failed to parse updated PR", is what shows that.
  return read_pr(*target, number, "Failed to fetch updated PR", "Failed to parse updated PR");
}

}  // namespace

// An ASCII letter or underscore, then letters, digits or underscores: "SQUASH" passes, while "",
// "2way" and "merge-commit" do not. This checks the form alone; whether the word names a merge
// method is left to GitHub.
bool is_graphql_name(std::string_view word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

Expected<GithubPr, ServiceError> create_pr(std::string_view repo_path, const std::string& title,
                                          const std::string& body, const std::string& base,
                                          bool draft) {
  // The details serve as a gate and are not used further: a path they cannot be found for fails
  // with their message before git is run.
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto current = git::output(std::string(repo_path), git::Command{"branch"}.flag("--show-current"));
  if (!current) return unexpected(ServiceError::git(current.error().kind(), current.error().message()));
  const std::string head(text::trim(*current));
  // `git branch --show-current` prints nothing on a detached HEAD, so an empty name is the sign of
  // it. The output ends in a newline that trim takes off: "feature\n" becomes "feature".
  if (head.empty() || head == "HEAD") {
    return unexpected(ServiceError::git("Cannot create a PR from a detached HEAD."));
  }
  // The argument order differs between the two functions: title, body, base there, and head, base,
  // title, body here. They are all strings, so the compiler would not notice a swap.
  return create_pr_for_branch(repo_path, head, base, title, body, draft);
}

Expected<GithubPr, ServiceError> create_pr_for_branch(std::string_view repo_path, const std::string& head,
                                                     const std::string& base, const std::string& title,
                                                     const std::string& body, bool draft) {
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  const Json payload{{"base", base}, {"body", body}, {"draft", draft}, {"head", head}, {"title", title}};
  // The result has two layers. The outer one is empty when the request failed; the inner one is
  // empty when GitHub accepted the request but gave no JSON to read.
  auto answer = github::rest_send_read("POST", target->token, target->repo_api_path + "/pulls", &payload);
  if (!answer) return unexpected(step_error("GitHub create PR failed", std::move(answer).error()));
  // GitHub said yes, so the pull request is open; an answer that does not say which one must
  // not become a pull request #0 without an address.
  GithubPr pr = *answer ? github::pr_from_rest_value(**answer) : GithubPr{};
  // Either gap is enough to stop, since callers need both to address the pull request. The message
  // says that it was opened, so the user looks for it instead of creating it a second time.
  if (pr.number == 0 || pr.url.empty()) {
    return unexpected(ServiceError::parse(
        "GitHub opened the pull request but its answer names no number or address; look for it on GitHub"));
  }
  return pr;
}

namespace {

// One change to a pull request's fields; GitHub's answer, or "{context}: {}".
Expected<Json, ServiceError> patch_pull(std::string_view repo_path, std::uint64_t number,
                                       const Json& fields, std::string_view context) {
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // For changes whose answer is mapped afterwards, so a JSON body is needed here. A change that
  // does not need the answer goes through send_pull_change, which also accepts an empty one.
  auto answer = github::rest_patch(target->token, pull_path(*target, number), fields);
  if (!answer) return unexpected(step_error(context, std::move(answer).error()));
  return std::move(*answer);
}

// A change whose answer nobody reads: any 2xx is done, with a body or without (GitHub may
// answer 202 or 204 with none); "{context}: {}" otherwise.
Expected<void, ServiceError> send_pull_change(std::string_view repo_path, std::string_view method,
                                             std::uint64_t number, std::string_view suffix,
                                             const Json& fields, std::string_view context) {
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // An empty suffix addresses the pull request itself. Otherwise the suffix brings its own slash:
  // number 7 with "/requested_reviewers" gives "/pulls/7/requested_reviewers".
  auto sent = github::rest_send(method, target->token, pull_path(*target, number) + std::string(suffix), &fields);
  if (!sent) return unexpected(step_error(context, std::move(sent).error()));
  return {};
}

}  // namespace

// PATCH changes just the fields it is given, so title, base and state stay as they are. An empty
// `body` is still sent and clears the description.
Expected<void, ServiceError> update_pr_body(std::string_view repo_path, std::uint64_t number,
                                           const std::string& body) {
  return send_pull_change(repo_path, "PATCH", number, "", Json{{"body", body}}, "GitHub update PR body failed");
}

// The PATCH answer is itself the updated pull request, so no second read follows. `state` is sent
// as given; GitHub takes "open" and "closed".
Expected<GithubPr, ServiceError> update_pr_state(std::string_view repo_path, std::uint64_t number,
                                                const std::string& state) {
  auto answer = patch_pull(repo_path, number, Json{{"state", state}}, "GitHub update PR state failed");
  if (!answer) return unexpected(std::move(answer).error());
  return github::pr_from_rest_value(*answer);
}

Expected<void, ServiceError> update_pr_base(std::string_view repo_path, std::uint64_t number,
                                           const std::string& base) {
  return send_pull_change(repo_path, "PATCH", number, "", Json{{"base", base}}, "GitHub update PR base failed");
}

Expected<void, ServiceError> request_reviewers(std::string_view repo_path, std::uint64_t number,
                                              const std::vector<std::string>& reviewers) {
  // Made an array explicitly, so that no reviewers are sent as [] and not as null, which a default
  // Json would give.
  Json list = Json::array();
  for (const auto& r : reviewers) list.push_back(r);
  return send_pull_change(repo_path, "POST", number, "/requested_reviewers",
                          Json{{"reviewers", std::move(list)}}, "Failed to request reviewers");
}

// Sends the merge, then reads the pull request afresh. A refusal is "Failed to merge PR: …"; a
// merge whose pull request cannot be read back is also an error, but one that starts with "Merged,
// but".
Expected<MergeOutcome, ServiceError> merge_pr(std::string_view repo_path, std::uint64_t number,
                                             const std::string& method,
                                             const std::optional<std::string>& commit_title,
                                             const std::optional<std::string>& commit_message) {
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  Json body{{"merge_method", method}};
  // An absent title or message is left out of the body, so GitHub writes its default; one that is
  // present but empty is sent as an empty string.
  if (commit_title) body["commit_title"] = *commit_title;
  if (commit_message) body["commit_message"] = *commit_message;
  auto answer = github::rest_send_read("PUT", target->token, pull_path(*target, number) + "/merge", &body);
  if (!answer) return unexpected(step_error("Failed to merge PR", std::move(answer).error()));
  MergeOutcome out;
  // GitHub merges when it answers 2xx. Its body says so again with the commit; a body that
  // is missing or not JSON must not turn the merge that happened into one that did not.
  const Json* said = *answer ? github::read::member(**answer, "merged") : nullptr;
  out.merge_result = *answer ? github::merge_result_from_value(**answer) : MergeResult{};
  // Just an explicit boolean overrides the 2xx status: {"merged": false} stays false, while a body
  // without the member, or no body, counts as merged.
  if (said == nullptr || !said->is_boolean()) out.merge_result.merged = true;
  // A merge that stands on GitHub must not read as a failed merge, or the user merges again.
  const bool merged = out.merge_result.merged;
  auto pr = read_pr(*target, number,
                    merged ? "Merged, but failed to fetch merged PR" : "Failed to fetch merged PR",
                    merged ? "Merged, but failed to parse merged PR" : "Failed to parse merged PR");
  // The merge result is dropped along with `out` here, so the error's context is the one place
  // that still tells the caller the merge happened.
  if (!pr) return unexpected(std::move(pr).error());
  out.pr = std::move(*pr);
  return out;
}

Expected<GithubPr, ServiceError> enable_pr_auto_merge(std::string_view repo_path,
                                                     std::uint64_t number,
                                                     const std::string& merge_method) {
  // Checked before a request is sent. The word goes out as given, and GraphQL spells its enum
  // values in capitals ("SQUASH"), unlike merge_pr's REST field ("squash").
  if (!is_graphql_name(merge_method)) return unexpected("Invalid merge method: " + merge_method);
  return graphql_change(repo_path, number,
                        {enable_auto_merge_request(merge_method), "Failed to enable auto-merge",
                         "Failed to parse auto-merge response"});
}

// Sorts a refusal by phrases in GitHub's message, which is lowered first, so the phrases must be
// written in lower case. "Pull request is in clean status" gives AlreadyMergeable, "unstable
// status" gives Unavailable, and a message with none of the phrases gives nullopt.
std::optional<AutoMergeRefusal> auto_merge_refusal(const ServiceError& error) {
  // GitHub's GraphQL message ("Pull request Pull request is in clean status"), as it is.
  const std::string lowered = text::lower_for_match(error.message);
  const auto says = [&](std::string_view phrase) { return text::contains(lowered, phrase); };
  if (says("clean status")) return AutoMergeRefusal::AlreadyMergeable;
  if (says("unstable status") || says("not in the correct state")) return AutoMergeRefusal::Unavailable;
  return std::nullopt;
}

Expected<GithubPr, ServiceError> disable_pr_auto_merge(std::string_view repo_path,
                                                      std::uint64_t number) {
  return graphql_change(repo_path, number,
                        {disable_auto_merge_request(), "Failed to disable auto-merge",
                         "Failed to parse disable auto-merge response"});
}

Expected<GithubPr, ServiceError> mark_pr_ready(std::string_view repo_path, std::uint64_t number) {
  return graphql_change(repo_path, number,
                        {mark_ready_request(), "Failed to publish draft PR",
                         "Failed to parse publish response"});
}

// The nesting of this selection is what graphql_change walks as "data/repository/pullRequest/id";
// the two have to change together.
github::GraphqlRequest pr_node_id_request(std::string_view owner, std::string_view name,
                                          std::uint64_t number) {
  return {"query($owner: String!, $name: String!, $number: Int!) { repository(owner: $owner, "
          "name: $name) { pullRequest(number: $number) { id } } }",
          Json{{"owner", owner}, {"name", name}, {"number", number}}};
}

// Not ready to send as returned: `$id` is declared but has no value until graphql_change adds it.
// The same holds for the two builders below.
github::GraphqlRequest enable_auto_merge_request(const std::string& merge_method) {
  return {"mutation($id: ID!, $method: PullRequestMergeMethod!) { enablePullRequestAutoMerge("
          "input: { pullRequestId: $id, mergeMethod: $method }) { pullRequest { autoMergeRequest "
          "{ mergeMethod enabledBy { login } } } } }",
          Json{{"method", merge_method}}};
}

github::GraphqlRequest disable_auto_merge_request() {
  return {"mutation($id: ID!) { disablePullRequestAutoMerge(input: { pullRequestId: $id }) { "
          "pullRequest { autoMergeRequest { mergeMethod } } } }",
          Json::object()};
}

// GraphQL demands a selection on `pullRequest`, so one field is asked for. The answer is checked
// for errors but `isDraft` is not read; the returned record comes from read_pr.
github::GraphqlRequest mark_ready_request() {
  return {"mutation($id: ID!) { markPullRequestReadyForReview(input: { pullRequestId: $id }) { "
          "pullRequest { isDraft } } }",
          Json::object()};
}

}  // namespace korvane::pr_changes
