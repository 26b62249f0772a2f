#pragma once
// The one road to GitHub: the token, the fixed request headers, the REST and GraphQL calls,
// the conditional (ETag) reads, page following, and the texts failures become.
//
// Every function here blocks until GitHub answers: call them from the blocking pool. They
// share the HTTP client's connection pool, so connections and TLS sessions are reused.
//
// Safety rules every caller relies on:
// - The token goes only to the configured API origin (KORVANE_GITHUB_API_URL, else the public
//   API). A redirect is followed (a few hops, https or loopback http only), but a hop to any
//   other origin goes without Authorization. A next-page link to another origin is refused.
// - Text from outside (owner, repository, branch, tag, organisation, user names) enters a
//   REST path only through `path_segment` and friends below, and a GraphQL document only
//   through `variables`: it can never re-aim an authenticated request.
// - No token ever appears in a message, a log line or a cache key.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_pick.hpp"
#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/platform/http_client.hpp"

namespace korvane::github {

using Json = nlohmann::json;
// A value, or what went wrong: its kind, GitHub's status when it answered, and the text.
using JsonResult = Expected<Json, ServiceError>;

// ---- Token -------------------------------------------------------------------------------

// The token for a repository path (empty: only the repository-independent layers and the
// environment): `githubAccessToken`, else GITHUB_TOKEN; an empty value counts as absent.
// "GitHub token not configured" (an Auth error) when there is none. Never touches the network.
Expected<std::string, ServiceError> require_token(std::string_view repo_path);
bool has_github_token(std::string_view repo_path);

// ---- Request frame -----------------------------------------------------------------------

enum class ApiVersion {
  Standard,  // "2022-11-28": every request unless its caller says otherwise
  Latest,    // "2026-03-10": organisation billing, issue types and hierarchy
};
inline constexpr std::string_view kApiVersionStandard = "2022-11-28";
inline constexpr std::string_view kApiVersionLatest = "2026-03-10";

// The configured API base ("https://api.github.com" unless KORVANE_GITHUB_API_URL says
// otherwise), without a trailing "/"; a message when the setting is unusable.
Expected<std::string, ServiceError> api_base();

// An unsent request to `url` with, in this order, `Authorization: Bearer {token}`,
// `Accept: application/vnd.github+json`, `User-Agent: korvane` and `X-GitHub-Api-Version`.
// The caller may add headers (If-None-Match, Content-Type) and a body.
http::Request github_rest_request(std::string method, std::string url, const std::string& token,
                                  ApiVersion version = ApiVersion::Standard);

// Sends a request built by `github_rest_request` (never with http::send, which would not
// follow a redirect). Redirects are followed (at most a few hops, each to https or loopback
// http); Authorization goes only to hops on the API origin. Any status is an answer; a
// Network error when none arrived, Other when a request or a hop was refused.
Expected<http::Response, ServiceError> send_request(http::Request request);

// How GitHub answers `token`: one GET {base}/user built by `github_rest_request`, within 20
// seconds. A redirect is not followed: it says nothing about the token. A ServiceError when no
// answer arrived (Network) or the base is unusable.
Expected<http::Response, ServiceError> probe_token(const std::string& token);

// ---- Texts -------------------------------------------------------------------------------

// "404 Not Found": the number, a blank and the standard reason phrase (the number alone for
// a status without one).
std::string status_text(long status);
// "HTTP {status}: {message}" from GitHub's JSON error body (its `message` and `errors`);
// for a body that is not JSON, an HTML page (a proxy's or a load balancer's) becomes its status
// line ("HTTP 502: Bad Gateway") and other text its first line, at most 200 bytes; "HTTP
// {status}" for an empty body.
std::string format_response_error(long status, std::string_view body);
// What GitHub's answer outside 2xx says, read the same way for every call: the status (401 an
// Auth error, any other Http), the text of `format_response_error`, and for a refusal by a rate
// limit (403 or 429 with X-RateLimit-Remaining 0, or a Retry-After) the time it lifts, from
// X-RateLimit-Reset or Retry-After, as `rate_limit_reset`. A body never brings the token along
// (send_request hides it) nor a whole HTML page.
ServiceError read_error(const http::Response& response);
// When a rate limit that refused `response` lifts, in seconds since the epoch (`now` for a
// Retry-After in seconds); 0 when the answer is not such a refusal.
std::int64_t rate_limit_reset(const http::Response& response, std::int64_t now);
// "{context}: {error}"; the kind and status of a typed error are kept.
std::string format_github_error(std::string_view context, std::string error);
ServiceError format_github_error(std::string_view context, ServiceError error);
// The first message of a GraphQL answer's `errors` ("Unknown GraphQL error" when it has no
// text), or nothing when `errors` is absent, not an array or empty.
std::optional<std::string> check_graphql_errors(const Json& answer);
// The URL of the rel="next" entry of a Link header value, or nothing.
std::optional<std::string> parse_next_link(std::string_view header_value);

// ---- REST --------------------------------------------------------------------------------

// `path` begins with "/" and may carry a query; it is appended to the API base as it is, so
// build it from `repo_path`/`path_segment`/`query_component` below. Results: 204 → null,
// other 2xx → the parsed body ("Failed to parse JSON: {}", a Parse error, when it is not
// JSON), any other status → `format_response_error` with the status (401 an Auth error); no
// answer → "REST {METHOD} failed: {}", a Network error.
JsonResult rest_get(const std::string& token, std::string_view path);
JsonResult rest_post(const std::string& token, std::string_view path, const Json& body);
JsonResult rest_patch(const std::string& token, std::string_view path, const Json& body);
// The same for any method (PUT, DELETE…); `body` is sent as JSON when present.
JsonResult rest_request(std::string_view method, const std::string& token, std::string_view path,
                        const Json* body = nullptr, ApiVersion version = ApiVersion::Standard);
// For a call whose answer the caller does not read: any 2xx is success, whatever its body
// (none, or not JSON); the failures are those of `rest_request`.
Expected<void, ServiceError> rest_send(std::string_view method, const std::string& token,
                                       std::string_view path, const Json* body = nullptr);
// The same for a call whose status is the outcome but whose answer says more: any 2xx is
// success, and its body comes along when it is JSON (nothing when it is empty or not JSON),
// for the caller to read what it can.
Expected<std::optional<Json>, ServiceError> rest_send_read(std::string_view method,
                                                           const std::string& token,
                                                           std::string_view path,
                                                           const Json* body = nullptr);
// A body parsed as one JSON document; else a Parse error whose text is the decoder's
// description of the fault (what follows "Failed to parse JSON: " and its kin).
Expected<Json, ServiceError> parse_json_body(std::string_view body);
// How the calls above read an answer; for callers that send their own request.
JsonResult parse_github_response(const http::Response& response);
// The list a 2xx answer holds: the answer itself, or with `key` its member of that name
// (GitHub wraps some lists: {"total_count": 2, "workflow_runs": [...]}). Anything else (an
// object where the list belongs, a wrapper without its list, null) is a wrong answer, never
// an empty list that would tell the user there is nothing there: a Parse error, "Failed to
// parse JSON: a page of the list is not an array" (or "... the answer holds no `{key}`
// array"). Every list read checks its answer here, pages included.
Expected<const Json*, ServiceError> list_in_answer(const Json& answer, std::string_view key = {});
// A GET with the newer API version; nothing on any failure (no answer, a status outside
// 2xx, a body that is not JSON, a 204).
std::optional<Json> github_get_latest(const std::string& token, std::string_view path);

// ---- GraphQL -----------------------------------------------------------------------------

// POSTs `body` unchanged to {base}/graphql and answers GitHub's whole answer, `errors`
// included (see `check_graphql_errors`). "GraphQL request failed: {}" without an answer,
// "GraphQL " and `read_error` for a status outside 2xx, "GraphQL parse failed: {}"
// for a body that is not JSON (a 204 too). An answer whose `errors` hold one of type
// RATE_LIMITED (GitHub says so with a 200) is a refusal by the rate limit, as `read_error`
// reads a REST one: "GraphQL: {GitHub's message}", an Http error with the status, and
// `rate_limit_reset` from X-RateLimit-Reset (or Retry-After). With `answer_bytes`, the size
// of the answer's body goes there whenever one arrived.
JsonResult graphql_post(const std::string& token, const Json& body,
                        std::uint64_t* answer_bytes = nullptr);
// `graphql_post` of {"query": query, "variables": variables}: every outside value reaches
// the document only as a variable ($owner, $name, $cursor…), never spliced into its text.
JsonResult graphql_query(const std::string& token, std::string_view query, Json variables,
                         std::uint64_t* answer_bytes = nullptr);

// ---- Conditional reads and pages ---------------------------------------------------------

// The most pages one list read follows: far past any real list (100 items a page).
inline constexpr std::size_t kMaxPages = 1000;
// What one list read may hold, whatever its pages say: the text of its pages together, and
// its items. Real lists stay below both (a page of 100 issues is about a quarter of a
// megabyte, so the closed issues of a repository with 50,000 of them still fit, and the
// items allow what the page limit did); pages that are large, or that never end, stop here
// instead of filling memory.
inline constexpr std::uint64_t kMaxListBytes = 128ULL << 20;
inline constexpr std::size_t kMaxListItems = 100'000;

// One list read's pages, their bytes and its items against kMaxPages, kMaxListBytes and
// kMaxListItems: every loop that follows pages (REST links, GraphQL cursors) counts through
// one of these, so a list that reaches a bound ends as an error, never as the part read.
class ListBudget {
 public:
  // Before asking for a page named `where` (its URL, or its cursor): an error when that page
  // was asked for already in this read (the list would never end) or when kMaxPages pages
  // were asked for.
  Expected<void, ServiceError> start_page(std::string_view where);
  // The page, `bytes` long, as it came: an error once the pages together pass kMaxListBytes
  // (that page is then not to be kept).
  Expected<void, ServiceError> take_page(std::uint64_t bytes);
  // One more item: false once kMaxListItems were taken (this one is then not to be kept).
  bool take_item();
  // Whether take_item said false, and then the error.
  bool over_items() const { return over_items_; }
  ServiceError items_error() const;

 private:
  std::unordered_set<std::string> seen_;
  std::size_t pages_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t items_ = 0;
  bool over_items_ = false;
};

// A GET of a full URL through the ETag cache: "If-None-Match" when an entry exists; a 304 is
// answered from the entry ("304 but no cached response found" when it went meanwhile); a 2xx
// with a usable `etag` is stored (at most kEtagCacheCapacity entries, the least recently used
// evicted). "REST request failed: {}", `read_error` for a status outside 2xx, "Failed to parse
// JSON: {}" otherwise.
inline constexpr std::size_t kEtagCacheCapacity = 256;
JsonResult cached_rest_get(const std::string& token, const std::string& url);
// Every item of every page, following rel="next" links, in order. A next link whose scheme,
// host or port differ from the API base's ends the read with a message, and so does a list
// past kMaxPages, kMaxListBytes or kMaxListItems (ListBudget), and a page that is not a JSON
// array ("Failed to parse JSON: a page of the list is not an array"). Any failure drops the pages
// already read. Texts as `cached_rest_get`.
Expected<std::vector<Json>, ServiceError> paginated_rest_get_all(const std::string& token,
                                                                const std::string& url);
// The same, handing each page's items to `on_item` as soon as that page is parsed, so a
// long list is never held whole as JSON (a page's document is several times its text).
// With `keep`, objects in a page are built with only those members (the text is still
// checked whole). On a failure the items already handed over are the caller's to drop.
Expected<void, ServiceError> paginated_rest_for_each(const std::string& token,
                                                    const std::string& url,
                                                    const std::function<void(Json&&)>& on_item,
                                                    std::span<const json_pick::Member> keep = {});

// "{hash}:{url}": a 64-bit hash of the token in decimal, never the token itself.
std::string etag_cache_key(std::string_view token, std::string_view url);
// Drops the cache entry of this token and URL, if any.
void invalidate_cache(std::string_view token, std::string_view url);

// ---- Building paths from outside text ----------------------------------------------------

// GitHub's owner and repository names: [A-Za-z0-9._-]+, and neither "." nor "..".
bool is_github_name(std::string_view name);
// One REST path segment: every byte outside [A-Za-z0-9-._~] percent-encoded ("/" too, so a
// branch "feature/x" stays one segment). Refused: an empty value, "." and "..".
// A refusal here and below is an Other error.
Expected<std::string, ServiceError> path_segment(std::string_view value);
// "/repos/{owner}/{repo}" from checked names.
Expected<std::string, ServiceError> repo_path(std::string_view owner, std::string_view repo);
// "owner/repo" split into exactly two GitHub names.
Expected<std::pair<std::string, std::string>, ServiceError> split_full_name(
    std::string_view full_name);
// A notification thread id: digits only.
Expected<std::string, ServiceError> thread_id_segment(std::string_view thread_id);
// A value for a URL query string, percent-encoded (every byte outside [A-Za-z0-9-._~]).
std::string query_component(std::string_view value);

// Whether `url` has the API base's scheme, host and port.
bool on_api_origin(std::string_view url);

}  // namespace korvane::github
