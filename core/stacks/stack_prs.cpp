/*
 * Finds the GitHub pull request belonging to each branch of a stack and joins a short summary of
 * it to the stack's status. Listing asks GitHub once per branch, and the answers pass through a
 * filter that settles on one pull request or none. The strict listing reports its failures, while
 * the lenient one under the status query turns them into an empty map, so a status can still be
 * shown when GitHub does not answer.
 */
#include "core/stacks/stack_prs.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/github/ci_requests.hpp"
#include "core/github/github_client.hpp"

namespace korvane::stack {

namespace {

using github::GithubPr;
using github::Json;
namespace read = github::read;

bool same_login(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::lower_for_match(a) == text::lower_for_match(b);
}

// The login owning the pull request's head repository; the head's user when GitHub sent
// no repository (its fork was deleted).
std::optional<std::string> head_owner(const Json& pr) {
  if (auto login = read::opt_str(read::at(pr, "head/repo/owner/login"))) return login;
  // A head repository that is present but names no owner login yields no owner; the head's user
  // counts only when the repository itself is absent.
  if (read::at(pr, "head/repo") != nullptr) return std::nullopt;
  return read::opt_str(read::at(pr, "head/user/login"));
}

bool rest_open(const Json& pr) {
  const auto state = read::opt_str(read::member(pr, "state"));
  return state == "open" && !read::opt_str(read::member(pr, "merged_at"));
}

}  // namespace

// Open beats not open, then the higher number wins, whatever the order of the candidates. With
// closed 12, open 7 and open 9, 12 is taken first, 7 replaces it for being open, and 9 replaces 7.
// A missing number counts as 0.
std::optional<GithubPr> choose_branch_pr(const std::vector<Json>& candidates,
                                         std::string_view owner, std::string_view branch) {
  const Json* best = nullptr;
  bool best_open = false;
  std::uint64_t best_number = 0;
  for (const Json& pr : candidates) {
    if (read::opt_str(read::at(pr, "head/ref")) != branch) continue;
    const auto login = head_owner(pr);
    // A fork may use the same branch name, so the head's owner must match too.
    if (!login || !same_login(*login, owner)) continue;
    const bool open = rest_open(pr);
    const std::uint64_t number = read::opt_u64(read::member(pr, "number")).value_or(0);
    if (best == nullptr || (open && !best_open) || (open == best_open && number > best_number)) {
      best = &pr;
      best_open = open;
      best_number = number;
    }
  }
  if (best == nullptr) return std::nullopt;
  return github::pr_from_rest_value(*best);
}

Expected<PrMap, ServiceError> list_stack_prs(std::string_view repo_path,
                                             const std::vector<std::string>& branches) {
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto base = github::api_base();
  if (!base) return unexpected(ServiceError(std::move(base).error()));
  PrMap map;
  for (const std::string& branch : branches) {
    if (map.contains(branch)) continue;
    // All states are requested because GitHub lists only open pull requests by default, and merged
    // or closed ones are wanted here too.
    const std::string url = *base + target->repo_api_path + "/pulls?head=" +
                            github::query_component(target->owner + ":" + branch) +
                            "&state=all&per_page=100";
    auto listed = github::paginated_rest_get_all(target->token, url);
    // One failed branch discards the results already gathered, so a returned map covers every
    // branch asked for.
    if (!listed) {
      return unexpected(github::format_github_error("GitHub list PRs failed", std::move(listed).error()));
    }
    if (auto pr = choose_branch_pr(*listed, target->owner, branch)) map.emplace(branch, std::move(*pr));
  }
  return map;
}

PrMap fetch_stack_prs(std::string_view repo_path, const std::vector<std::string>& branches) {
  auto map = list_stack_prs(repo_path, branches);
  return map ? std::move(*map) : PrMap{};
}

bool is_open(const GithubPr& pr) { return pr.state == "OPEN" || pr.state == "open"; }
bool is_merged(const GithubPr& pr) { return pr.state == "MERGED" || pr.state == "merged"; }

PrSummary pr_summary(const GithubPr& pr) {
  PrSummary s;
  s.base = pr.base_ref_name;
  s.number = pr.number;
  const std::string& d = pr.review_decision;
  s.review_state = d == "APPROVED"            ? "approved"
                   : d == "CHANGES_REQUESTED" ? "changes_requested"
                   : d == "REVIEW_REQUIRED"   ? "pending"
                                              : "none";
  // Merged is tested first, and a state that is neither merged nor closed reads as "open".
  s.state = is_merged(pr) ? "merged" : (pr.state == "CLOSED" || pr.state == "closed") ? "closed" : "open";
  s.title = pr.title;
  s.url = pr.url;
  return s;
}

GitResult<StatusWithPrs> get_stack_status_with_prs(std::string_view repo_path,
                                                   const std::string& name) {
  auto status = get_stack_status(repo_path, name);
  if (!status) return unexpected(std::move(status).error());
  std::vector<std::string> names;
  names.reserve(status->branches.size());
  for (const auto& b : status->branches) names.push_back(b.name);
  const PrMap prs = fetch_stack_prs(repo_path, names);
  // The status is moved from here, so the loop below reads the branches from `out`.
  StatusWithPrs out{std::move(*status), {}};
  out.prs.reserve(out.status.branches.size());
  for (const auto& b : out.status.branches) {
    const auto it = prs.find(b.name);
    // A branch without a pull request still gets an empty entry, keeping `prs[i]` matched to
    // `branches[i]`.
    out.prs.push_back(it == prs.end() ? std::nullopt : std::optional(pr_summary(it->second)));
  }
  return out;
}

}  // namespace korvane::stack
