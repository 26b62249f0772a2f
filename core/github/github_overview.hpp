#pragma once
// A GitHub repository's overview (headline numbers, languages, rate limit, contributors,
// latest release, open pull requests and Dependabot alerts, the owner organisation's
// billing) and an organisation's billing for the current month. Each gathers many answers;
// every secondary request absorbs its own failure, so one failing endpoint never fails the
// screen. Blocking: call from the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

// Runs body(0) … body(count - 1), all at once where it can; returns when every one ended.
// The overview's requests are independent, so its callers pass a pool-backed runner.
using RunConcurrently =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;
void run_in_order(std::size_t count, const std::function<void(std::size_t)>& body);

struct RepoStats {
  std::string full_name;
  std::optional<std::string> description;
  std::uint32_t stars = 0;
  std::uint32_t forks = 0;
  std::uint32_t open_issues = 0;
  std::uint32_t watchers = 0;
  std::uint32_t size_kb = 0;
  std::string default_branch = "main";
  std::optional<std::string> language;
  bool archived = false;
  bool is_private = false;
  std::optional<std::string> created_at;
  std::optional<std::string> pushed_at;
  std::string html_url;
};

struct RateLimitInfo {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
  std::uint64_t remaining = 0;
  std::int64_t reset_at = 0;
};

struct MinutesBreakdown {
  double ubuntu = 0;
  double macos = 0;
  double windows = 0;
};

struct ActionsBilling {
  double total_minutes_used = 0;
  double total_paid_minutes_used = 0;
  double included_minutes = 0;
  MinutesBreakdown minutes_used_breakdown;
};

struct StorageBilling {
  std::int64_t days_left_in_billing_cycle = 0;
  double estimated_paid_storage_for_month = 0;
  double estimated_storage_for_month = 0;
};

struct ContributorInfo {
  std::string login;
  std::string avatar_url;
  std::uint32_t contributions = 0;
};

struct LatestRelease {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> published_at;
  std::string html_url;
  bool prerelease = false;
  bool draft = false;
};

struct DependabotSeverityBreakdown {
  std::uint32_t critical = 0;
  std::uint32_t high = 0;
  std::uint32_t moderate = 0;
  std::uint32_t low = 0;
};

struct GithubOverviewStats {
  RepoStats repo;
  std::map<std::string, std::int64_t> languages;
  std::optional<RateLimitInfo> rate_limit;
  std::optional<ActionsBilling> actions_billing;
  std::optional<StorageBilling> storage_billing;
  std::vector<ContributorInfo> top_contributors;
  std::optional<LatestRelease> latest_release;
  std::uint32_t open_pr_count = 0;
  std::optional<std::uint32_t> open_dependabot_alerts;
  std::optional<DependabotSeverityBreakdown> dependabot_alert_severity;
};

struct OrgBudget {
  std::string id;
  std::string budget_type;
  double budget_amount = 0;
  std::optional<std::string> budget_product_sku;
  std::optional<std::string> budget_entity_name;
  bool prevent_further_usage = false;
  std::optional<double> current_spend;
};

struct UsageSummaryItem {
  std::string product;
  std::string sku;
  std::string unit_type;
  double price_per_unit = 0;
  double gross_quantity = 0;
  double discount_quantity = 0;
  double gross_amount = 0;
  double discount_amount = 0;
  double net_amount = 0;
};

struct DailyUsage {
  std::string date;
  double gross_amount = 0;
  double net_amount = 0;
};

struct RepoUsage {
  std::string repository;
  double gross_amount = 0;
  double net_amount = 0;
};

struct OrgBillingData {
  std::string org;
  std::vector<OrgBudget> budgets;
  std::vector<UsageSummaryItem> usage_summary;
  std::vector<DailyUsage> daily_usage;
  std::vector<RepoUsage> usage_by_repo;
  double total_net_amount = 0;
  std::optional<ActionsBilling> actions_billing;
  std::optional<StorageBilling> storage_billing;
};

// ---- Mappers (never fail; an element a record cannot do without gives nothing) ----------

RepoStats repo_stats_from_rest(const nlohmann::json& repo);
RepoStats repo_stats_from_graphql(const nlohmann::json& repository);
std::optional<ContributorInfo> contributor_from_value(const nlohmann::json& value);
std::optional<RateLimitInfo> rate_limit_from_value(const nlohmann::json& answer);
std::map<std::string, std::int64_t> languages_from_value(const nlohmann::json& answer);
std::optional<LatestRelease> latest_release_from_rest(const nlohmann::json& release);
ActionsBilling actions_billing_from_value(const nlohmann::json& value);
StorageBilling storage_billing_from_value(const nlohmann::json& value);
std::optional<OrgBudget> budget_from_value(const nlohmann::json& value);
std::optional<UsageSummaryItem> usage_summary_item_from_value(const nlohmann::json& value);
// The day and repository sums of the usage items, in the page's order.
std::pair<std::vector<DailyUsage>, std::vector<RepoUsage>> sum_usage(
    const nlohmann::json& usage_items);
// What each budget has spent of the summary items.
void fill_current_spend(std::vector<OrgBudget>& budgets,
                        const std::vector<UsageSummaryItem>& summary);

// The total of open pull requests from a listing asked for with per_page=1: the page number
// of its rel="last" link, or the items of the only page when there is no such link.
std::uint32_t open_pr_count_from_listing(const std::optional<std::string>& link_header,
                                         const nlohmann::json& page);

// ---- Operations ----------------------------------------------------------------------------

// "GitHub token not configured" and the remote's messages pass unchanged; "Failed to fetch
// repository info: {}" when GraphQL and the REST repository read both failed.
Expected<GithubOverviewStats, ServiceError> get_overview_stats(std::string_view repo_path,
                                                              const RunConcurrently& run);
// Nothing when the owner is not an organisation (or the check fails for any other reason);
// a token GitHub refuses (401) fails with "Failed to fetch organization billing: {}", as a
// login to mend. The usage is asked for the month of `today` (UTC).
Expected<std::optional<OrgBillingData>, ServiceError> get_org_billing(
    std::string_view repo_path, const RunConcurrently& run, std::chrono::sys_days today);

// ---- Billing reads shared by the overview and the billing screen -------------------------

// The overview and the billing screen both show the organisation's Actions minutes and
// shared storage, and the page asks for both screens together on each open and refresh. A
// read of either endpoint by one of them is left for the other, which takes it (waiting
// while it is under way) instead of asking GitHub again; the entry goes with that. A reader
// never takes its own earlier read, so the next open or refresh reads again, and an entry
// nobody took is dropped after kLifetime. The lock is held only for one lookup or store,
// never across a request.
class SharedBillingReads {
 public:
  enum class Reader { Overview, Billing };
  using Answer = std::optional<nlohmann::json>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLifetime{30};

  explicit SharedBillingReads(Clock now = [] { return std::chrono::steady_clock::now(); })
      : now_(std::move(now)) {}

  // The answer for `key` (an `etag_cache_key`: the token's hash and the URL): the other
  // reader's when it left one, else `fetch`'s, left for the other reader.
  Answer read(const std::string& key, Reader reader, const std::function<Answer()>& fetch);

 private:
  struct Entry {
    Reader reader;
    std::shared_future<Answer> answer;
    std::chrono::steady_clock::time_point started;
  };
  Clock now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The process's instance, used by the two operations above.
SharedBillingReads& shared_billing_reads();

// Nothing on any failure; the read is shared with the other `reader` as above.
std::optional<ActionsBilling> fetch_actions_billing(const std::string& token, std::string_view org,
                                                    SharedBillingReads::Reader reader);
std::optional<StorageBilling> fetch_storage_billing(const std::string& token, std::string_view org,
                                                    SharedBillingReads::Reader reader);

struct GraphqlRequest;  // core/github/graphql_request.hpp
// The overview's one GraphQL request for a repository.
GraphqlRequest overview_request(std::string_view owner, std::string_view name);

}  // namespace korvane::github
