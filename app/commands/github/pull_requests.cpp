#include "app/commands/github/pull_requests.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/ai/prompts.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/commands/github/github_json.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branch_cleanup.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/github/ci_requests.hpp"
#include "core/github/pr_detail.hpp"
#include "core/github/pr_list.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// The base of a pull request must be a revision of the repository: one that is not there
// answers BRANCH_NOT_FOUND before the remote or the AI service is asked anything (an empty
// base is the caller's "nothing to compare", answered by the work itself).
template <class Work>
Answer on_base(const std::string& repo, const std::string& base, Work work) {
  return off_main_on_backend(repo_pool(), repo,
                             [base, work](const RepoPool::Backend& backend,
                                          const std::string& path) -> Answer {
                               if (!base.empty()) {
                                 if (auto found = commit_resolve::resolve_commit(*backend, base); !found) {
                                   return unexpected(CommandError::from_git_error(found.error()));
                                 }
                               }
                               return work(path, base);
                             });
}

// The REST fallback of a branch batch asks GitHub once per branch: a few at a time, so a
// long branch list neither floods GitHub (which answers floods with secondary rate limits)
// nor holds many blocking-pool threads.
constexpr std::size_t kRestFallbackParallelism = 4;

json view_json(const pr_detail::PrWithCi& v);
json view_json(const pr_detail::PrDetail& v);

// The AI's pull-request context and text: already the page's JSON.
Answer answer(Expected<json, ServiceError> result) {
  if (!result) return unexpected(CommandError::from_service_error(std::move(result).error()));
  return std::move(*result);
}

// How each GitHub read answers: a list of pull requests as a list, a view with its CI.
struct Shape {
  json operator()(const std::vector<github::GithubPr>& prs) const { return to_json_list(prs); }
  json operator()(const pr_detail::PrWithCi& view) const { return view_json(view); }
  json operator()(const pr_detail::PrDetail& view) const { return view_json(view); }
  template <class T>
  json operator()(const T& record) const {
    return to_json(record);
  }
};

json view_json(const pr_detail::PrWithCi& v) {
  return json{{"ci", to_json(v.ci)}, {"pr", to_json(v.pr)}};
}

json view_json(const pr_detail::PrDetail& v) {
  return json{{"ci", to_json(v.ci)},
              {"issueComments", to_json_list(v.issue_comments)},
              {"linkedIssues", to_json_list(v.linked_issues)},
              {"pr", to_json(v.pr)},
              {"reviewComments", to_json_list(v.review_comments)},
              {"reviews", to_json_list(v.reviews)}};
}

CommandResult done(Answer a) {
  if (!a) return unexpected(std::move(a).error());
  return std::move(*a);
}

Answer ci_summary_batch(const std::string& repo, const std::vector<std::string>& branches) {
  if (auto batch = ci_status::get_ci_summary_batch_graphql(repo, branches)) {
    return to_json_list(*batch);
  }
  // GraphQL's reason is not shown: REST answers branch by branch, a failing branch unknown.
  auto target = ci_status::resolve_rest_target(repo);
  if (!target) return unexpected(CommandError::from_service_error(std::move(target).error()));
  std::vector<github::BranchCiSummary> summaries(branches.size());
  parallel_for(branches.size(), kRestFallbackParallelism, [&](std::size_t i) {
    summaries[i] = {branches[i], ci_status::branch_ci_state_rest(*target, branches[i])};
  });
  return to_json_list(summaries);
}

}  // namespace

void register_pull_requests_commands(Registry& registry) {
  registry.add_async("list_prs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run_github(
        [repo = *repo]() { return pr_list::list_prs(repo); },
        Shape{});
  });
  registry.add_async("get_pr", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    return run_github(
        [repo = *repo, number = *number]() { return pr_list::get_pr(repo, number); },
        Shape{});
  });
  registry.add_async("list_prs_with_ci", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto state = args.optional<std::string>("state");
    if (!state) return unexpected(state.error());
    return run_github(
        [repo = *repo, state = *state]() { return pr_list::list_prs_with_ci(repo, state); },
        Shape{});
  });
  registry.add_async("get_pr_with_ci", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(head, std::string, "headRef");
    return run_github(
        [repo = *repo, number = *number, head = *head]() {
          return pr_detail::get_pr_with_ci(repo, number, head);
        },
        Shape{});
  });
  registry.add_async("get_pr_detail", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "prNumber");
    KORVANE_ARG(head, std::string, "headRef");
    return run_github(
        [repo = *repo, number = *number, head = *head]() {
          return pr_detail::get_pr_detail(repo, number, head);
        },
        Shape{});
  });
  registry.add_async("get_default_base_branch", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // In a folder without a repository the usual default would be offered as if git had
    // named it: the pool answers for the folder first.
    return done(off_main_on_backend(
        repo_pool(), *repo, [](const RepoPool::Backend&, const std::string& path) -> Answer {
          return json(branch_cleanup::detect_default_base_branch(path));
        }));
  });
  registry.add_async("get_pr_context", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(base, std::string, "base");
    return done(on_base(*repo, *base, [](const std::string& path, const std::string& b) {
      return answer(commands::pr_context(path, b));
    }));
  });
  registry.add_async("generate_pr", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(base, std::string, "base");
    return done(on_base(*repo, *base, [](const std::string& path, const std::string& b) {
      return answer(commands::generate_pr(path, b));
    }));
  });
  registry.add_async("get_ci_status", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(ref, std::string, "gitRef");
    return run_github(
        [repo = *repo, ref = *ref]() { return ci_status::get_ci_status_for_ref(repo, ref); },
        Shape{});
  });
  registry.add_async("get_ci_summary_batch", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branches, std::vector<std::string>, "branches");
    return done(off_main_cmd(
        [repo = *repo, branches = *branches]() { return ci_summary_batch(repo, branches); }));
  });
}

}  // namespace korvane::app::commands
