// The repository overview and organisation billing commands through the registry, against
// the GitHub stand-in: GitHub's published examples for the REST reads, GraphQL answers in
// the shape of the query, and every request recorded.

#include "app/commands/github/github_overview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace github_overview_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::HttpStub;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

StubResponse json_answer(const json& body, int status = 200) {
  return StubResponse{status, {}, body.dump()};
}

// A GraphQL repository as the overview query asks for it.
json graphql_repository(const std::string& owner_type) {
  // The base record of the GraphQL tests; they change single fields of it. The null fields show
  // how gaps are carried: defaultBranchRef null has to come out as "main", while description,
  // pushedAt and the release name stay null. The owner type decides whether the overview asks for
  // billing at all: "Organization" does, "User" does not.
  return {
      {"owner", {{"__typename", owner_type}}},
      {"nameWithOwner", "acme/widgets"},
      {"description", nullptr},
      {"stargazerCount", 4294967296 + 7},  // past 32 bits: the largest count, not 7
      {"forkCount", 3},
      {"openIssues", {{"totalCount", 12}}},
      {"watchers", {{"totalCount", 5}}},
      {"diskUsage", 2048},
      {"defaultBranchRef", nullptr},
      {"primaryLanguage", {{"name", "C++"}}},
      {"isArchived", false},
      {"isPrivate", true},
      {"createdAt", "2020-01-01T00:00:00Z"},
      {"pushedAt", nullptr},
      {"url", "https://github.com/acme/widgets"},
      {"openPrs", {{"totalCount", 42}}},
      {"hasVulnerabilityAlertsEnabled", false},
      {"vulnerabilityAlerts", {{"totalCount", 0}, {"nodes", json::array()}}},
      {"latestRelease",
       {{"tagName", "v2.0.0"},
        {"name", nullptr},
        {"publishedAt", "2024-05-01T00:00:00Z"},
        {"url", "https://github.com/acme/widgets/releases/tag/v2.0.0"},
        {"isPrerelease", true},
        {"isDraft", false}}},
  };
}

// Holds what both commands need: a repository with a GitHub remote, a token and rules for the
// secondary reads. It sets no GraphQL rule, so each overview test chooses between a GraphQL answer
// and the REST fallback. A test can set a rule for the same path again to replace one made here.
class GithubOverviewCommands : public ::testing::Test {
 protected:
  GithubOverviewCommands() {
    // The acme and widgets in every path below come from this remote.
    repo_.git({"remote", "add", "origin", "git@github.com:acme/widgets.git"});
    // The secondary reads every test shares: GitHub's own examples.
    json languages = github_example("language");
    languages["Fraction"] = 1.5;  // not an integer: left out
    stub().on("GET", "/repos/acme/widgets/languages", json_answer(languages));
    stub().on("GET", "/rate_limit", json_answer(github_example("rate-limit-overview")));
    json contributors = github_example("contributor-items-response-if-repository-contains-content");
    // A contributor without avatar_url, put in front of the real one. The expected list has just
    // the complete entry, so an incomplete one has to be skipped without ending the list or
    // shifting the rest.
    json no_avatar = contributors[0];
    no_avatar.erase("avatar_url");
    contributors.insert(contributors.begin(), no_avatar);
    stub().on("GET", "/repos/acme/widgets/contributors", json_answer(contributors));
    stub().on("GET", "/orgs/acme/settings/billing/actions", json_answer(actions_));
    stub().on("GET", "/orgs/acme/settings/billing/shared-storage", json_answer(storage_));
  }

  HttpStub& stub() { return gh_.stub(); }

  CommandAnswer call(const std::string& command) {
    return client_.call(command, {{"repoPath", repo_.dir()}});
  }

  // Lists the recorded requests as "METHOD target", query included and GraphQL left out. Sorting
  // makes the list comparable, since reads in flight together arrive in no fixed order.
  std::vector<std::string> rest_targets() const {
    std::vector<std::string> out;
    for (const auto& r : gh_.requests()) {
      if (r.path != "/graphql") out.push_back(r.method + " " + r.target);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The record parts the secondary reads fill, as the page receives them.
  json secondary_part(bool organisation) const {
    // Expected values are taken from the same examples the stub serves, so only the renaming is
    // spelled out here, such as GitHub's "reset" becoming "resetAt".
    const json rate = github_example("rate-limit-overview")["resources"]["core"];
    const json contributor =
        github_example("contributor-items-response-if-repository-contains-content")[0];
    // For an organisation the billing keys are filled, otherwise both are null. The breakdown
    // always has three systems in lower case: the stubbed answer names only UBUNTU and MACOS, so
    // windows appears as 0. The "Fraction" language and the contributor without an avatar, which
    // the constructor adds, must not show up.
    return {
        {"languages", github_example("language")},
        {"rateLimit",
         {{"limit", rate["limit"]},
          {"used", rate["used"]},
          {"remaining", rate["remaining"]},
          {"resetAt", rate["reset"]}}},
        {"topContributors",
         {{{"login", contributor["login"]},
           {"avatarUrl", contributor["avatar_url"]},
           {"contributions", contributor["contributions"]}}}},
        {"actionsBilling",
         organisation ? json{{"totalMinutesUsed", 305.0},
                             {"totalPaidMinutesUsed", 0.0},
                             {"includedMinutes", 3000.0},
                             {"minutesUsedBreakdown",
                              {{"ubuntu", 205.0}, {"macos", 10.0}, {"windows", 0.0}}}}
                      : json(nullptr)},
        {"storageBilling",
         organisation ? json{{"daysLeftInBillingCycle", 20},
                             {"estimatedPaidStorageForMonth", 15.0},
                             {"estimatedStorageForMonth", 40.0}}
                      : json(nullptr)},
    };
  }

  // Has no WINDOWS entry, which is what the expected 0.0 for windows in secondary_part() rests on.
  const json actions_ = {{"total_minutes_used", 305},
                         {"total_paid_minutes_used", 0},
                         {"included_minutes", 3000},
                         {"minutes_used_breakdown", {{"UBUNTU", 205}, {"MACOS", 10}}}};
  const json storage_ = {{"days_left_in_billing_cycle", 20},
                         {"estimated_paid_storage_for_month", 15},
                         {"estimated_storage_for_month", 40}};

  GithubStandin gh_;
  // A token of each test's own: the billing reads the two commands share are kept per token
  // and URL for a while, and one test's must never answer another's.
  ScopedEnv token_{"GITHUB_TOKEN",
                   std::string("ghp_overview_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) { register_github_overview_commands(r); }};
};

TEST_F(GithubOverviewCommands, WithoutATokenOrAGithubRemoteNothingIsSent) {
  {
    ScopedEnv no_token("GITHUB_TOKEN", "");
    // Both commands have to stop at the token check, even though the repository has a usable
    // remote.
    for (const char* command : {"get_overview_stats", "get_org_billing"}) {
      EXPECT_EQ(call(command).message(), "GitHub token not configured") << command;
    }
  }
  // A repository without an origin, called through client_ because the fixture's call() would name
  // its own. The token is set again here, as the inner scope has ended.
  TempRepo local;
  for (const char* command : {"get_overview_stats", "get_org_billing"}) {
    const auto answer = client_.call(command, {{"repoPath", local.dir()}});
    EXPECT_TRUE(answer.message().starts_with("Failed to read remote URL for 'origin': "))
        << answer;
  }
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(GithubOverviewCommands, GraphqlAnswerFillsTheRepositoryPart) {
  gh_.on_graphql("repository(owner: $owner, name: $name)",
                 json_answer({{"data", {{"repository", graphql_repository("Organization")}}}}));
  const auto answer = call("get_overview_stats");
  ASSERT_TRUE(answer.ok) << answer;

  // Starts from the secondary reads and adds the GraphQL part, then compares the whole value, so a
  // key too many or too few fails as well.
  json expected = secondary_part(true);
  // The star count sent is 4294967303. Cut to 32 bits it would read 7; the record must hold the
  // largest 32-bit value, 4294967295, instead. The null branch reference turns into "main".
  expected["repo"] = {{"fullName", "acme/widgets"},
                      {"description", nullptr},
                      {"stars", 4294967295U},
                      {"forks", 3},
                      {"openIssues", 12},
                      {"watchers", 5},
                      {"sizeKb", 2048},
                      {"defaultBranch", "main"},
                      {"language", "C++"},
                      {"archived", false},
                      {"private", true},
                      {"createdAt", "2020-01-01T00:00:00Z"},
                      {"pushedAt", nullptr},
                      {"htmlUrl", "https://github.com/acme/widgets"}};
  expected["latestRelease"] = {{"tagName", "v2.0.0"},
                               {"name", nullptr},
                               {"publishedAt", "2024-05-01T00:00:00Z"},
                               {"htmlUrl", "https://github.com/acme/widgets/releases/tag/v2.0.0"},
                               {"prerelease", true},
                               {"draft", false}};
  expected["openPrCount"] = 42;
  // The alerts are switched off but GitHub still sent a totalCount of 0, so the count is 0 and not
  // null. The breakdown depends on the switch and is null.
  expected["openDependabotAlerts"] = 0;
  expected["dependabotAlertSeverity"] = nullptr;
  EXPECT_EQ(answer.value, expected);

  // Owner and name travel as variables; the document never holds their text.
  const auto bodies = gh_.graphql_bodies();
  // One query fills the whole repository part, release and pull request count included.
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["variables"], (json{{"owner", "acme"}, {"name", "widgets"}}));
  EXPECT_EQ(bodies[0]["query"].get<std::string>().find("widgets"), std::string::npos);
  // The fallback's reads are not needed.
  EXPECT_EQ(rest_targets(), (std::vector<std::string>{
                                "GET /orgs/acme/settings/billing/actions",
                                "GET /orgs/acme/settings/billing/shared-storage",
                                "GET /rate_limit",
                                "GET /repos/acme/widgets/contributors?per_page=10",
                                "GET /repos/acme/widgets/languages",
                            }));
}

TEST_F(GithubOverviewCommands, DependabotCountsComeFromTheAlertsGithubReports) {
  // Turns severities into alert nodes. A null makes an empty node with no securityVulnerability at
  // all, which differs from a node with an unknown severity.
  const auto nodes = [](std::vector<json> severities) {
    json out = json::array();
    for (auto& s : severities) {
      out.push_back(s.is_null() ? json::object()
                                : json{{"securityVulnerability", {{"severity", s}}}});
    }
    return out;
  };
  std::vector<json> hundred;
  // Indexes 0 to 9 are critical and the other 90 high.
  for (int i = 0; i < 100; ++i) hundred.push_back(i < 10 ? "CRITICAL" : "HIGH");
  struct Case {
    const char* label;
    json alerts_enabled;
    json alerts;
    json count;
    json breakdown;
  };
  // The count is GitHub's totalCount, the breakdown is tallied from the nodes, so the two can
  // differ: 150 alerts with 100 nodes give 10 + 90. In the second row UNKNOWN, the empty node and
  // LOW add up to 3 low. Enabled with nothing reported gives zeros, not null. Disabled gives no
  // breakdown, but still a count if GitHub sent one; with neither, both are null.
  const std::vector<Case> cases = {
      {"150 open alerts, 100 nodes", true, {{"totalCount", 150}, {"nodes", nodes(hundred)}}, 150,
       {{"critical", 10}, {"high", 90}, {"moderate", 0}, {"low", 0}}},
      {"unknown and missing severities count as low", true,
       {{"totalCount", 4}, {"nodes", nodes({"MODERATE", "UNKNOWN", nullptr, "LOW"})}}, 4,
       {{"critical", 0}, {"high", 0}, {"moderate", 1}, {"low", 3}}},
      {"enabled without nodes", true, json::object(), 0,
       {{"critical", 0}, {"high", 0}, {"moderate", 0}, {"low", 0}}},
      {"disabled with a count", false, {{"totalCount", 3}}, 3, nullptr},
      {"disabled without a count", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& row : cases) {
    // A user's repository keeps billing reads out of these cases.
    json repository = graphql_repository("User");
    repository["hasVulnerabilityAlertsEnabled"] = row.alerts_enabled;
    repository["vulnerabilityAlerts"] = row.alerts;
    GithubStandin fresh;  // its own GraphQL rules
    fresh.on_graphql("vulnerabilityAlerts",
                     json_answer({{"data", {{"repository", repository}}}}));
    const auto answer = call("get_overview_stats");
    ASSERT_TRUE(answer.ok) << row.label << " " << answer;
    EXPECT_EQ(answer.value["openDependabotAlerts"], row.count) << row.label;
    EXPECT_EQ(answer.value["dependabotAlertSeverity"], row.breakdown) << row.label;
  }
}

TEST_F(GithubOverviewCommands, FailedGraphqlFallsBackToRest) {
  // GraphQL answers with errors; a user's repository: no billing request at all.
  gh_.on_graphql("repository(", json_answer({{"data", nullptr},
                                             {"errors", {{{"message", "Something went wrong"}}}}}));
  stub().on("GET", "/repos/acme/widgets", json_answer(github_example("full-repository")));
  stub().on("GET", "/repos/acme/widgets/releases/latest", json_answer(github_example("release")));
  const json alerts = github_example("dependabot-alerts-for-repository");
  // Serves the same alerts twice: the first query gets a link to page 2, every other query gets
  // the list without a link, which ends the walk. The expected count is therefore twice the size
  // of the example.
  stub().on("GET", "/repos/acme/widgets/dependabot/alerts", [&](const RecordedRequest& r) {
    if (r.query == "state=open&per_page=100") {
      return StubResponse{
          200,
          {{"Link", "<" + gh_.base_url() +
                        "/repos/acme/widgets/dependabot/alerts?state=open&per_page=100&page=2>; "
                        "rel=\"next\""}},
          alerts.dump()};
    }
    return json_answer(alerts);
  });
  struct PullCase {
    StubResponse listing;
    int open_prs;
  };
  // With one pull request per page, the number of the last page is the number of open ones:
  // page=37 means 37.
  const std::string last = "/repos/acme/widgets/pulls?state=open&per_page=1&page=37";
  // The first row's body holds one pull request, yet the answer must be 37, read from the
  // rel="last" link and not from rel="next". Without a link the entries themselves are counted,
  // giving 1 or 0. A failed listing gives 0 and does not fail the command.
  const std::vector<PullCase> pull_cases = {
      {{200,
        {{"Link", "<" + gh_.base_url() + "/repos/acme/widgets/pulls?state=open&per_page=1&page=2>; "
                  "rel=\"next\", <" + gh_.base_url() + last + ">; rel=\"last\""}},
        json::array({github_example("pull-request-simple")}).dump()},
       37},
      {json_answer(json::array({github_example("pull-request-simple")})), 1},
      {json_answer(json::array()), 0},
      {StubResponse{500, {}, "boom"}, 0},
  };
  for (const auto& row : pull_cases) {
    stub().on("GET", "/repos/acme/widgets/pulls", row.listing);
    // Forgets the requests of the round before, so the billing check at the end covers this call
    // alone; the rules stay.
    stub().clear();
    const auto answer = call("get_overview_stats");
    ASSERT_TRUE(answer.ok) << answer;
    EXPECT_EQ(answer.value["openPrCount"], row.open_prs);
    EXPECT_EQ(answer.value["openDependabotAlerts"], 2 * alerts.size());
    // The fallback reports how many alerts are open but no severities, even though it has read
    // them.
    EXPECT_EQ(answer.value["dependabotAlertSeverity"], nullptr);
    const json release = github_example("release");
    EXPECT_EQ(answer.value["latestRelease"],
              (json{{"tagName", release["tag_name"]},
                    {"name", release["name"]},
                    {"publishedAt", release["published_at"]},
                    {"htmlUrl", release["html_url"]},
                    {"prerelease", release["prerelease"]},
                    {"draft", release["draft"]}}));
    // REST names differ from those in the GraphQL answer: stargazers_count fills stars and size
    // fills sizeKb, yet the record has the same keys either way.
    const json full = github_example("full-repository");
    EXPECT_EQ(answer.value["repo"]["fullName"], full["full_name"]);
    EXPECT_EQ(answer.value["repo"]["stars"], full["stargazers_count"]);
    EXPECT_EQ(answer.value["repo"]["defaultBranch"], full["default_branch"]);
    EXPECT_EQ(answer.value["repo"]["sizeKb"], full["size"]);
    EXPECT_EQ(answer.value["actionsBilling"], nullptr);
    // Null billing alone would also result from a refused read; this shows that no such request
    // was sent.
    for (const auto& target : rest_targets()) {
      EXPECT_EQ(target.find("/billing/"), std::string::npos) << target;
    }
  }
}

TEST_F(GithubOverviewCommands, SecondaryFailuresBlankOnlyTheirOwnKey) {
  gh_.on_graphql("repository(", json_answer({{"data", {{"repository", graphql_repository("Organization")}}}}));
  // An alerts listing whose next page lies off the API: the token never follows it.
  HttpStub elsewhere;
  // Used for several endpoints below, to show that one refusal is handled by each key on its own.
  const auto forbidden = StubResponse{403, {}, R"({"message":"Forbidden"})"};
  // These rules replace the fixture's. Each secondary read fails in its own way: a list instead of
  // an object, a field left out, a refusal, or a 200 whose body is not JSON.
  stub().on("GET", "/repos/acme/widgets/languages", json_answer(json::array()));
  stub().on("GET", "/rate_limit", json_answer({{"resources", {{"core", {{"limit", 1}, {"used", 0}, {"remaining", 1}}}}}}));
  stub().on("GET", "/repos/acme/widgets/contributors", forbidden);
  stub().on("GET", "/orgs/acme/settings/billing/actions", forbidden);
  stub().on("GET", "/orgs/acme/settings/billing/shared-storage", StubResponse{200, {}, "not json"});
  const auto answer = call("get_overview_stats");
  ASSERT_TRUE(answer.ok) << answer;
  // The blank depends on the key: languages turns into an empty object and contributors into an
  // empty list, while the rate limit and both billing records turn into null.
  EXPECT_EQ(answer.value["languages"], json::object());
  EXPECT_EQ(answer.value["rateLimit"], nullptr);  // no `reset`
  EXPECT_EQ(answer.value["topContributors"], json::array());
  EXPECT_EQ(answer.value["actionsBilling"], nullptr);
  EXPECT_EQ(answer.value["storageBilling"], nullptr);
  // The GraphQL part is untouched by the failures around it.
  EXPECT_EQ(answer.value["openPrCount"], 42);

  // Fallback: alerts refused (or their next page off the API) is unknown, the rest filled.
  GithubStandin rest_only;  // no GraphQL rule: GitHub refuses the query
  rest_only.stub().on("GET", "/repos/acme/widgets", json_answer(github_example("full-repository")));
  // One entry and no Link header give a count of 1; the entry is a bare number, so the count
  // cannot depend on what the entries contain.
  rest_only.stub().on("GET", "/repos/acme/widgets/pulls", json_answer(json::array({1})));
  rest_only.stub().on("GET", "/repos/acme/widgets/releases/latest", json_answer({{"name", "untagged"}}));
  // The second answer is a 200 with an empty list, which on its own would count as 0. Because its
  // next page cannot be read, the total is unknown and has to be null, just as for the refusal.
  for (const auto& alerts : {forbidden,
                             StubResponse{200,
                                          {{"Link", "<" + elsewhere.base_url() +
                                                        "/repos/acme/widgets/dependabot/alerts?page=2>; "
                                                        "rel=\"next\""}},
                                          "[]"}}) {
    rest_only.stub().on("GET", "/repos/acme/widgets/dependabot/alerts", alerts);
    const auto fallback = call("get_overview_stats");
    ASSERT_TRUE(fallback.ok) << fallback;
    EXPECT_EQ(fallback.value["openDependabotAlerts"], nullptr);
    EXPECT_EQ(fallback.value["openPrCount"], 1);
    EXPECT_EQ(fallback.value["latestRelease"], nullptr);  // no text tag name
  }
  // The link pointed at this server, so a single request here would mean the token's holder had
  // followed it.
  EXPECT_TRUE(elsewhere.requests().empty());

  // GraphQL and the REST repository read both failing fail the command with REST's reason.
  rest_only.stub().on("GET", "/repos/acme/widgets", StubResponse{404, {}, R"({"message":"Not Found"})"});
  // The repository itself is the one read that cannot be left blank, so its failure is the failure
  // of the command.
  EXPECT_EQ(call("get_overview_stats").message(),
            "Failed to fetch repository info: HTTP 404: Not Found");
}

TEST_F(GithubOverviewCommands, IndependentReadsAreInFlightTogether) {
  // Shared by all handlers, which can run at the same time, hence atomic: in_flight is the number
  // being answered right now, most the highest number seen.
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  // Turns a fixed answer into a slow handler. The returned handler keeps its own copy of the
  // response, because the parameter is gone by the time a request arrives, and refers to the two
  // counters of the test.
  const auto slow = [&](StubResponse response) {
    return [&, response](const RecordedRequest&) {
      const int now = ++in_flight;
      int seen = most.load();
      // Raises the maximum without a lock. If another handler changed it in between, the exchange
      // fails and puts the current value in seen, and the loop tries again only while now is still
      // larger. With now 3 and most already 4, it stops and leaves the 4.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Long enough for requests started together to overlap; reads made one after another would
      // never bring the count above 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      --in_flight;
      return response;
    };
  };
  stub().on("POST", "/graphql",
            slow(json_answer({{"data", {{"repository", graphql_repository("User")}}}})));
  stub().on("GET", "/repos/acme/widgets/languages", slow(json_answer(github_example("language"))));
  stub().on("GET", "/rate_limit", slow(json_answer(github_example("rate-limit-overview"))));
  stub().on("GET", "/repos/acme/widgets/contributors", slow(json_answer(json::array())));
  ASSERT_TRUE(call("get_overview_stats").ok);
  // The GraphQL query plus languages, rate limit and contributors. The owner is a user, so no
  // billing read adds to the number.
  EXPECT_EQ(most.load(), 4);
}

TEST_F(GithubOverviewCommands, BillingOfAUsersRepositoryIsNull) {
  stub().on("GET", "/orgs/acme", StubResponse{404, {}, R"({"message":"Not Found"})"});
  // An owner that is not an organisation is no error: the command succeeds with null.
  EXPECT_EQ(call("get_org_billing"), (CommandAnswer{true, nullptr}));
  // The organisation lookup comes first and ends the command, so neither budgets nor usage are
  // asked for.
  ASSERT_EQ(gh_.requests().size(), 1u);
  EXPECT_EQ(gh_.requests()[0].header("X-GitHub-Api-Version"), "2026-03-10");
}

TEST_F(GithubOverviewCommands, BillingSumsTheMonthsUsageAndEachBudgetsSpend) {
  stub().on("GET", "/orgs/acme", json_answer(github_example("organization-full")));
  json budgets = github_example("get_all_budgets");
  ASSERT_TRUE(budgets["budgets"].is_array());
  // The id is a number and has to come out as the text "42". This budget has no sku, so its spend
  // must be found through the entity name.
  budgets["budgets"].push_back({{"id", 42}, {"budget_type", "SkuPricing"},
                                {"budget_entity_name", "Copilot"}, {"budget_amount", 5}});
  // A negative number is kept as the text "-1", and a sku that matches no usage gives a spend of
  // 0.
  budgets["budgets"].push_back({{"id", -1}, {"budget_product_sku", "nothing_matches"}});
  budgets["budgets"].push_back({{"budget_type", "no id: dropped"}});
  // An id is all a budget needs to be kept.
  budgets["budgets"].push_back({{"id", "empty"}});
  stub().on("GET", "/organizations/acme/settings/billing/budgets", json_answer(budgets));
  json summary = github_example("billing-usage-summary-report-org");  // Actions, 8.0 net
  summary["usageItems"].push_back({{"product", "Copilot Business"}, {"sku", "copilot"}, {"netAmount", 19}});
  // Large enough to be noticed: if this item were counted, the total would be 1027 instead of 27.
  summary["usageItems"].push_back({{"sku", "no product: dropped"}, {"netAmount", 1000}});
  stub().on("GET", "/organizations/acme/settings/billing/usage/summary", json_answer(summary));
  json usage = github_example("billing-usage-report");  // 2023-08-01, github/example, 0.8
  json items = usage["usageItems"];
  // Has a time of day, so it must be added to the day of the example's entry, and no repository
  // name, so it is listed under "unknown".
  items.push_back({{"date", "2023-08-01T12:00:00Z"}, {"grossAmount", 2}, {"netAmount", 1}});
  // Without a netAmount it counts 0 net. An empty repository name is kept as "" and not merged
  // into "unknown".
  items.push_back({{"date", "2023-08-02"}, {"grossAmount", 0.5}, {"repositoryName", ""}});
  // An item with an empty date, like the next one with none, is left out of the repository totals
  // as well as the daily ones, so neither 99 nor "skipped" may appear.
  items.push_back({{"date", ""}, {"grossAmount", 99}, {"repositoryName", "skipped"}});
  items.push_back({{"grossAmount", 99}});
  stub().on("GET", "/organizations/acme/settings/billing/usage", json_answer(items));  // bare array

  const auto answer = call("get_org_billing");
  ASSERT_TRUE(answer.ok) << answer;
  const json& v = answer.value;
  EXPECT_EQ(v["org"], "acme");
  // Collected in the order of the answer, so the comparison also checks that budgets keep GitHub's
  // order.
  std::vector<std::pair<json, json>> ids_and_spend;
  for (const auto& b : v["budgets"]) ids_and_spend.emplace_back(b["id"], b["currentSpend"]);
  // The same 8.0 of Actions usage counts for both the product's budget and the sku's, so spends
  // may overlap and their sum is not the total. The budget without an id is absent.
  EXPECT_EQ(ids_and_spend, (std::vector<std::pair<json, json>>{
                               {"2066deda-923f-43f9-88d2-62395a28c0cdd", 8.0},  // sku "actions"
                               {"f47ac10b-58cc-4372-a567-0e02b2c3d479", 8.0},   // "actions_linux"
                               {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", 0.0},   // "packages"
                               {"42", 19.0},                                    // entity Copilot
                               {"-1", 0.0},
                               {"empty", 0.0},
                           }));
  EXPECT_EQ(v["budgets"][0]["budgetProductSku"], "actions");
  EXPECT_EQ(v["usageSummary"].size(), 2u);
  EXPECT_EQ(v["usageSummary"][0]["sku"], "actions_linux");
  // 8.0 for Actions plus 19 for Copilot.
  EXPECT_EQ(v["totalNetAmount"], 27.0);
  // Days run in ascending order. The first adds the example's 0.8 to the item sent with a time;
  // the sums are written out so that they give the same floating-point result as the command's
  // additions.
  EXPECT_EQ(v["dailyUsage"], (json{{{"date", "2023-08-01"}, {"grossAmount", 0.8 + 2.0}, {"netAmount", 0.8 + 1.0}},
                                   {{"date", "2023-08-02"}, {"grossAmount", 0.5}, {"netAmount", 0.0}}}));
  // Rows run from the largest gross amount down: 2.0, 0.8, 0.5. The order in the input was
  // different, with the example's repository first.
  EXPECT_EQ(v["usageByRepo"], (json{{{"repository", "unknown"}, {"grossAmount", 2.0}, {"netAmount", 1.0}},
                                    {{"repository", "github/example"}, {"grossAmount", 0.8}, {"netAmount", 0.8}},
                                    {{"repository", ""}, {"grossAmount", 0.5}, {"netAmount", 0.0}}}));
  EXPECT_EQ(v["actionsBilling"], secondary_part(true)["actionsBilling"]);
  EXPECT_EQ(v["storageBilling"], secondary_part(true)["storageBilling"]);

  // The month asked for is this one, its number in two digits; the newer API version for
  // the organisation's billing, the standard one for Actions and storage.
  const std::chrono::year_month_day today{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  // Taken as a number so that a leading zero can be added: March gives "month=03", November
  // "month=11".
  const unsigned month = static_cast<unsigned>(today.month());
  const std::string period = "year=" + std::to_string(static_cast<int>(today.year())) +
                             "&month=" + (month < 10 ? "0" : "") + std::to_string(month);
  // A set, because the reads arrive in no fixed order. Joining target and version into one text
  // ties each endpoint to the API version it was asked with; a request without the header would
  // end in a bare space and match nothing.
  std::set<std::string> sent;
  for (const auto& r : gh_.requests()) {
    sent.insert(r.target + " " + r.header("X-GitHub-Api-Version").value_or(""));
  }
  EXPECT_EQ(sent, (std::set<std::string>{
                      "/orgs/acme 2026-03-10",
                      "/organizations/acme/settings/billing/budgets?per_page=10 2026-03-10",
                      "/organizations/acme/settings/billing/usage/summary?" + period + " 2026-03-10",
                      "/organizations/acme/settings/billing/usage?" + period + " 2026-03-10",
                      "/orgs/acme/settings/billing/actions 2022-11-28",
                      "/orgs/acme/settings/billing/shared-storage 2022-11-28",
                  }));
}

// The overview and the billing screen show the same Actions and storage figures, and the
// page asks for both on each open and refresh: one read of each shared endpoint per round,
// whichever command reaches it first, and the next round reads again.
TEST_F(GithubOverviewCommands, OverviewAndBillingReadTheSharedBillingEndpointsOncePerRefresh) {
  // The owner has to be an organisation, or the overview would skip the billing reads and there
  // would be nothing to share.
  gh_.on_graphql("repository(owner: $owner, name: $name)",
                 json_answer({{"data", {{"repository", graphql_repository("Organization")}}}}));
  stub().on("GET", "/orgs/acme", json_answer(github_example("organization-full")));
  // Counts requests for a path since the start of the test. The records are never cleared here, so
  // the numbers grow from round to round.
  const auto reads = [this](const std::string& path) {
    const auto sent = gh_.requests();
    return std::count_if(sent.begin(), sent.end(), [&](const RecordedRequest& r) { return r.path == path; });
  };
  // Takes the number of rounds so far, which is also the number of reads each shared endpoint may
  // have had. A failing ASSERT in here leaves only this lambda, not the test.
  const auto check = [&](const CommandAnswer& overview, const CommandAnswer& billing, long round) {
    ASSERT_TRUE(overview.ok) << overview;
    ASSERT_TRUE(billing.ok) << billing;
    for (const char* key : {"actionsBilling", "storageBilling"}) {
      EXPECT_EQ(overview.value[key], secondary_part(true)[key]) << key;
      EXPECT_EQ(billing.value[key], secondary_part(true)[key]) << key;
    }
    EXPECT_EQ(reads("/orgs/acme/settings/billing/actions"), round);
    EXPECT_EQ(reads("/orgs/acme/settings/billing/shared-storage"), round);
  };
  long round = 0;
  // Together, as the page asks.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(round + 1);
    CommandAnswer overview;
    // The thread writes overview while this one waits for billing, so the variable may be read
    // only after the join.
    std::thread page([&] { overview = call("get_overview_stats"); });
    const CommandAnswer billing = call("get_org_billing");
    page.join();
    check(overview, billing, ++round);
  }
  // One after the other, in either order.
  {
    // The first command is finished before the second starts, so here the second has to be served
    // from a read that is already complete, not from one still running.
    const CommandAnswer overview = call("get_overview_stats");
    check(overview, call("get_org_billing"), ++round);
  }
  {
    // The same with the roles swapped: billing reads and the overview takes over its result.
    const CommandAnswer billing = call("get_org_billing");
    check(call("get_overview_stats"), billing, ++round);
  }
  // A command asked again on its own reads again: it never takes its own earlier read.
  ASSERT_TRUE(call("get_overview_stats").ok);
  ASSERT_TRUE(call("get_overview_stats").ok);
  // Five rounds have passed by now, three together and two in sequence, so two overviews on their
  // own must bring the count to 7. A result kept for every caller would leave it lower.
  EXPECT_EQ(reads("/orgs/acme/settings/billing/actions"), round + 2);
}

}  // namespace github_overview_commands_test
}  // namespace
}  // namespace korvane::app::commands
