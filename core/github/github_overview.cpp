/*
 * Builds two results out of many GitHub answers: the overview of one repository, and the billing
 * of its owner organisation for the month of a given day. Both operations first resolve owner,
 * name and token, then hand a list of closures to the caller's runner; the closures write to
 * separate fields of one local result, so they need no lock among themselves. The overview prefers
 * a single GraphQL request and turns to several REST reads when that fails. Tolerant mappers turn
 * JSON into records, and the Actions and storage reads of both operations meet in one
 * mutex-guarded exchange. Final assembly reads what the closures wrote, so a runner must not
 * return before its bodies have ended.
 */
#include "core/base/json_input.hpp"
#include "core/github/github_overview.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/base/text.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_records.hpp"
#include "core/github/github_repo.hpp"
#include "core/github/graphql_request.hpp"

namespace korvane::github {

namespace {

using read::at;
using read::member;
using read::opt_i64;
using read::opt_str;
using read::opt_u64;
// The optional form keeps "no number given" apart from zero, while count below always yields a
// plain number for fields that have no unknown state.
constexpr auto opt_count = read::opt_u32;
constexpr auto count = read::u32;
constexpr auto flag = read::only_true;

// A missing member or a value of another type, such as the string "12", counts as 0. Integers pass
// as well, since is_number covers them and get converts them to double.
double number(const Json* v) {
  if (v && v->is_number()) return v->get<double>();
  return 0;
}

std::string text_or(const Json* v, std::string fallback) {
  return opt_str(v).value_or(std::move(fallback));
}

// Folds ASCII letters only and independently of the locale: "Actions" becomes "actions", while the
// bytes of a multi-byte UTF-8 character stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The list of an answer that is either {member: [...]} or the array itself.
const Json* list_in(const Json& answer, std::string_view key) {
  // The result points into the answer, so the answer must outlive it. An object whose member is
  // absent or is no array gives null, which callers take as nothing to map.
  if (answer.is_array()) return &answer;
  const Json* list = member(answer, key);
  return list && list->is_array() ? list : nullptr;
}

// ---- Repository part ----

struct RepoPart {
  RepoStats stats;
  bool owner_is_org = false;
  std::uint32_t open_pr_count = 0;
  // Empty means the number of alerts is unknown, which differs from a known zero.
  std::optional<std::uint32_t> open_dependabot_alerts;
  // Filled by the GraphQL path alone; after the REST fallback it stays empty.
  std::optional<DependabotSeverityBreakdown> severity;
  std::optional<LatestRelease> latest_release;
};

// Owner and name reach the document only as variables: no text of theirs is ever read as
// GraphQL.
constexpr std::string_view kOverviewQuery = R"(query($owner: String!, $name: String!) {
  repository(owner: $owner, name: $name) {
    owner { __typename }
    nameWithOwner
    description
    stargazerCount
    forkCount
    openIssues: issues(states: OPEN) { totalCount }
    watchers { totalCount }
    diskUsage
    defaultBranchRef { name }
    primaryLanguage { name }
    isArchived
    isPrivate
    createdAt
    pushedAt
    url
    openPrs: pullRequests(states: OPEN) { totalCount }
    hasVulnerabilityAlertsEnabled
    vulnerabilityAlerts(states: OPEN, first: 100) { totalCount nodes { securityVulnerability { severity } } }
    latestRelease { tagName name publishedAt url isPrerelease isDraft }
  }
})";

}  // namespace

// Each inner pair is a two-element list starting with a string, which is what makes the JSON
// library build an object here and not an array of arrays.
GraphqlRequest overview_request(std::string_view owner, std::string_view name) {
  return {std::string(kOverviewQuery), Json{{"owner", owner}, {"name", name}}};
}

namespace {

// A release without a tag counts as no release; the other members may be missing, and a missing
// URL becomes empty text.
std::optional<LatestRelease> latest_release_from_graphql(const Json& repository) {
  const Json* release = member(repository, "latestRelease");
  if (!release) return std::nullopt;
  auto tag = opt_str(member(*release, "tagName"));
  if (!tag) return std::nullopt;
  LatestRelease r;
  r.tag_name = std::move(*tag);
  r.name = opt_str(member(*release, "name"));
  r.published_at = opt_str(member(*release, "publishedAt"));
  r.html_url = text_or(member(*release, "url"), "");
  r.prerelease = flag(member(*release, "isPrerelease"));
  r.draft = flag(member(*release, "isDraft"));
  return r;
}

// Succeeds or fails as a whole: a failed request, a reported GraphQL error or a missing repository
// node each give an error, on which the caller switches to REST. Missing members inside the
// repository node do not fail it.
Expected<RepoPart, ServiceError> fetch_overview_graphql(const std::string& token,
                                                       const RepoDetails& details) {
  GraphqlRequest request = overview_request(details.owner, details.repo);
  auto answer = graphql_query(token, request.query, std::move(request.variables));
  if (!answer) return unexpected(std::move(answer).error().prefixed("GraphQL overview stats failed: "));
  // This comes before the data is looked at, so an answer that carries both data and reported
  // errors is given up and not used in part.
  if (auto error = check_graphql_errors(*answer)) return unexpected(std::move(*error));
  const Json* repository = at(*answer, "data/repository");
  if (!repository) return unexpected(std::string("Missing repository in GraphQL response"));
  RepoPart part;
  part.stats = repo_stats_from_graphql(*repository);
  // Comparing the optional with a literal is false when it is empty, so an owner of unknown kind
  // is treated as no organisation and its billing is not asked for.
  part.owner_is_org = opt_str(at(*repository, "owner/__typename")) == "Organization";
  part.open_pr_count = count(at(*repository, "openPrs/totalCount"));
  // With alerts enabled, the total becomes a definite number and a breakdown is set even if its
  // buckets are all zero. Otherwise the breakdown stays empty and the total is kept only if the
  // answer has one.
  if (flag(member(*repository, "hasVulnerabilityAlertsEnabled"))) {
    part.open_dependabot_alerts = count(at(*repository, "vulnerabilityAlerts/totalCount"));
    DependabotSeverityBreakdown breakdown;
    if (const Json* nodes = at(*repository, "vulnerabilityAlerts/nodes");
        nodes && nodes->is_array()) {
      // The query asks for the first 100 alerts, so the buckets can add up to less than the total:
      // with 250 open alerts the total says 250 while the four buckets sum to at most 100.
      for (const Json& node : *nodes) {
        const std::string severity =
            text_or(at(node, "securityVulnerability/severity"), "LOW");
        if (severity == "CRITICAL") {
          ++breakdown.critical;
        } else if (severity == "HIGH") {
          ++breakdown.high;
        } else if (severity == "MODERATE") {
          ++breakdown.moderate;
        } else {
          // Takes the remaining cases: LOW itself, a missing severity (replaced by LOW above) and
          // a name not listed here. Each node thus lands in exactly one bucket.
          ++breakdown.low;
        }
      }
    }
    part.severity = breakdown;
  } else {
    part.open_dependabot_alerts = opt_count(at(*repository, "vulnerabilityAlerts/totalCount"));
  }
  part.latest_release = latest_release_from_graphql(*repository);
  return part;
}

// Expects the full URL, base included, of a listing with one item per page. A failed request, a
// status outside 200 to 299 or an unparsable body all give 0, so 0 can also mean unknown.
std::uint32_t fetch_open_pr_count(const std::string& token, const std::string& url) {
  const auto response = send_request(github_rest_request("GET", url, token));
  if (!response || response->status < 200 || response->status > 299) return 0;
  const Json page = json_input::parse_or_discarded(response->body);
  if (page.is_discarded()) return 0;
  // The page is needed besides the header because a listing that fits on one page has no link to a
  // last page.
  return open_pr_count_from_listing(response->header("link"), page);
}

}  // namespace

// The sequential runner: it calls the bodies on the caller's thread, in index order, and a count
// of 0 does nothing. An exception from one body ends the loop and the later ones do not run.
void run_in_order(std::size_t count, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < count; ++i) body(i);
}

// ---- Mappers ----

RepoStats repo_stats_from_rest(const Json& repo) {
  RepoStats s;
  s.full_name = text_or(member(repo, "full_name"), "");
  s.description = opt_str(member(repo, "description"));
  s.stars = count(member(repo, "stargazers_count"));
  s.forks = count(member(repo, "forks_count"));
  s.open_issues = count(member(repo, "open_issues_count"));
  s.watchers = count(member(repo, "watchers_count"));
  s.size_kb = count(member(repo, "size"));
  // The mapper gives a branch name in any case: an answer without one yields "main", the same
  // default that the GraphQL mapper and the struct use.
  s.default_branch = text_or(member(repo, "default_branch"), "main");
  s.language = opt_str(member(repo, "language"));
  s.archived = flag(member(repo, "archived"));
  s.is_private = flag(member(repo, "private"));
  s.created_at = opt_str(member(repo, "created_at"));
  s.pushed_at = opt_str(member(repo, "pushed_at"));
  s.html_url = text_or(member(repo, "html_url"), "");
  return s;
}

// Fills the same fields as the REST mapper from differently named members; several counts and
// names sit one level deeper here, hence the paths. A field added to one mapper needs its
// counterpart in the other, or it will depend on which path answered.
RepoStats repo_stats_from_graphql(const Json& repository) {
  RepoStats s;
  s.full_name = text_or(member(repository, "nameWithOwner"), "");
  s.description = opt_str(member(repository, "description"));
  s.stars = count(member(repository, "stargazerCount"));
  s.forks = count(member(repository, "forkCount"));
  s.open_issues = count(at(repository, "openIssues/totalCount"));
  s.watchers = count(at(repository, "watchers/totalCount"));
  s.size_kb = count(member(repository, "diskUsage"));
  s.default_branch = text_or(at(repository, "defaultBranchRef/name"), "main");
  s.language = opt_str(at(repository, "primaryLanguage/name"));
  s.archived = flag(member(repository, "isArchived"));
  s.is_private = flag(member(repository, "isPrivate"));
  s.created_at = opt_str(member(repository, "createdAt"));
  s.pushed_at = opt_str(member(repository, "pushedAt"));
  s.html_url = text_or(member(repository, "url"), "");
  return s;
}

std::optional<ContributorInfo> contributor_from_value(const Json& value) {
  auto login = opt_str(member(value, "login"));
  auto avatar = opt_str(member(value, "avatar_url"));
  const auto contributions = opt_u64(member(value, "contributions"));
  // A contributor needs all three members; with one missing the element gives nothing instead of a
  // half-filled record.
  if (!login || !avatar || !contributions) return std::nullopt;
  return ContributorInfo{std::move(*login), std::move(*avatar),
                         static_cast<std::uint32_t>(*contributions)};
}

// All four numbers must be present under resources/core. A partial answer gives nothing, since a
// limit shown beside a defaulted remaining of 0 would look like an exhausted quota.
std::optional<RateLimitInfo> rate_limit_from_value(const Json& answer) {
  const Json* core = at(answer, "resources/core");
  if (!core) return std::nullopt;
  const auto limit = opt_u64(member(*core, "limit"));
  const auto used = opt_u64(member(*core, "used"));
  const auto remaining = opt_u64(member(*core, "remaining"));
  const auto reset = opt_i64(member(*core, "reset"));
  if (!limit || !used || !remaining || !reset) return std::nullopt;
  return RateLimitInfo{*limit, *used, *remaining, *reset};
}

std::map<std::string, std::int64_t> languages_from_value(const Json& answer) {
  std::map<std::string, std::int64_t> out;
  if (!answer.is_object()) return out;
  for (const auto& [name, bytes] : answer.items()) {
    // An entry whose value is not an integer is left out without losing the others. The map orders
    // by language name, not by size.
    if (const auto n = opt_i64(&bytes)) out.emplace(name, *n);
  }
  return out;
}

std::optional<LatestRelease> latest_release_from_rest(const Json& release) {
  auto tag = opt_str(member(release, "tag_name"));
  if (!tag) return std::nullopt;
  LatestRelease r;
  r.tag_name = std::move(*tag);
  r.name = opt_str(member(release, "name"));
  r.published_at = opt_str(member(release, "published_at"));
  r.html_url = text_or(member(release, "html_url"), "");
  r.prerelease = flag(member(release, "prerelease"));
  r.draft = flag(member(release, "draft"));
  return r;
}

// Cannot fail: each number that is missing comes out as 0, so an answer of an unexpected shape
// gives an all-zero record and not an empty optional.
ActionsBilling actions_billing_from_value(const Json& value) {
  ActionsBilling b;
  b.total_minutes_used = number(member(value, "total_minutes_used"));
  b.total_paid_minutes_used = number(member(value, "total_paid_minutes_used"));
  b.included_minutes = number(member(value, "included_minutes"));
  b.minutes_used_breakdown.ubuntu = number(at(value, "minutes_used_breakdown/UBUNTU"));
  b.minutes_used_breakdown.macos = number(at(value, "minutes_used_breakdown/MACOS"));
  b.minutes_used_breakdown.windows = number(at(value, "minutes_used_breakdown/WINDOWS"));
  return b;
}

StorageBilling storage_billing_from_value(const Json& value) {
  StorageBilling b;
  b.days_left_in_billing_cycle = opt_i64(member(value, "days_left_in_billing_cycle")).value_or(0);
  b.estimated_paid_storage_for_month = number(member(value, "estimated_paid_storage_for_month"));
  b.estimated_storage_for_month = number(member(value, "estimated_storage_for_month"));
  return b;
}

std::optional<OrgBudget> budget_from_value(const Json& value) {
  const Json* id = member(value, "id");
  // The id is the one member a budget cannot do without; the rest fall back to empty text, 0 or an
  // empty optional.
  if (!id) return std::nullopt;
  OrgBudget b;
  if (id->is_string()) {
    b.id = id->get<std::string>();
  } else {
    // A numeric id keeps its digits (dump() writes integers in decimal); otherwise every
    // numeric budget would share the same empty id.
    b.id = id->dump();
  }
  b.budget_type = text_or(member(value, "budget_type"), "");
  b.budget_amount = number(member(value, "budget_amount"));
  b.budget_product_sku = opt_str(member(value, "budget_product_sku"));
  if (!b.budget_product_sku) {
    // The budget listing names its SKUs in a list; the first one is the budget's.
    if (const Json* skus = member(value, "budget_product_skus");
        skus && skus->is_array() && !skus->empty()) {
      b.budget_product_sku = opt_str(&skus->front());
    }
  }
  b.budget_entity_name = opt_str(member(value, "budget_entity_name"));
  b.prevent_further_usage = flag(member(value, "prevent_further_usage"));
  return b;
}

std::optional<UsageSummaryItem> usage_summary_item_from_value(const Json& value) {
  auto product = opt_str(member(value, "product"));
  // The product is required because the budget matching compares against it; a missing SKU or
  // amount is tolerated.
  if (!product) return std::nullopt;
  UsageSummaryItem item;
  item.product = std::move(*product);
  item.sku = text_or(member(value, "sku"), "");
  item.unit_type = text_or(member(value, "unitType"), "");
  item.price_per_unit = number(member(value, "pricePerUnit"));
  item.gross_quantity = number(member(value, "grossQuantity"));
  item.discount_quantity = number(member(value, "discountQuantity"));
  item.gross_amount = number(member(value, "grossAmount"));
  item.discount_amount = number(member(value, "discountAmount"));
  item.net_amount = number(member(value, "netAmount"));
  return item;
}

// Adds each item to two running sums, one by day and one by repository, each a pair of gross then
// net. Two items of one day with gross 3 and 4 in repositories a and b give one day of 7 and the
// repositories b with 4, a with 3. Input that is no array gives two empty lists.
std::pair<std::vector<DailyUsage>, std::vector<RepoUsage>> sum_usage(const Json& usage_items) {
  std::map<std::string, std::pair<double, double>> days;
  std::map<std::string, std::pair<double, double>> repos;
  if (usage_items.is_array()) {
    for (const Json& item : usage_items) {
      const auto date = opt_str(member(item, "date"));
      // An undated item is left out of both sums, so the day totals and the repository totals
      // cover the same items.
      if (!date || date->empty()) continue;
      // Cuts a timestamp at its T so that all times of one day share a key. Without a T, find
      // gives npos and substr keeps the whole text.
      const std::string day = date->substr(0, date->find('T'));
      const double gross = number(member(item, "grossAmount"));
      const double net = number(member(item, "netAmount"));
      auto& d = days[day];
      d.first += gross;
      d.second += net;
      auto& r = repos[text_or(member(item, "repositoryName"), "unknown")];
      r.first += gross;
      r.second += net;
    }
  }
  std::vector<DailyUsage> daily;
  // The map hands out days in text order, which for year-month-day dates is also the order of
  // time.
  for (const auto& [day, sums] : days) daily.push_back({day, sums.first, sums.second});
  std::vector<RepoUsage> by_repo;
  for (const auto& [repo, sums] : repos) by_repo.push_back({repo, sums.first, sums.second});
  // Largest gross first. The input comes sorted by name out of the map, and the stable sort keeps
  // that order among equal amounts, so the result does not vary between runs.
  std::stable_sort(by_repo.begin(), by_repo.end(), [](const RepoUsage& a, const RepoUsage& b) {
    return a.gross_amount > b.gross_amount;
  });
  return {std::move(daily), std::move(by_repo)};
}

// Overwrites the spend of each budget with the net amounts of the items that match it, ignoring
// letter case. One item may count towards several budgets, so the spends need not add up to the
// overall total.
void fill_current_spend(std::vector<OrgBudget>& budgets,
                        const std::vector<UsageSummaryItem>& summary) {
  for (OrgBudget& budget : budgets) {
    const std::string sku_key = lower(budget.budget_product_sku.value_or(""));
    const std::string entity_key = lower(budget.budget_entity_name.value_or(""));
    double spend = 0;
    for (const UsageSummaryItem& item : summary) {
      const std::string product = lower(item.product);
      bool counts = false;
      // The SKU decides when there is one; the entity name is consulted only without it.
      // Containment works both ways for a SKU: "actions_linux" matches the product "actions", and
      // "storage" matches "shared storage". A budget with neither key ends with a spend of 0.
      if (!sku_key.empty()) {
        counts = product == sku_key || lower(item.sku) == sku_key ||
                 product.find(sku_key) != std::string::npos ||
                 sku_key.find(product) != std::string::npos;
      } else if (!entity_key.empty()) {
        counts = product == entity_key || product.find(entity_key) != std::string::npos;
      }
      if (counts) spend += item.net_amount;
    }
    budget.current_spend = spend;
  }
}

std::uint32_t open_pr_count_from_listing(const std::optional<std::string>& link_header,
                                         const Json& page) {
  // With one item per page, the number of the last page equals the number of items. Whatever
  // cannot be read from the header leads to the count of the page itself at the end.
  if (link_header) {
    for (const std::string_view part : text::split(*link_header, ",")) {
      if (part.find("rel=\"last\"") == std::string_view::npos) continue;
      const std::string_view entry = text::trim(part);
      if (!entry.starts_with("<")) break;
      // Takes the text between the angle brackets: in "<abc>" the closing one is at 4, so 3
      // characters from position 1 are kept.
      const std::string_view url = entry.substr(1, entry.find('>') - 1);
      const auto query_at = url.find('?');
      if (query_at == std::string_view::npos) break;
      for (const std::string_view param : text::split(url.substr(query_at + 1), "&")) {
        // Matching at the start of a parameter keeps per_page=1 from being taken for the page:
        // "per_page=1&page=42" gives 42.
        if (!param.starts_with("page=")) continue;
        const std::string_view digits = param.substr(5);
        std::uint64_t pages = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pages);
        // The whole value must be a number. Empty text, trailing characters or a value beyond 64
        // bits end the search and leave the fallback to answer.
        if (ec != std::errc() || end != digits.data() + digits.size()) break;
        // A page number too large for the result is capped at the largest 32-bit value and does
        // not wrap round.
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(pages, std::numeric_limits<std::uint32_t>::max()));
      }
      break;
    }
  }
  return page.is_array() ? static_cast<std::uint32_t>(page.size()) : 0;
}

// ---- Billing requests ----

SharedBillingReads::Answer SharedBillingReads::read(const std::string& key, Reader reader,
                                                    const std::function<Answer()>& fetch) {
  std::promise<Answer> mine;
  std::unique_lock lock(mutex_);
  const auto now = now_();
  // Age counts from the start of the read, so an entry exactly 30 seconds old goes, even if its
  // request is still under way. Dropping it harms nobody: the fetching caller owns the promise,
  // and a later reader just asks for itself.
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.started >= kLifetime; });
  // Only the other reader's entry is taken. If Overview reads at second 0 and Billing at second 5,
  // Billing gets that answer and removes the entry; Overview at second 8 finds none and fetches
  // anew.
  if (auto it = entries_.find(key); it != entries_.end() && it->second.reader != reader) {
    const std::shared_future<Answer> theirs = std::move(it->second.answer);
    entries_.erase(it);
    // Waiting with the lock held would stop readers of unrelated keys for as long as the request
    // lasts.
    lock.unlock();
    return theirs.get();  // waits while their read is under way
  }
  // The entry is stored before the request begins, so the other reader can already find it and
  // wait. An earlier entry of the same reader is replaced here.
  entries_.insert_or_assign(key, Entry{reader, mine.get_future().share(), now});
  lock.unlock();
  try {
    Answer answer = fetch();
    // The promise gets a copy, as this caller returns the answer too.
    mine.set_value(answer);
    return answer;
  } catch (...) {
    // Passes the real failure on to a reader already waiting; otherwise it would see only a broken
    // promise when this one is destroyed.
    mine.set_exception(std::current_exception());
    throw;
  }
}

// Created on the first call, which the language makes safe between threads, and kept until the
// process ends.
SharedBillingReads& shared_billing_reads() {
  static auto* reads = new SharedBillingReads();  // tasks may still run while statics go
  return *reads;
}

namespace {

SharedBillingReads::Answer shared_billing_read(const std::string& token, std::string_view org,
                                               std::string_view endpoint,
                                               SharedBillingReads::Reader reader) {
  auto segment = path_segment(org);
  // An organisation name that makes no path segment ends here, with no request sent and no entry
  // stored.
  if (!segment) return std::nullopt;
  const std::string path = "/orgs/" + *segment + "/settings/billing/" + std::string(endpoint);
  // A failure becomes an empty answer, and that is shared like any other: the other reader takes
  // the emptiness and does not repeat the request. Capturing by reference works because the
  // closure runs before this function returns.
  const auto fetch = [&]() -> SharedBillingReads::Answer {
    auto answer = rest_get(token, path);
    if (!answer || answer->is_null()) return std::nullopt;
    return std::move(*answer);
  };
  auto base = api_base();
  // Without the base address there is no full URL to build a key from, so the read goes ahead
  // unshared.
  if (!base) return fetch();
  return shared_billing_reads().read(etag_cache_key(token, *base + path), reader, fetch);
}

}  // namespace

// Empty when the read failed or gave null; any other answer gives a record, since the mapper
// cannot fail. The reader must name the calling screen truthfully, or the exchange cannot pair the
// two reads.
std::optional<ActionsBilling> fetch_actions_billing(const std::string& token, std::string_view org,
                                                    SharedBillingReads::Reader reader) {
  auto answer = shared_billing_read(token, org, "actions", reader);
  if (!answer) return std::nullopt;
  return actions_billing_from_value(*answer);
}

std::optional<StorageBilling> fetch_storage_billing(const std::string& token, std::string_view org,
                                                    SharedBillingReads::Reader reader) {
  auto answer = shared_billing_read(token, org, "shared-storage", reader);
  if (!answer) return std::nullopt;
  return storage_billing_from_value(*answer);
}

// ---- Overview ----

Expected<GithubOverviewStats, ServiceError> get_overview_stats(std::string_view repo_path,
                                                              const RunConcurrently& run) {
  auto details = github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details.error()));
  auto token_found = require_token(repo_path);
  if (!token_found) return unexpected(std::move(token_found.error()));
  const std::string& token = *token_found;
  auto base_path = github::repo_path(details->owner, details->repo);
  if (!base_path) return unexpected(std::move(base_path.error()));
  const std::string& repo = *base_path;
  auto api = api_base();
  // Fetched up front because the fallback's pull request and alert reads need full URLs, whereas
  // rest_get is given paths.
  if (!api) return unexpected("Failed to fetch repository info: " + api.error().message);

  GithubOverviewStats stats;
  // Starts as an error with no text, to be replaced by the repository part; nothing may
  // dereference it before that.
  Expected<RepoPart, ServiceError> part = unexpected(std::string());

  // The repository part decides whether the owner is an organisation, which only the
  // billing reads wait for; languages, rate limit and contributors need nothing from it and
  // go out alongside it.
  const auto repository_part = [&] {
    part = fetch_overview_graphql(token, *details);
    std::vector<std::function<void()>> next;
    if (!part) {
      // GraphQL's reason is not shown: the REST answers stand in for it.
      auto answer = rest_get(token, repo);
      if (!answer) {
        part = unexpected(format_github_error("Failed to fetch repository info", answer.error()));
        return;
      }
      RepoPart rest;
      rest.stats = repo_stats_from_rest(*answer);
      rest.owner_is_org = opt_str(at(*answer, "owner/type")) == "Organization";
      part = std::move(rest);
      // By now part holds a value and is not assigned again, so these closures may write to its
      // separate fields at the same time.
      next.emplace_back([&] {
        part->open_pr_count =
            fetch_open_pr_count(token, *api + repo + "/pulls?state=open&per_page=1");
      });
      next.emplace_back([&] {
        auto alerts =
            paginated_rest_get_all(token, *api + repo + "/dependabot/alerts?state=open&per_page=100");
        // On failure the field stays empty, so a token that may not read alerts shows as unknown
        // and not as zero alerts.
        if (alerts) part->open_dependabot_alerts = static_cast<std::uint32_t>(alerts->size());
      });
      next.emplace_back([&] {
        if (auto release = rest_get(token, repo + "/releases/latest")) {
          part->latest_release = latest_release_from_rest(*release);
        }
      });
    }
    // Applies after either path, since both set owner_is_org; for a user's own repository no
    // billing request is made.
    if (part->owner_is_org) {
      next.emplace_back([&] {
        stats.actions_billing =
            fetch_actions_billing(token, details->owner, SharedBillingReads::Reader::Overview);
      });
      next.emplace_back([&] {
        stats.storage_billing =
            fetch_storage_billing(token, details->owner, SharedBillingReads::Reader::Overview);
      });
    }
    // This runs inside a body of the outer run, so the runner has to cope with being called again
    // from one of its own bodies. It must also finish before returning, as the closures and their
    // list are locals.
    run(next.size(), [&](std::size_t i) { next[i](); });
  };
  const std::vector<std::function<void()>> first = {
      repository_part,
      [&] {
        if (auto answer = rest_get(token, repo + "/languages")) {
          stats.languages = languages_from_value(*answer);
        }
      },
      [&] {
        if (auto answer = rest_get(token, "/rate_limit")) {
          stats.rate_limit = rate_limit_from_value(*answer);
        }
      },
      [&] {
        // Asks for one page of ten, so the list has at most ten contributors.
        if (auto answer = rest_get(token, repo + "/contributors?per_page=10")) {
          stats.top_contributors = map_list<ContributorInfo>(*answer, contributor_from_value);
        }
      },
  };
  run(first.size(), [&](std::size_t i) { first[i](); });

  // Among the concurrent reads only the repository part can fail the operation; the others leave
  // their field empty. With GraphQL and REST both failed, the error is the REST one.
  if (!part) return unexpected(std::move(part.error()));
  stats.repo = std::move(part->stats);
  stats.open_pr_count = part->open_pr_count;
  stats.open_dependabot_alerts = part->open_dependabot_alerts;
  stats.dependabot_alert_severity = part->severity;
  stats.latest_release = std::move(part->latest_release);
  return stats;
}

// ---- Organisation billing ----

Expected<std::optional<OrgBillingData>, ServiceError> get_org_billing(
    std::string_view repo_path, const RunConcurrently& run, std::chrono::sys_days today) {
  auto details = github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details.error()));
  auto token_found = require_token(repo_path);
  if (!token_found) return unexpected(std::move(token_found.error()));
  const std::string& token = *token_found;
  const std::string& org = details->owner;
  auto segment = path_segment(org);
  // An empty optional inside a success means "no organisation billing to show", as distinct from
  // an error.
  if (!segment) return std::optional<OrgBillingData>();
  // The answer's content is not used; success alone shows that the owner is an organisation,
  // before five further reads are sent.
  if (auto organisation = rest_request("GET", token, "/orgs/" + *segment, nullptr, ApiVersion::Latest);
      !organisation) {
    // A token GitHub does not accept says nothing of the owner: it is a login to mend, not
    // an account without billing. Any other failure (a user's 404, missing rights) is.
    if (organisation.error().kind == ServiceErrorKind::Auth) {
      return unexpected(format_github_error("Failed to fetch organization billing",
                                            std::move(organisation).error()));
    }
    return std::optional<OrgBillingData>();
  }
  const std::chrono::year_month_day date{today};
  const unsigned month = static_cast<unsigned>(date.month());
  // The month is padded to two digits: March gives month=03, November month=11.
  const std::string period = "year=" + std::to_string(static_cast<int>(date.year())) +
                             "&month=" + (month < 10 ? "0" : "") + std::to_string(month);
  const std::string billing = "/organizations/" + *segment + "/settings/billing";

  OrgBillingData data;
  data.org = org;
  // Each closure fills its own members of data, so they may run at once; a failed one leaves its
  // lists empty or its optional unset.
  const std::vector<std::function<void()>> requests = {
      [&] {
        if (auto answer = github_get_latest(token, billing + "/budgets?per_page=10")) {
          if (const Json* list = list_in(*answer, "budgets")) {
            data.budgets = map_list<OrgBudget>(*list, budget_from_value);
          }
        }
      },
      [&] {
        if (auto answer = github_get_latest(token, billing + "/usage/summary?" + period)) {
          if (const Json* list = list_in(*answer, "usageItems")) {
            data.usage_summary = map_list<UsageSummaryItem>(*list, usage_summary_item_from_value);
          }
        }
      },
      [&] {
        if (auto answer = github_get_latest(token, billing + "/usage?" + period)) {
          if (const Json* list = list_in(*answer, "usageItems")) {
            // Assigns both halves of the returned pair, so the day and repository lists come from
            // the same answer.
            std::tie(data.daily_usage, data.usage_by_repo) = sum_usage(*list);
          }
        }
      },
      [&] {
        data.actions_billing = fetch_actions_billing(token, org, SharedBillingReads::Reader::Billing);
      },
      [&] {
        data.storage_billing = fetch_storage_billing(token, org, SharedBillingReads::Reader::Billing);
      },
  };
  run(requests.size(), [&](std::size_t i) { requests[i](); });

  // Both steps must wait for the run, since they combine the budgets and the summary, which
  // separate requests fill. If the summary failed, the total and each budget's spend are 0.
  for (const UsageSummaryItem& item : data.usage_summary) data.total_net_amount += item.net_amount;
  fill_current_spend(data.budgets, data.usage_summary);
  return std::optional<OrgBillingData>(std::move(data));
}

}  // namespace korvane::github
