/*
 * Carries the requests to GitHub's REST and GraphQL APIs and turns what comes back into JSON or a
 * worded error. Requests are framed by github_rest_request and, apart from the token probe, go out
 * through send_request, which takes redirects itself and decides at each hop whether the token
 * goes along. On top of that sit plain calls, conditional reads that share one mutex-guarded ETag
 * cache, and page-by-page list reads held to a budget. The last part checks names and encodes them
 * before they become pieces of an API address.
 */
#include "core/github/github_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/base/json_input.hpp"
#include "core/base/siphash.hpp"
#include "core/base/text.hpp"
#include "core/platform/service_urls.hpp"
#include "core/settings/config.hpp"

namespace korvane::github {

namespace {

// Five hops are followed, so one call sends at most six requests; a redirect in answer to the
// sixth ends it with "Too many redirects".
constexpr int kMaxRedirects = 5;
// GitHub answers large lists and job logs slowly; a hung connection still ends.
constexpr std::chrono::milliseconds kTotalTimeout{120'000};

// Works on ASCII letters alone, whatever the locale, and keeps a text's length; html_title relies
// on that when it uses offsets from the lowered text in the original.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// Header values that may go back into a request or be taken as a URL: visible ASCII and tab.
bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 9 || (b >= 32 && b <= 126);
  });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Leaves the unreserved characters alone and writes every other byte as % and two hex digits, so
// "feature/x" becomes "feature%2Fx" and a two-byte UTF-8 letter becomes two such groups. The dot
// is unreserved, which is why path_segment has to refuse "." and ".." on its own.
std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// ---- URLs ----

struct UrlFree {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// Cuts an address down to what decides where a credential may go. Scheme and host are lowered and
// a missing port is filled in with the scheme's default, so an https address without a port equals
// the same one with 443. Text that curl cannot read as an absolute address has no origin.
std::optional<Origin> origin_of(std::string_view text) {
  Url url(curl_url());
  if (!url) return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port};
}

// `location` taken relative to `base`, as a browser would.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  Url url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one makes curl resolve it against that one: "c"
  // on a base ending in "/a/b" gives "/a/c", and an absolute location replaces the base whole.
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return url_part(url.get(), CURLUPART_URL);
}

// Answers false when the API base is not to be had or either address cannot be read, so in doubt
// the callers treat the address as foreign.
bool same_origin_as_api(std::string_view url) {
  const auto base = api_base();
  if (!base) return false;
  const auto a = origin_of(*base);
  const auto b = origin_of(url);
  return a && b && *a == *b;
}

void drop_header(http::Headers& headers, std::string_view name) {
  const std::string wanted = lower(name);
  std::erase_if(headers, [&](const auto& h) { return lower(h.first) == wanted; });
}

// Only statuses that send the client to a new address. 304 is left out and must be:
// cached_rest_get needs to see it as the final answer.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- ETag cache ----

struct CachedResponse {
  std::string etag;
  std::chrono::steady_clock::time_point last_use;
  Json body;
};

// One map for the whole process, with its mutex guarding every access. The lock is held for the
// map work alone and not across a request, so an entry can vanish between cached_etag and
// serve_not_modified.
struct EtagCache {
  std::mutex mutex;
  std::unordered_map<std::string, CachedResponse> entries;
};

EtagCache& etag_cache() {
  static auto* cache = new EtagCache;  // requests may still run while statics go at exit
  return *cache;
}

std::optional<std::string> cached_etag(const std::string& key) {
  auto& cache = etag_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(key);
  if (it == cache.entries.end()) return std::nullopt;
  return it->second.etag;
}

// Gives a copy of the stored body for a 304 and marks the entry as just used, which keeps it from
// being the next one evicted. Nothing means that the entry went away after its ETag was read.
std::optional<Json> serve_not_modified(const std::string& key) {
  auto& cache = etag_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(key);
  if (it == cache.entries.end()) return std::nullopt;
  it->second.last_use = std::chrono::steady_clock::now();
  return it->second.body;
}

// Adds or replaces the answer for a key. Only a new key in a full cache evicts, and then the entry
// whose last use lies furthest back; finding it walks the whole map under the lock. Replacing a
// known key leaves the size as it is and needs no eviction.
void store(const std::string& key, std::string etag, const Json& body) {
  auto& cache = etag_cache();
  std::lock_guard lock(cache.mutex);
  if (cache.entries.size() >= kEtagCacheCapacity && !cache.entries.contains(key)) {
    auto oldest = cache.entries.begin();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    }
    cache.entries.erase(oldest);
  }
  cache.entries[key] = CachedResponse{std::move(etag), std::chrono::steady_clock::now(), body};
}

Expected<std::string, ServiceError> url_for(std::string_view path) {
  auto base = api_base();
  if (!base) return unexpected(ServiceError(std::move(base.error())));
  return *base + std::string(path);
}

std::string body_text(const http::Response& response) { return text::utf8_lossy(response.body); }

}  // namespace

// ---- Token ----

Expected<std::string, ServiceError> require_token(std::string_view repo_path) {
  // An empty token counts as none, so the callers never build a request around an empty
  // credential.
  if (auto token = config::github_token(repo_path); token && !token->empty()) return *token;
  return unexpected(ServiceError::auth("GitHub token not configured"));
}

bool has_github_token(std::string_view repo_path) { return require_token(repo_path).has_value(); }

// ---- Frame ----

Expected<std::string, ServiceError> api_base() { return service_urls::github_api_base(); }

bool on_api_origin(std::string_view url) { return same_origin_as_api(url); }

http::Request github_rest_request(std::string method, std::string url, const std::string& token,
                                  ApiVersion version) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {
      {"Authorization", "Bearer " + token},
      {"Accept", "application/vnd.github+json"},
      {"User-Agent", "korvane"},
      {"X-GitHub-Api-Version",
       std::string(version == ApiVersion::Latest ? kApiVersionLatest : kApiVersionStandard)},
  };
  request.secret = true;
  request.total_timeout = kTotalTimeout;
  return request;
}

// An error body becomes part of an error text; a server (or a proxy in between) that quotes
// the request back must not put the token in front of the user or into the log.
void hide_secret(std::string& body, std::string_view token) {
  if (token.size() < 8) return;
  for (auto at = body.find(token); at != std::string::npos; at = body.find(token, at)) {
    body.replace(at, token.size(), "[redacted]");
    // Ten is the length of "[redacted]": the search goes on after the replacement and so cannot
    // loop over text it has just put in.
    at += 10;
  }
}

void hide_token(std::string& body, const http::Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (lower(name) != "authorization") continue;
    const std::string_view v = value;
    const auto space = v.find(' ');
    // Strips the scheme word: "Bearer abc" leaves "abc", the form in which a body may quote the
    // token; a value without a space is taken whole.
    hide_secret(body, space == std::string_view::npos ? v : v.substr(space + 1));
    return;
  }
}

// Sends the request and takes up to kMaxRedirects hops, changing its own copy of the request on
// the way. Any final status comes back as a response, 4xx and 5xx included, so callers must judge
// the status themselves; an error means no answer, or a hop that was refused.
Expected<http::Response, ServiceError> send_request(http::Request request) {
  // The client never follows a redirect of a request that carries a credential; hops are
  // taken here, where each one's origin decides whether the token may go along.
  request.follow_redirects = false;
  for (int hop = 0;; ++hop) {
    auto response = http::send(request);
    if (!response) return unexpected(std::move(response).error());
    if (!is_redirect(response->status)) {
      if (response->status >= 400) hide_token(response->body, request);
      return std::move(*response);
    }
    const auto location = response->header("Location");
    if (!location || location->empty()) return std::move(*response);
    if (hop == kMaxRedirects) return unexpected(ServiceError("Too many redirects"));
    auto next = resolve(request.url, *location);
    if (!next || !service_urls::may_carry_credentials(*next)) {
      return unexpected(ServiceError("Redirect refused: only https addresses are followed"));
    }
    if (!same_origin_as_api(*next)) {
      // Whatever another host answers to a write is not GitHub's answer to it: taking it as
      // one would report a change that never happened.
      if (request.method != "GET" && request.method != "HEAD") {
        return unexpected(ServiceError("Refused to follow a redirect of a " + request.method +
                                       " request to another host"));
      }
      // Gone from the request for good: a later hop back to the API's origin goes without the
      // token too.
      drop_header(request.headers, "Authorization");
    }
    // 303 turns any method into GET. 301 and 302 do so for POST alone, the long-standing habit of
    // HTTP clients, while 307 and 308 keep method and body: a PATCH answered with 307 is sent
    // again as the same PATCH.
    const bool to_get = response->status == 303 ||
                        ((response->status == 301 || response->status == 302) &&
                         request.method == "POST");
    if (to_get) {
      request.method = "GET";
      request.body.clear();
      request.body_file.reset();
      drop_header(request.headers, "Content-Type");
    }
    request.url = std::move(*next);
  }
}

// Tries a token that need not be configured anywhere: it takes the token itself instead of a
// repository path. The raw answer is returned whatever its status, a redirect included, and the
// time limits are cut to 10 seconds for connecting and 20 in all, in place of the usual 120.
Expected<http::Response, ServiceError> probe_token(const std::string& token) {
  auto base = api_base();
  if (!base) return unexpected(ServiceError(std::move(base).error()));
  auto request = github_rest_request("GET", *base + "/user", token);
  request.connect_timeout = std::chrono::seconds(10);
  request.total_timeout = std::chrono::seconds(20);
  request.follow_redirects = false;
  return http::send(request);
}

// ---- Texts ----

std::string status_text(long status) {
  static const std::unordered_map<long, const char*> kReasons = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {511, "Network Authentication Required"},
  };
  const auto it = kReasons.find(status);
  return it == kReasons.end() ? std::to_string(status)
                              : std::to_string(status) + " " + it->second;
}

namespace {

// Markup: a page begins with a tag (GitHub's own errors are JSON), or names one near the top.
bool looks_like_html(std::string_view body) {
  // A first character of '<' is enough, since no JSON text starts with one. The tag search covers
  // only the first 512 bytes, so a plain message that mentions a tag far down is not taken for a
  // page.
  if (const std::string_view t = text::trim(body); !t.empty() && t.front() == '<') return true;
  const std::string head = lower(body.substr(0, 512));
  return head.find("<html") != std::string::npos || head.find("<!doctype") != std::string::npos ||
         head.find("<head") != std::string::npos || head.find("<body") != std::string::npos ||
         head.find("<title") != std::string::npos;
}

// The text inside an HTML page's <title>, white space folded, or empty.
std::string html_title(std::string_view body) {
  const std::string low = lower(body);
  const auto open = low.find("<title");
  if (open == std::string::npos) return {};
  const auto start = low.find('>', open);
  const auto end = low.find("</title", open);
  if (start == std::string::npos || end == std::string::npos || end <= start) return {};
  std::string out;
  for (const std::string_view word : text::split_whitespace(body.substr(start + 1, end - start - 1))) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// At most `limit` bytes of valid UTF-8 text, cut before a character that would not fit whole.
std::string cut_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The loop steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the character the
  // limit falls into. With a limit of 200 and a two-byte character at 199 and 200, the cut moves
  // to 199 and drops it whole.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

// What stands for a body that is not JSON: an HTML page's status line, else the first line.
std::string plain_body_text(long status, std::string_view body) {
  // The page itself is not shown; its status phrase is, so a 502 with HTML reads "Bad Gateway". A
  // status without a phrase falls back to the page's title, which may be empty.
  if (looks_like_html(body)) {
    const std::string line = status_text(status);
    if (line != std::to_string(status)) return line.substr(line.find(' ') + 1);
    return cut_text(html_title(body), 200);
  }
  std::string_view first = text::trim(body);
  first = first.substr(0, first.find('\n'));
  return cut_text(text::trim(first), 200);
}

std::optional<std::int64_t> whole_number(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  const std::string_view t = text::trim(*text);
  // Eighteen digits always fit in 64 bits, so stoll below cannot throw and adding the present time
  // to the result cannot overflow. Signs, fractions and dates are turned down and leave the caller
  // to try another reading.
  if (t.empty() || t.size() > 18 ||
      !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(std::string(t));
}

// When the limit behind a refused `response` lifts, from its headers; 0 when they do not say.
// `limited`: the answer said so itself (GraphQL's RATE_LIMITED), so the window's end counts
// even without "remaining 0" beside it.
std::int64_t limit_lifts(const http::Response& response, std::int64_t now, bool limited) {
  // The primary limit: its window's end. GitHub also sends these headers on a 403 that a
  // missing permission caused; only an exhausted window makes it a rate limit.
  const auto window_end = whole_number(response.header("x-ratelimit-reset"));
  // A missing or unreadable header compares unequal to 0, so only an explicit 0 counts as used up.
  const bool used_up = whole_number(response.header("x-ratelimit-remaining")) == 0;
  if (window_end && *window_end > 0 && used_up) return *window_end;
  // A secondary limit names a wait instead: seconds, or (rarely) an HTTP date.
  if (auto after = response.header("retry-after")) {
    // Seconds count from `now`: with now at 1000 and a wait of 60 the limit lifts at 1060.
    if (auto seconds = whole_number(after)) return now + *seconds;
    const std::time_t at = curl_getdate(after->c_str(), nullptr);
    if (at > 0) return static_cast<std::int64_t>(at);
  }
  // Tried last, so a named wait wins over the window's end when the window was not reported as
  // used up.
  if (limited && window_end && *window_end > 0) return *window_end;
  return 0;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// GitHub's GraphQL endpoint answers a used-up limit with 200 and an error of type
// RATE_LIMITED: the same refusal as a REST 403 or 429, so it fails the call with the time the
// limit lifts instead of reaching a caller as an answer whose errors it words on its own.
// Its text is GitHub's message, which (as any error body) must not quote `token` back.
std::optional<ServiceError> graphql_rate_limited(const http::Response& response, const Json& answer,
                                                 std::string_view token) {
  if (!answer.is_object()) return std::nullopt;
  const auto errors = answer.find("errors");
  if (errors == answer.end() || !errors->is_array()) return std::nullopt;
  for (const Json& item : *errors) {
    if (!item.is_object() || item.value("type", Json()) != "RATE_LIMITED") continue;
    const auto message = item.find("message");
    std::string text = "GraphQL: " + (message != item.end() && message->is_string()
                                          ? message->get<std::string>()
                                          : std::string("API rate limit exceeded"));
    hide_secret(text, token);
    ServiceError error = ServiceError::http(response.status, std::move(text));
    error.rate_limit_reset = limit_lifts(response, now_seconds(), true);
    return error;
  }
  return std::nullopt;
}

}  // namespace

// The headers count on 403 and 429 alone; a 404 gives 0 even when the window is used up. `now`
// must be in the header's unit, seconds since the epoch.
std::int64_t rate_limit_reset(const http::Response& response, std::int64_t now) {
  if (response.status != 403 && response.status != 429) return 0;
  return limit_lifts(response, now, false);
}

// Words a refusal and attaches the time its limit lifts, 0 when that is unknown. The body is made
// valid UTF-8 first, because cut_text finds character borders only in such text.
ServiceError read_error(const http::Response& response) {
  ServiceError error =
      ServiceError::http(response.status, format_response_error(response.status, body_text(response)));
  error.rate_limit_reset = rate_limit_reset(response, now_seconds());
  return error;
}

// Puts the items of GitHub's errors array after its message. A 422 with "Validation Failed" and
// one item of code "missing_field", resource "Issue" and field "title" gives "HTTP 422: Validation
// Failed: missing_field on Issue (field: title)". JSON without a text message reads "Unknown
// error"; a body that is not JSON goes to plain_body_text, and when that finds nothing only the
// prefix, such as "HTTP 500", is left.
std::string format_response_error(long status, std::string_view body) {
  const std::string prefix = "HTTP " + std::to_string(status);
  const Json parsed = json_input::parse_or_discarded(body);
  if (parsed.is_discarded()) {
    const std::string shown = plain_body_text(status, body);
    return shown.empty() ? prefix : prefix + ": " + shown;
  }

  std::string message = "Unknown error";
  if (parsed.is_object()) {
    if (const auto it = parsed.find("message"); it != parsed.end() && it->is_string()) {
      message = it->get<std::string>();
    }
  }
  std::vector<std::string> items;
  if (parsed.is_object()) {
    if (const auto errors = parsed.find("errors"); errors != parsed.end() && errors->is_array()) {
      for (const auto& item : *errors) {
        if (item.is_string()) {
          items.push_back(item.get<std::string>());
        } else if (item.is_object()) {
          const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto it = item.find(key);
            if (it == item.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
          };
          if (auto m = text("message")) {
            items.push_back(std::move(*m));
            continue;
          }
          std::string line = text("code").value_or("error");
          if (auto resource = text("resource")) line += " on " + *resource;
          if (auto field = text("field")) line += " (field: " + *field + ")";
          items.push_back(std::move(line));
        }
      }
    }
  }
  if (!items.empty()) {
    message += ": ";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) message += "; ";
      message += items[i];
    }
  }
  return prefix + ": " + message;
}

std::string format_github_error(std::string_view context, std::string error) {
  return std::string(context) + ": " + error;
}

ServiceError format_github_error(std::string_view context, ServiceError error) {
  return std::move(error).in_context(context);
}

// Looks for errors inside an answer that HTTP calls a success, and gives the text of the first
// one. graphql_post returns such answers as they are, so a caller should ask here before it uses
// the data. A missing, empty or non-array `errors` gives nothing.
std::optional<std::string> check_graphql_errors(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto errors = answer.find("errors");
  if (errors == answer.end() || !errors->is_array() || errors->empty()) return std::nullopt;
  const Json& first = errors->front();
  if (first.is_object()) {
    if (const auto m = first.find("message"); m != first.end() && m->is_string()) {
      return m->get<std::string>();
    }
  }
  return std::string("Unknown GraphQL error");
}

// Takes the address between the angle brackets of the entry marked next: with page 2 marked next
// and page 9 marked last, it gives page 2. Nothing means no such entry, or one that does not begin
// with a bracket.
std::optional<std::string> parse_next_link(std::string_view header_value) {
  for (const std::string_view part : text::split(header_value, ",")) {
    if (part.find("rel=\"next\"") == std::string_view::npos) continue;
    const std::string_view entry = text::trim(part);
    if (entry.empty() || entry.front() != '<') return std::nullopt;
    const std::string_view rest = entry.substr(1);
    return std::string(rest.substr(0, rest.find('>')));
  }
  return std::nullopt;
}

// ---- REST ----

Expected<Json, ServiceError> parse_json_body(std::string_view body) {
  // An answer is outside input: nested past the limit, it is refused before a document is
  // built (copying or freeing one that deep would exhaust the stack).
  auto parsed = json_input::parse(body);
  if (!parsed) return unexpected(ServiceError::parse(std::move(parsed).error()));
  return std::move(*parsed);
}

JsonResult parse_github_response(const http::Response& response) {
  // 204 carries no body, so it becomes JSON null instead of a parse error; callers that read
  // members have to expect null.
  if (response.status == 204) return Json(nullptr);
  if (is_success(response.status)) {
    auto parsed = parse_json_body(response.body);
    if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse JSON: "));
    return std::move(*parsed);
  }
  return unexpected(read_error(response));
}

namespace {

// Common ground of the REST calls below: builds the address from the path, adds the body when
// there is one, and puts the method into the text of a failed send, as in "REST PATCH failed: ".
// The status is not looked at, so each caller decides what counts as an answer.
Expected<http::Response, ServiceError> send_rest(std::string_view method, const std::string& token,
                                                 std::string_view path, const Json* body,
                                                 ApiVersion version) {
  const std::string failed = "REST " + std::string(method) + " failed: ";
  auto url = url_for(path);
  if (!url) return unexpected(std::move(url).error().prefixed(failed));
  auto request = github_rest_request(std::string(method), std::move(*url), token, version);
  if (body != nullptr) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed(failed));
  return std::move(*response);
}

}  // namespace

JsonResult rest_request(std::string_view method, const std::string& token, std::string_view path,
                        const Json* body, ApiVersion version) {
  const auto response = send_rest(method, token, path, body, version);
  if (!response) return unexpected(response.error());
  return parse_github_response(*response);
}

Expected<void, ServiceError> rest_send(std::string_view method, const std::string& token,
                                       std::string_view path, const Json* body) {
  const auto response = send_rest(method, token, path, body, ApiVersion::Standard);
  if (!response) return unexpected(response.error());
  // GitHub answers some of these with 202 and no body at all: the status is the whole answer.
  if (is_success(response->status)) return {};
  return unexpected(read_error(*response));
}

// For writes whose answer is useful but not needed. Once the status is 2xx GitHub has accepted the
// write, so a body that is empty or not JSON gives an empty optional and not an error, which could
// lead a caller to repeat the write.
Expected<std::optional<Json>, ServiceError> rest_send_read(std::string_view method,
                                                           const std::string& token,
                                                           std::string_view path,
                                                           const Json* body) {
  const auto response = send_rest(method, token, path, body, ApiVersion::Standard);
  if (!response) return unexpected(response.error());
  if (!is_success(response->status)) return unexpected(read_error(*response));
  auto parsed = parse_json_body(response->body);
  if (!parsed) return std::optional<Json>{};
  return std::optional<Json>{std::move(*parsed)};
}

JsonResult rest_get(const std::string& token, std::string_view path) {
  return rest_request("GET", token, path);
}

JsonResult rest_post(const std::string& token, std::string_view path, const Json& body) {
  return rest_request("POST", token, path, &body);
}

JsonResult rest_patch(const std::string& token, std::string_view path, const Json& body) {
  return rest_request("PATCH", token, path, &body);
}

// Finds the array in the answer itself when `key` is empty, else in the member of that name. The
// pointer leads into `answer`, so the caller must keep that object alive and not pass a temporary.
Expected<const Json*, ServiceError> list_in_answer(const Json& answer, std::string_view key) {
  if (key.empty()) {
    if (answer.is_array()) return &answer;
    return unexpected(ServiceError::parse("Failed to parse JSON: a page of the list is not an array"));
  }
  if (answer.is_object()) {
    if (const auto list = answer.find(key); list != answer.end() && list->is_array()) return &*list;
  }
  return unexpected(ServiceError::parse("Failed to parse JSON: the answer holds no `" +
                                        std::string(key) + "` array"));
}

// Every failure, from a missing API base to a body that does not parse, comes back as nothing, so
// the caller cannot learn the cause and must be able to do without the answer.
std::optional<Json> github_get_latest(const std::string& token, std::string_view path) {
  auto url = url_for(path);
  if (!url) return std::nullopt;
  const auto response = send_request(github_rest_request("GET", std::move(*url), token, ApiVersion::Latest));
  if (!response || !is_success(response->status)) return std::nullopt;
  auto parsed = parse_json_body(response->body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// ---- GraphQL ----

JsonResult graphql_post(const std::string& token, const Json& body, std::uint64_t* answer_bytes) {
  auto url = url_for("/graphql");
  if (!url) return unexpected(std::move(url).error().prefixed("GraphQL request failed: "));
  auto request = github_rest_request("POST", std::move(*url), token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("GraphQL request failed: "));
  // Set before the status check, so a refused answer is counted too; with no answer at all the
  // caller's value stays untouched.
  if (answer_bytes != nullptr) *answer_bytes = response->body.size();
  if (!is_success(response->status)) return unexpected(read_error(*response).prefixed("GraphQL "));
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("GraphQL parse failed: "));
  // Only a used-up limit fails the call here; other GraphQL errors stay in the returned JSON, next
  // to what data there is.
  if (auto limited = graphql_rate_limited(*response, *parsed, token)) {
    return unexpected(std::move(*limited));
  }
  return std::move(*parsed);
}

JsonResult graphql_query(const std::string& token, std::string_view query, Json variables,
                         std::uint64_t* answer_bytes) {
  Json body = Json::object();
  body["query"] = std::string(query);
  body["variables"] = variables.is_null() ? Json::object() : std::move(variables);
  return graphql_post(token, body, answer_bytes);
}

// ---- Conditional reads and pages ----

std::string etag_cache_key(std::string_view token, std::string_view url) {
  // The key holds a hash of the token in place of the token itself, then the address. With the
  // token taking part, two accounts that ask for the same address work on separate entries, as
  // GitHub may answer them differently.
  siphash::Hasher hash(0, 0, 1, 3);
  hash.write(token);
  hash.write("\xFF");
  return std::to_string(hash.finish()) + ":" + std::string(url);
}

// Drops the entry for exactly this token and address, query included, so the next cached_rest_get
// sends no ETag and asks for a full answer; an unknown key does nothing.
void invalidate_cache(std::string_view token, std::string_view url) {
  const std::string key = etag_cache_key(token, url);
  auto& cache = etag_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.erase(key);
}

// Sends the stored ETag along; a 304 is answered from the cache, and a 2xx with a usable ETag
// replaces the entry. `url` is the full address, not a path, and the token goes to it as given, so
// it must be built on api_base().
JsonResult cached_rest_get(const std::string& token, const std::string& url) {
  const std::string key = etag_cache_key(token, url);
  auto request = github_rest_request("GET", url, token);
  if (auto etag = cached_etag(key)) request.headers.emplace_back("If-None-Match", std::move(*etag));
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
  if (response->status == 304) {
    if (auto body = serve_not_modified(key)) return std::move(*body);
    // Reached when another thread evicted or invalidated the entry after its ETag was read; a new
    // call then finds no ETag to send.
    return unexpected(ServiceError("304 but no cached response found"));
  }
  if (!is_success(response->status)) return unexpected(read_error(*response));
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse JSON: "));
  // The value goes back out in a request header, so one with other bytes in it is not kept; the
  // answer is still returned, just not cached.
  if (auto etag = response->header("etag"); etag && visible_ascii(*etag)) {
    store(key, std::move(*etag), *parsed);
  }
  return std::move(*parsed);
}

Expected<void, ServiceError> ListBudget::start_page(std::string_view where) {
  // A server whose pages link back to themselves, or on forever, must not keep a thread (and
  // the user's rate limit) busy: a repeated page ends the list as an error, and so does a
  // list longer than any real one.
  if (!seen_.emplace(where).second) {
    return unexpected(ServiceError("GitHub's next-page links repeat a page; the list was not read"));
  }
  // The page is already in the set, so exactly kMaxPages pages pass and the next one is refused
  // before it is requested.
  if (seen_.size() > kMaxPages) {
    return unexpected(ServiceError("The list is longer than " + std::to_string(kMaxPages) +
                                   " pages; it was not read"));
  }
  return {};
}

Expected<void, ServiceError> ListBudget::take_page(std::uint64_t bytes) {
  ++pages_;
  bytes_ += bytes;
  if (bytes_ <= kMaxListBytes) return {};
  return unexpected(ServiceError("The list is larger than " + std::to_string(kMaxListBytes >> 20) +
                                 " MB (" + std::to_string(pages_) + " pages); it was not read"));
}

bool ListBudget::take_item() {
  // Only refuses and remembers that it did. The page reader goes on through its items without
  // handing them over, and the caller finds over_items() set when the page is done.
  if (items_ >= kMaxListItems) {
    over_items_ = true;
    return false;
  }
  ++items_;
  return true;
}

ServiceError ListBudget::items_error() const {
  return ServiceError("The list has more than " + std::to_string(kMaxListItems) +
                      " items; it was not read");
}

// Reads pages until there is no next link, giving items to `on_item` on the calling thread. Items
// go out as each page is read, so when a later page fails the earlier ones have already been
// delivered; a caller that needs the whole list must throw its partial result away on an error, as
// paginated_rest_get_all does.
Expected<void, ServiceError> paginated_rest_for_each(const std::string& token,
                                                    const std::string& url,
                                                    const std::function<void(Json&&)>& on_item,
                                                    std::span<const json_pick::Member> keep) {
  // One page after another on this thread. Reading a page ahead on a second thread (or each
  // page on a thread of its own) was measured slower: starting a thread cost more than the
  // parsing it hid, and against GitHub itself the parsing is a small part of a page's time.
  std::string page_url = url;
  // Pages that are each within the client's bound can still add up to more than memory
  // holds: the read stops at the list's budget, with at most one page past it in hand.
  ListBudget budget;
  const auto hand_over = [&budget, &on_item](Json&& item) {
    if (budget.take_item()) on_item(std::move(item));
  };
  while (true) {
    if (auto go = budget.start_page(page_url); !go) return unexpected(std::move(go).error());
    auto response = send_request(github_rest_request("GET", page_url, token));
    if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
    if (!is_success(response->status)) return unexpected(read_error(*response));
    std::optional<std::string> next;
    if (auto link = response->header("link"); link && visible_ascii(*link)) {
      next = parse_next_link(*link);
    }
    // The link comes from the answer: the token follows it only to where it already went.
    if (next && !same_origin_as_api(*next)) {
      return unexpected(ServiceError("Refused to follow a next-page link off the GitHub API"));
    }
    if (auto within = budget.take_page(response->body.size()); !within) {
      return unexpected(std::move(within).error());
    }
    // A page of another shape (an object, null…) is a wrong answer, not an empty list.
    if (!keep.empty()) {
      auto read = json_pick::for_each_item(response->body, keep, hand_over);
      if (!read) return unexpected(ServiceError::parse("Failed to parse JSON: " + read.error()));
      // The text is valid JSON by now, so its first character names its top level; the
      // top level alone is what the shape check reads.
      const std::string_view body = text::trim(response->body);
      const Json top = !body.empty() && body.front() == '[' ? Json::array() : Json();
      if (auto list = list_in_answer(top); !list) return unexpected(std::move(list).error());
    } else {
      auto parsed = parse_json_body(response->body);
      if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse JSON: "));
      if (auto list = list_in_answer(*parsed); !list) return unexpected(std::move(list).error());
      for (auto& item : *parsed) hand_over(std::move(item));
    }
    // Looked at before the missing next link, or a last page with too many items would pass as a
    // full list.
    if (budget.over_items()) return unexpected(budget.items_error());
    if (!next) return {};
    page_url = std::move(*next);
  }
}

Expected<std::vector<Json>, ServiceError> paginated_rest_get_all(const std::string& token,
                                                                const std::string& url) {
  std::vector<Json> items;
  auto read = paginated_rest_for_each(token, url, [&items](Json&& item) {
    items.push_back(std::move(item));
  });
  if (!read) return unexpected(std::move(read).error());
  return items;
}

// ---- Paths ----

bool is_github_name(std::string_view name) {
  // The dots would be read as steps in a path, so they are refused though the character itself is
  // allowed.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  });
}

// Makes one segment of a text: a slash inside is encoded and cannot add a piece to the path.
// Empty, "." and ".." are refused, as encoding would leave them as they are and the server could
// take them as path steps.
Expected<std::string, ServiceError> path_segment(std::string_view value) {
  if (value.empty() || value == "." || value == "..") {
    return unexpected(ServiceError("Refused a GitHub API path segment: '" + std::string(value) + "'"));
  }
  return percent_encode(value);
}

Expected<std::string, ServiceError> repo_path(std::string_view owner, std::string_view repo) {
  if (!is_github_name(owner) || !is_github_name(repo)) {
    return unexpected(ServiceError("Not a GitHub repository: '" + std::string(owner) + "/" +
                                   std::string(repo) + "'"));
  }
  // Needs no encoding: is_github_name admits only characters that percent_encode would leave
  // alone.
  return "/repos/" + std::string(owner) + "/" + std::string(repo);
}

Expected<std::pair<std::string, std::string>, ServiceError> split_full_name(
    std::string_view full_name) {
  // Splits at the first slash; a second one ends up in the repository part, where is_github_name
  // refuses it, so "a/b/c" fails.
  const auto slash = full_name.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view owner = full_name.substr(0, slash);
    const std::string_view repo = full_name.substr(slash + 1);
    if (is_github_name(owner) && is_github_name(repo)) {
      return std::pair<std::string, std::string>(owner, repo);
    }
  }
  return unexpected(
      ServiceError("Not a GitHub repository name (owner/repo): '" + std::string(full_name) + "'"));
}

Expected<std::string, ServiceError> thread_id_segment(std::string_view thread_id) {
  if (thread_id.empty() ||
      !std::all_of(thread_id.begin(), thread_id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return unexpected(ServiceError("Invalid notification thread id: '" + std::string(thread_id) + "'"));
  }
  return std::string(thread_id);
}

// Encodes what would end or split a query value as well: "a&b" becomes "a%26b", and a space
// becomes %20, not a plus sign.
std::string query_component(std::string_view value) { return percent_encode(value); }

}  // namespace korvane::github
