/*
 * Answers two read commands, one for a repository's overview and one for its organisation's
 * billing. Each handler reads the repository path, then run() takes the core read through
 * run_github and shapes the result with the to_page overload for its type. The larger records are
 * put together from smaller ones, with optional_json for values that may be absent and
 * list_to_page for lists. The core reads are given all_at_once, through which they can send their
 * requests together. The helpers are templates, so the order of declarations matters.
 */
#include "app/commands/github/github_overview.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "core/github/github_overview.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// The records as the page reads them: camelCase keys, every key present, an absent value as
// null.
json to_page(const std::string& v);
json to_page(std::uint32_t v);
json to_page(double v);
json to_page(const github::RateLimitInfo& r);
json to_page(const github::ActionsBilling& b);
json to_page(const github::StorageBilling& b);
json to_page(const github::LatestRelease& r);
json to_page(const github::DependabotSeverityBreakdown& b);

// A template finds to_page among the overloads declared above it; argument-dependent lookup
// searches the namespace of the record, not this one. So each type held in an optional needs its
// overload declared before this point, which is what the list above is for. Without the line for
// LatestRelease, say, latestRelease would not compile.
template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? to_page(*value) : json(nullptr);
}

// Plain types have overloads too, so optional_json can treat a missing number like a missing
// record. An absent alert count stays null and is distinct from 0.
json to_page(const std::string& v) { return v; }
json to_page(std::uint32_t v) { return v; }
json to_page(double v) { return v; }

json to_page(const github::RepoStats& s) {
  return {{"fullName", s.full_name},
          {"description", optional_json(s.description)},
          {"stars", s.stars},
          {"forks", s.forks},
          {"openIssues", s.open_issues},
          {"watchers", s.watchers},
          {"sizeKb", s.size_kb},
          {"defaultBranch", s.default_branch},
          {"language", optional_json(s.language)},
          {"archived", s.archived},
          {"private", s.is_private},
          {"createdAt", optional_json(s.created_at)},
          {"pushedAt", optional_json(s.pushed_at)},
          {"htmlUrl", s.html_url}};
}

json to_page(const github::RateLimitInfo& r) {
  return {{"limit", r.limit}, {"used", r.used}, {"remaining", r.remaining}, {"resetAt", r.reset_at}};
}

// The breakdown becomes an object inside this one: a braced list made up of name and value pairs
// turns into a JSON object, not an array of arrays.
json to_page(const github::ActionsBilling& b) {
  return {{"totalMinutesUsed", b.total_minutes_used},
          {"totalPaidMinutesUsed", b.total_paid_minutes_used},
          {"includedMinutes", b.included_minutes},
          {"minutesUsedBreakdown",
           {{"ubuntu", b.minutes_used_breakdown.ubuntu},
            {"macos", b.minutes_used_breakdown.macos},
            {"windows", b.minutes_used_breakdown.windows}}}};
}

json to_page(const github::StorageBilling& b) {
  return {{"daysLeftInBillingCycle", b.days_left_in_billing_cycle},
          {"estimatedPaidStorageForMonth", b.estimated_paid_storage_for_month},
          {"estimatedStorageForMonth", b.estimated_storage_for_month}};
}

json to_page(const github::ContributorInfo& c) {
  return {{"login", c.login}, {"avatarUrl", c.avatar_url}, {"contributions", c.contributions}};
}

json to_page(const github::LatestRelease& r) {
  return {{"tagName", r.tag_name},
          {"name", optional_json(r.name)},
          {"publishedAt", optional_json(r.published_at)},
          {"htmlUrl", r.html_url},
          {"prerelease", r.prerelease},
          {"draft", r.draft}};
}

json to_page(const github::DependabotSeverityBreakdown& b) {
  return {{"critical", b.critical}, {"high", b.high}, {"moderate", b.moderate}, {"low", b.low}};
}

// budgetAmount is a plain number while currentSpend may be null, so the page can tell an absent
// spend from a spend of 0.
json to_page(const github::OrgBudget& b) {
  return {{"id", b.id},
          {"budgetType", b.budget_type},
          {"budgetAmount", b.budget_amount},
          {"budgetProductSku", optional_json(b.budget_product_sku)},
          {"budgetEntityName", optional_json(b.budget_entity_name)},
          {"preventFurtherUsage", b.prevent_further_usage},
          {"currentSpend", optional_json(b.current_spend)}};
}

json to_page(const github::UsageSummaryItem& i) {
  return {{"product", i.product},
          {"sku", i.sku},
          {"unitType", i.unit_type},
          {"pricePerUnit", i.price_per_unit},
          {"grossQuantity", i.gross_quantity},
          {"discountQuantity", i.discount_quantity},
          {"grossAmount", i.gross_amount},
          {"discountAmount", i.discount_amount},
          {"netAmount", i.net_amount}};
}

json to_page(const github::DailyUsage& d) {
  return {{"date", d.date}, {"grossAmount", d.gross_amount}, {"netAmount", d.net_amount}};
}

json to_page(const github::RepoUsage& r) {
  return {{"repository", r.repository},
          {"grossAmount", r.gross_amount},
          {"netAmount", r.net_amount}};
}

// Has to stand below the overloads for its item types, for the same lookup reason as
// optional_json. A new kind of list item needs its to_page above here. An empty list gives [].
template <class T>
json list_to_page(const std::vector<T>& items) {
  json out = json::array();
  for (const T& item : items) out.push_back(to_page(item));
  return out;
}

json to_page(const github::GithubOverviewStats& s) {
  // Begins as an object so that a repository with no languages answers {} and not null. The byte
  // counts are keyed by name and reach the page in name order, not by size: C with 10 and Ada with
  // 5 arrive as {"Ada":5,"C":10}.
  json languages = json::object();
  for (const auto& [name, bytes] : s.languages) languages[name] = bytes;
  return {{"repo", to_page(s.repo)},
          {"languages", std::move(languages)},
          {"rateLimit", optional_json(s.rate_limit)},
          {"actionsBilling", optional_json(s.actions_billing)},
          {"storageBilling", optional_json(s.storage_billing)},
          {"topContributors", list_to_page(s.top_contributors)},
          {"latestRelease", optional_json(s.latest_release)},
          {"openPrCount", s.open_pr_count},
          {"openDependabotAlerts", optional_json(s.open_dependabot_alerts)},
          {"dependabotAlertSeverity", optional_json(s.dependabot_alert_severity)}};
}

// totalNetAmount is taken from the record as it stands; it is not summed here from the lists
// beside it.
json to_page(const github::OrgBillingData& d) {
  return {{"org", d.org},
          {"budgets", list_to_page(d.budgets)},
          {"usageSummary", list_to_page(d.usage_summary)},
          {"dailyUsage", list_to_page(d.daily_usage)},
          {"usageByRepo", list_to_page(d.usage_by_repo)},
          {"totalNetAmount", d.total_net_amount},
          {"actionsBilling", optional_json(d.actions_billing)},
          {"storageBilling", optional_json(d.storage_billing)}};
}

// A billing read can succeed and still have nothing to report, which answers null and not an
// error. The check has to come first, because reading an empty optional is undefined behaviour.
json to_page(const std::optional<github::OrgBillingData>& d) {
  return d ? to_page(*d) : json(nullptr);
}

// The overview's requests are independent reads: all of them at once, on pool threads.
void all_at_once(std::size_t count, const std::function<void(std::size_t)>& body) {
  // count is given twice, so the second number grows with the requests instead of holding them to
  // a fixed limit. body may run on several threads at the same time and has to cope with that.
  parallel_for(count, count, body);
}

// Every overview read answers its page.
template <class Work>
CommandResult run(Work work) {
  // The lambda is generic, so the type the read returns picks the to_page. A command with a new
  // result type needs its overload declared above this function.
  return run_github(std::move(work), [](const auto& value) { return to_page(value); });
}

}  // namespace

void register_github_overview_commands(Registry& registry) {
  registry.add_async("get_overview_stats", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The path is copied into the work, which therefore does not lean on args while it runs on the
    // pool.
    return run([repo = *repo] { return github::get_overview_stats(repo, all_at_once); });
  });
  registry.add_async("get_org_billing", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] {
      // Taken inside the work, so the day is that of the moment the read starts. Flooring the
      // system clock to days cuts at midnight UTC, not at local midnight: at 20:00 in a zone five
      // hours behind UTC it is 01:00 UTC, and today is already the next date.
      const auto today =
          std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
      return github::get_org_billing(repo, all_at_once, today);
    });
  });
}

}  // namespace korvane::app::commands
