/*
 * Checks two pure steps on pull request data: choosing the one that belongs to a branch from a
 * list of REST records, and condensing a pull request's state and review decision into fixed
 * words. No repository or network is involved; the records are built in memory.
 */
#include "core/stacks/stack_prs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::stack {
namespace {
namespace stack_prs_test {

using nlohmann::json;

// A REST pull request with the members the choice reads; `owner` null: the head
// repository is gone (a deleted fork).
json rest_pr(std::uint64_t number, const std::string& ref, const json& owner,
             const std::string& state, bool merged = false) {
  // When the repository is gone, the head still carries a user login, here "ghost". Ownership
  // therefore has to be judged by the repository's owner.
  json head{{"ref", ref}, {"user", {{"login", owner.is_null() ? "ghost" : owner}}}};
  head["repo"] = owner.is_null() ? json(nullptr) : json{{"owner", {{"login", owner}}}};
  // A merged pull request has the state "closed" here and differs from a rejected one by a
  // non-null merged_at.
  return json{{"number", number},
              {"state", state},
              {"merged_at", merged ? json("2026-01-01T00:00:00Z") : json(nullptr)},
              {"head", head}};
}

TEST(StackPrChoice, PrefersTheOpenPullRequestOfOurOwnBranchElseTheNewest) {
  struct Case {
    const char* what;
    std::vector<json> candidates;
    std::uint64_t expected;  // 0: none
  };
  // "Newest" means the highest number, whatever the list order: 40 is listed before 7 and still
  // wins. An open one goes first even so, which is why 9 beats the merged 12. Ownership is checked
  // before both rules, so the fork's open 80 loses to our closed 5.
  const Case cases[] = {
      {"open beats a newer closed one",
       {rest_pr(3, "a", "octocat", "closed"), rest_pr(9, "a", "octocat", "open"),
        rest_pr(12, "a", "octocat", "closed", true)},
       9},
      {"newest of the closed ones, in any order",
       {rest_pr(40, "a", "octocat", "closed", true), rest_pr(7, "a", "octocat", "closed")},
       40},
      {"a fork's branch of the same name is not ours",
       {rest_pr(5, "a", "octocat", "closed"), rest_pr(80, "a", "forker", "open")},
       5},
      {"logins compare ignoring case", {rest_pr(6, "a", "OctoCat", "open")}, 6},
      {"a head whose repository is gone is not ours", {rest_pr(8, "a", nullptr, "open")}, 0},
      {"the head ref must match exactly", {rest_pr(2, "A", "octocat", "open"), rest_pr(4, "a/x", "octocat", "open")}, 0},
      {"nothing listed", {}, 0},
  };
  for (const Case& c : cases) {
    const auto chosen = choose_branch_pr(c.candidates, "octocat", "a");
    // No record in the table has number 0, so 0 can stand for an empty result.
    EXPECT_EQ(chosen ? chosen->number : 0, c.expected) << c.what;
  }
}

TEST(StackPrChoice, SummaryReadsStateAndReviewWords) {
  struct Case {
    std::string state, decision, summary_state, review;
  };
  // States match in either case, and an unknown word such as "draft?" counts as open.
  // REVIEW_REQUIRED becomes "pending", while an empty decision and a mere comment both give
  // "none".
  const Case cases[] = {
      {"MERGED", "APPROVED", "merged", "approved"},
      {"merged", "CHANGES_REQUESTED", "merged", "changes_requested"},
      {"CLOSED", "REVIEW_REQUIRED", "closed", "pending"},
      {"OPEN", "", "open", "none"},
      {"draft?", "COMMENTED", "open", "none"},
  };
  for (const Case& c : cases) {
    github::GithubPr pr;
    pr.state = c.state;
    pr.review_decision = c.decision;
    const PrSummary s = pr_summary(pr);
    EXPECT_EQ(s.state, c.summary_state) << c.state;
    EXPECT_EQ(s.review_state, c.review) << c.decision;
  }
}

}  // namespace stack_prs_test
}  // namespace
}  // namespace korvane::stack
