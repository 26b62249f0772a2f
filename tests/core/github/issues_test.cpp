// How a filtered issue list is counted in one search request: which filters the search can
// say, and how.

#include "core/github/issues.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::issues {
namespace {
namespace issues_test {

TEST(IssueCountQuery, SaysTheListsFiltersOrNothingWhereTheSearchCannot) {
  const RestTarget target{"/repos/octo/r", "token", "octo", "r"};
  struct Case {
    IssueFilters filters;
    std::optional<std::string> query;
  };
  const std::vector<Case> cases = {
      {{}, "repo:octo/r is:issue state:open"},
      {{"", "", "", ""}, "repo:octo/r is:issue state:open"},
      {{"all", {}, {}, {}}, "repo:octo/r is:issue"},
      {{"closed", "bug,good first issue", "none", {}},
       "repo:octo/r is:issue state:closed label:\"bug\" label:\"good first issue\" no:assignee"},
      {{"open", {}, "octo-cat", {}}, "repo:octo/r is:issue state:open assignee:octo-cat"},
      // Nothing the search could misread: these are counted from the list instead.
      {{"merged", {}, {}, {}}, std::nullopt},
      {{{}, "say \"hi\"", {}, {}}, std::nullopt},
      {{{}, "a,,b", {}, {}}, std::nullopt},
      {{{}, {}, "x repo:other/r", {}}, std::nullopt},
      {{{}, {}, "*", {}}, std::nullopt},
      {{{}, {}, {}, "3"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_search_query(target, c.filters), c.query)
        << c.filters.state.value_or("-") << " " << c.filters.labels.value_or("-") << " "
        << c.filters.assignee.value_or("-") << " " << c.filters.milestone.value_or("-");
  }
}

}  // namespace issues_test
}  // namespace
}  // namespace korvane::issues
