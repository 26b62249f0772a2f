#include "core/stacks/stack_submit.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/branches/push_lease.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/github/pr_changes.hpp"
#include "core/settings/config.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/stacks/stack_prs.hpp"
#include "core/stacks/stack_section.hpp"
#include "core/stacks/stacks.hpp"
#include "core/timemachine/timemachine_log.hpp"

namespace korvane::stack {

namespace {

using nlohmann::json;

constexpr std::string_view kHeads = "refs/heads/";

// A refusal before anything runs is read by git's rules, as it always was; git's own failure
// keeps the kind its run was given, and GitHub's failures their own kind and status.
ServiceError plain(std::string message) { return ServiceError::git(std::move(message)); }
ServiceError plain(const GitError& error) { return ServiceError::git(error.kind(), error.message()); }

std::string head_ref(const std::string& branch) { return std::string(kHeads) + branch; }

// The remote only when git lists it: configuration may name anything, and git reads a
// name it does not know as a URL or a path.
Expected<void, ServiceError> check_listed_remote(std::string_view repo, const std::string& remote) {
  if (auto refusal = git::check_remote_name(remote)) return unexpected(plain(*refusal));
  auto listed = git::output(repo, git::Command{"remote"});
  if (!listed) return unexpected(plain(listed.error()));
  if (!git::lists_remote(*listed, remote)) return unexpected(plain("Invalid remote name: " + remote));
  return {};
}

// The pushes of one run. A stack branch is forced only over a remote tip it contains or
// once did (push_lease); after a push the remote-tracking ref holds what was pushed, so the
// same branch pushed again as a parent is not refused by its own push.
class Pusher {
 public:
  Pusher(std::string_view repo, std::string remote) : repo_(repo), remote_(std::move(remote)) {}

  GitResult<void> push_stack_branch(const std::string& branch) {
    auto lease = push_lease::lease(repo_, branch, remote_, head_ref(branch));
    if (!lease) return unexpected(std::move(lease).error());
    git::Command push{"push"};
    push.option("--force-with-lease", *lease)
        .flag("-u")
        .end_of_options()
        .arg(remote_)
        .arg(head_ref(branch) + ":" + head_ref(branch));
    auto ran = git::run(repo_, push, git::network_options(repo_, "stack_submit_push"));
    if (!ran) return unexpected(std::move(ran).error());
    return {};
  }

  // The base belongs to no stack: it goes only when the remote can fast-forward to it.
  void push_base(const std::string& base) {
    git::Command push{"push"};
    push.flag("-u").end_of_options().arg(remote_).arg(head_ref(base) + ":" + head_ref(base));
    (void)git::run(repo_, push, git::network_options(repo_, "stack_submit_push_base"));
  }

 private:
  std::string repo_;
  std::string remote_;
};

// Commits of `branch` over `parent`; 0 when git cannot say.
std::uint64_t commits_ahead(std::string_view repo, const std::string& parent,
                            const std::string& branch) {
  auto out = git::output(repo, git::Command{"rev-list"}.flag("--count").end_of_options().arg(parent + ".." + branch));
  if (!out) return 0;
  std::string_view n = text::trim(*out);
  if (n.starts_with('+')) n.remove_prefix(1);
  return text::parse_u64(n).value_or(0);
}

}  // namespace

Expected<SubmitResult, ServiceError> submit_stack_prs(std::string_view repo_path,
                                                      const std::string& name, bool draft) {
  auto stack = find_stack(repo_path, name);
  if (!stack) return unexpected(plain(stack.error()));
  if (auto refusal = git::check_branch_name(stack->base)) return unexpected(plain(*refusal));
  for (const auto& b : stack->branches) {
    if (auto refusal = git::check_branch_name(b)) return unexpected(plain(*refusal));
  }
  const std::string remote = config::default_remote(repo_path);
  if (auto listed = check_listed_remote(repo_path, remote); !listed) {
    return unexpected(std::move(listed).error());
  }
  auto listed_prs = list_stack_prs(repo_path, stack->branches);
  if (!listed_prs) return unexpected(std::move(listed_prs).error());
  PrMap prs = std::move(*listed_prs);

  Pusher pusher(repo_path, remote);
  (void)git::run(repo_path, git::Command{"fetch"}.end_of_options().arg(remote),
                 git::network_options(repo_path, "stack_submit_fetch"));

  SubmitResult out;
  for (std::size_t i = 0; i < stack->branches.size(); ++i) {
    const std::string& branch = stack->branches[i];
    if (const auto it = prs.find(branch); it != prs.end() && is_open(it->second)) {
      out.skipped.push_back(branch);
      continue;
    }
    const std::string& parent = i == 0 ? stack->base : stack->branches[i - 1];
    if (i == 0) {
      pusher.push_base(parent);
    } else {
      (void)pusher.push_stack_branch(parent);
    }
    if (auto pushed = pusher.push_stack_branch(branch); !pushed) {
      out.errors.push_back({branch, "Push failed: " + pushed.error().message()});
      continue;
    }
    if (commits_ahead(repo_path, parent, branch) == 0) {
      out.errors.push_back({branch, "No commits ahead of '" + parent +
                                        "' \xE2\x80\x94 add commits before creating a PR"});
      continue;
    }
    const std::string body = build_stack_section(stack->name, stack->branches, prs, branch);
    auto pr = pr_changes::create_pr_for_branch(repo_path, branch, parent, branch, body, draft);
    if (!pr) {
      out.errors.push_back({branch, std::move(pr).error().message});
      continue;
    }
    out.created.push_back({branch, pr->number, pr->url});
    prs.insert_or_assign(branch, std::move(*pr));
  }

  json event{{"created", out.created.size()},
             {"errors", out.errors.size()},
             {"op", "stack_submit_prs"},
             {"skipped", out.skipped.size()},
             {"stack", stack->name},
             {"summary", "Submitted " + std::to_string(out.created.size()) + " PRs for stack '" +
                             stack->name + "'"},
             {"ts", chrono_now_iso()}};
  (void)timemachine::record_event(repo_path, event);
  return out;
}

}  // namespace korvane::stack
