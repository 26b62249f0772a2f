/*
 * Feeds literal error messages to the function that sorts auto-merge refusals and compares the
 * reason it finds, where no reason means an ordinary failure.
 */
#include "core/github/pr_changes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::pr_changes {
namespace {
namespace pr_changes_test {

// The state named in the message decides: clean means the pull request can be merged already,
// unstable or "not in the correct state" means unavailable. Letter case does not matter, as the
// UNSTABLE STATUS row shows.
TEST(AutoMergeRefusal, IsReadFromGithubsOwnAnswer) {
  // GitHub's GraphQL messages for enablePullRequestAutoMerge, as graphql_step passes them on.
  const std::vector<std::pair<std::string, std::optional<AutoMergeRefusal>>> cases = {
      {"Pull request Pull request is in clean status", AutoMergeRefusal::AlreadyMergeable},
      {"Pull request Pull request is in unstable status", AutoMergeRefusal::Unavailable},
      {"Pull request is in UNSTABLE STATUS", AutoMergeRefusal::Unavailable},
      {"Pull request is not in the correct state to enable auto-merge", AutoMergeRefusal::Unavailable},
      // Other refusals are the plain failure.
      {"Pull request Auto merge is not allowed for this repository", std::nullopt},
      {"Could not resolve to a PullRequest with the number of 1347.", std::nullopt},
      {"Failed to enable auto-merge: HTTP 502: Bad Gateway", std::nullopt},
  };
  for (const auto& [message, refusal] : cases) {
    // Puts the message into the failure output, since the compared values do not show it.
    SCOPED_TRACE(message);
    EXPECT_EQ(auto_merge_refusal(ServiceError(message)), refusal);
  }
}

}  // namespace pr_changes_test
}  // namespace
}  // namespace korvane::pr_changes
