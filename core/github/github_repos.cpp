/*
 * Carries out GitHub repository operations over the REST API and reports failures as ServiceError
 * values instead of throwing them itself. Each request-making operation first gathers a token and
 * a URL, sends one request or a series of polls, then turns the status and JSON body into a record
 * or a yes/no answer. Settings reads go through a time-limited cache keyed by the repository path
 * text, which updates refill and transfers and deletions clear. Transfer and deletion also compare
 * a typed name with the remote's before sending. Creating, forking and transferring return as soon
 * as GitHub answers, and separate polling calls find out when the result can be reached.
 */
#include "core/base/json_input.hpp"
#include "core/github/github_repos.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/base/text.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_records.hpp"
#include "core/github/github_repo.hpp"

namespace korvane::github {

using read::opt_bool;

namespace {

// Both ends are included: 200 and 299 pass, 199 and 300 do not, so a redirect status that reaches
// this code counts as a failure.
bool is_success(long status) { return status >= 200 && status <= 299; }

// Shifts only A to Z, independent of the locale: 'C' is 67, and 67 - 65 + 97 gives 99, which is
// 'c'. Every other char, including the bytes of multi-byte UTF-8 text, comes back unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test has to come first, because std::equal is given only the end of `a` and would read
// past a shorter `b`. "Acme/App" equals "acme/app", while "acme/app " with a trailing space does
// not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The frame's "/repos/{owner}/{repo}", under a name no parameter here shadows.
Expected<std::string, ServiceError> repo_path_of(std::string_view owner, std::string_view repo) {
  return repo_path(owner, repo);
}

// An answer without a string full_name gives an empty string, which cannot equal an "owner/name"
// text, so callers treat it as no match.
std::string full_name_of(const Json& answer) {
  return read::opt_str(read::member(answer, "full_name")).value_or("");
}

// The GitHub repository behind the remote, its REST path and the token, in the order the
// destructive and settings commands take them.
struct Target {
  RepoDetails details;
  std::string path;  // "/repos/{owner}/{repo}"
  std::string url;   // the API base followed by `path`
  std::string token;
};

// Stops at the first step that fails and hands that error on unchanged. The confirmation check
// relies on `details` coming from the remote itself and not from what the caller typed.
Expected<Target, ServiceError> resolve_target(std::string_view repo_path) {
  auto details = github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details.error()));
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto path = repo_path_of(details->owner, details->repo);
  if (!path) return unexpected(std::move(path.error()));
  auto base = api_base();
  if (!base) return unexpected(std::move(base.error()));
  // `path` is copied, not moved, because the next initializer reads it again to build the URL.
  // `details` can be moved here since the path was already derived from it.
  return Target{std::move(*details), *path, *base + *path, std::move(*token)};
}

// Unlike resolve_target, this serves addresses that do not come from the remote, such as
// "/user/repos" or a name still being tested. The path is appended as it stands, so callers must
// have checked or encoded its parts beforehand.
Expected<std::string, ServiceError> url_for(std::string_view path) {
  auto base = api_base();
  if (!base) return unexpected(std::move(base.error()));
  return *base + std::string(path);
}

// Runs between resolve_target and the building of the request, so a mismatch leaves GitHub
// untouched. For owner "acme" and repo "app" the text "ACME/app" passes; "app" alone or an empty
// text fails, and the error spells out the name to type.
Expected<void, ServiceError> check_confirmation(const RepoDetails& details,
                                               std::string_view confirm_full_name) {
  const std::string full = details.owner + "/" + details.repo;
  if (!equals_ignoring_ascii_case(confirm_full_name, full)) {
    return unexpected("Confirmation does not match the repository: type " + full +
                      " to confirm");
  }
  return {};
}

// Two seconds of waiting per attempt: 60 gives 30 attempts, 7 gives 3 because the division drops
// the remainder, and 0 or 1 still gives one. The divisor has to stay in step with kPollInterval,
// or the total wait drifts from what the caller asked for.
std::uint32_t attempts_for(std::uint32_t max_wait_secs) {
  return std::max<std::uint32_t>(1, max_wait_secs / 2);
}

constexpr std::chrono::milliseconds kPollInterval{2000};

// One poll loop: `accepted(response)` decides an attempt; a request without an answer ends
// the poll with its message, never with an answer either way.
template <class Accepted>
Expected<bool, ServiceError> poll(const std::string& token, const std::string& url,
                                 std::uint32_t max_wait_secs, const Sleep& sleep,
                                 Accepted accepted) {
  // The wait follows every refused attempt, the last one included, so a limit of 10 means 5
  // requests and 10 seconds of waiting before false is returned. Time spent in the requests
  // themselves comes on top of that.
  const std::uint32_t attempts = attempts_for(max_wait_secs);
  for (std::uint32_t i = 0; i < attempts; ++i) {
    const auto response = send_request(github_rest_request("GET", url, token));
    if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
    // A status such as 404 is not an error here: `accepted` turns it down and the loop tries
    // again, which is what waiting for a repository to appear needs.
    if (accepted(*response)) return true;
    sleep(kPollInterval);
  }
  return false;
}

}  // namespace

// ---- Settings record ----

GithubRepoSettings parse_repo_settings(const Json& repo) {
  using read::member;
  using read::opt_str;
  // The fallbacks passed to `text` and `flag` repeat the member initializers of
  // GithubRepoSettings, so an empty object parses to the same values as a default-constructed
  // record. Change both places together.
  const auto text = [&](const char* key, std::string fallback) {
    return opt_str(member(repo, key)).value_or(std::move(fallback));
  };
  const auto flag = [&](const char* key, bool fallback) {
    return opt_bool(member(repo, key)).value_or(fallback);
  };
  GithubRepoSettings s;
  s.name = text("name", "");
  s.full_name = text("full_name", "");
  s.description = opt_str(member(repo, "description"));
  s.homepage = opt_str(member(repo, "homepage"));
  // Only the homepage is normalised this way; an empty description stays an empty string, distinct
  // from an absent one.
  if (s.homepage && s.homepage->empty()) s.homepage.reset();
  s.is_private = flag("private", false);
  s.visibility = text("visibility", "private");
  s.is_template = flag("is_template", false);
  s.default_branch = text("default_branch", "main");
  s.has_issues = flag("has_issues", true);
  s.has_wiki = flag("has_wiki", true);
  s.has_projects = flag("has_projects", true);
  s.allow_merge_commit = flag("allow_merge_commit", true);
  s.allow_squash_merge = flag("allow_squash_merge", true);
  s.allow_rebase_merge = flag("allow_rebase_merge", true);
  s.allow_auto_merge = flag("allow_auto_merge", false);
  s.allow_update_branch = flag("allow_update_branch", false);
  s.delete_branch_on_merge = flag("delete_branch_on_merge", false);
  s.web_commit_signoff_required = flag("web_commit_signoff_required", false);
  s.archived = flag("archived", false);
  s.merge_commit_title = opt_str(member(repo, "merge_commit_title"));
  s.merge_commit_message = opt_str(member(repo, "merge_commit_message"));
  s.squash_merge_commit_title = opt_str(member(repo, "squash_merge_commit_title"));
  s.squash_merge_commit_message = opt_str(member(repo, "squash_merge_commit_message"));
  if (const Json* p = member(repo, "permissions")) {
    RepoPermissions perms;
    perms.admin = opt_bool(member(*p, "admin")).value_or(false);
    perms.push = opt_bool(member(*p, "push")).value_or(false);
    perms.pull = opt_bool(member(*p, "pull")).value_or(false);
    // These two stay optional so that an answer which leaves them out can be told apart from one
    // that says false, whereas admin, push and pull collapse to false.
    perms.maintain = opt_bool(member(*p, "maintain"));
    perms.triage = opt_bool(member(*p, "triage"));
    s.permissions = perms;
  }
  return s;
}

// ---- Settings cache ----

std::optional<GithubRepoSettings> RepoSettingsCache::fresh(std::string_view repo_path) const {
  // The clock is read before the lock is taken, so the caller-supplied function never runs while
  // the mutex is held.
  const auto now = now_();
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(std::string(repo_path));
  if (it == entries_.end()) return std::nullopt;
  // Whole elapsed seconds, so an entry 599.9 s old is still served.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored) >= kLifetime) {
    // The expired entry stays in the map, since this method is const; a later store overwrites it
    // or invalidate removes it.
    return std::nullopt;
  }
  // The copy is made while the lock is still held, so a concurrent store or invalidate cannot
  // change the record under the reader.
  return it->second.settings;
}

// Replaces an existing entry for the same path and restarts its lifetime from now.
void RepoSettingsCache::store(std::string_view repo_path, const GithubRepoSettings& settings) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  entries_[std::string(repo_path)] = Entry{settings, now};
}

// Erasing a path that has no entry does nothing, so callers need not check first.
void RepoSettingsCache::invalidate(std::string_view repo_path) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::string(repo_path));
}

// The local static is initialised once even when several threads make the first call together, and
// the object is never deleted, so the reference stays valid until the process ends.
RepoSettingsCache& repo_settings_cache() {
  static auto* cache = new RepoSettingsCache();  // tasks may still run while statics go
  return *cache;
}

void invalidate_repo_settings_cache(std::string_view repo_path) {
  repo_settings_cache().invalidate(repo_path);
}

Expected<GithubRepoSettings, ServiceError> get_repo_settings(RepoSettingsCache& cache,
                                                            std::string_view repo_path,
                                                            bool force) {
  // `force` skips only this lookup. The request still goes through cached_rest_get, and its result
  // still replaces the stored entry for later callers.
  if (!force) {
    if (auto hit = cache.fresh(repo_path)) return std::move(*hit);
  }
  auto target = resolve_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  auto answer = cached_rest_get(target->token, target->url);
  // A failed fetch returns before the store, so an entry from an earlier success is left as it
  // was.
  if (!answer) return unexpected(std::move(answer.error()));
  GithubRepoSettings settings = parse_repo_settings(*answer);
  cache.store(repo_path, settings);
  return settings;
}

Expected<GithubRepoSettings, ServiceError> update_repo_settings(RepoSettingsCache& cache,
                                                               std::string_view repo_path,
                                                               const Json& updates) {
  auto target = resolve_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  // Uses the same token and URL pair that get_repo_settings hands to cached_rest_get; a different
  // pair here would miss the entry that a later read looks up.
  invalidate_cache(target->token, target->url);
  auto request = github_rest_request("PATCH", target->url, target->token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = updates.dump();
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to update repo settings: "));
  // Both failure paths, as well as an unreadable body further down, return before the settings
  // cache is touched, so the previous entry can still be served until it expires.
  if (!is_success(response->status)) {
    return unexpected(read_error(*response).in_context("Failed to update repo settings"));
  }
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse response: "));
  GithubRepoSettings settings = parse_repo_settings(*parsed);
  cache.invalidate(repo_path);
  // Stored under the local path text even when the update renamed the repository, because the key
  // is the path and not the GitHub name.
  cache.store(repo_path, settings);
  // A rename makes the remembered owner and repository out of date, and resolve_target builds its
  // URL from them. The is_object test comes first so that other JSON types are ruled out before
  // the key lookup.
  if (updates.is_object() && updates.contains("name")) invalidate_repo_details_cache(repo_path);
  return settings;
}

// ---- Transfer and deletion ----

Expected<GithubRepoSettings, ServiceError> transfer_github_repo(
    RepoSettingsCache& cache, std::string_view repo_path, std::string_view confirm_full_name,
    std::string_view new_owner, const std::optional<std::string>& new_name) {
  auto target = resolve_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  if (auto ok = check_confirmation(target->details, confirm_full_name); !ok) {
    return unexpected(std::move(ok.error()));
  }
  Json body = Json::object();
  // The new owner and name travel in the JSON body, not in the URL, so they need no path check
  // here. Without `new_name` the member is left out entirely.
  body["new_owner"] = std::string(new_owner);
  if (new_name) body["new_name"] = *new_name;
  auto request = github_rest_request("POST", target->url + "/transfer", target->token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to transfer repository: "));
  // Handled ahead of the general check so the user is told which right is needed, and the error
  // carries the Permission kind instead of whatever read_error would derive.
  if (response->status == 403) {
    return unexpected(ServiceError(ServiceErrorKind::Permission,
                                   "Permission denied. You need admin access to transfer this repository.", 403));
  }
  if (!is_success(response->status)) {
    return unexpected(read_error(*response).in_context("Failed to transfer repository"));
  }
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse response: "));
  // The parsed answer is returned but not cached, unlike in update_repo_settings. GitHub completes
  // transfers in the background, so this record may still describe the old address;
  // poll_transfer_complete tells when the new one answers.
  GithubRepoSettings settings = parse_repo_settings(*parsed);
  // Settings first, then owner and repository: a settings read racing in between resolves
  // the remote afresh rather than refilling the settings of the old address.
  cache.invalidate(repo_path);
  invalidate_repo_details_cache(repo_path);
  return settings;
}

Expected<void, ServiceError> delete_github_repo(RepoSettingsCache& cache,
                                               std::string_view repo_path,
                                               std::string_view confirm_full_name) {
  auto target = resolve_target(repo_path);
  if (!target) return unexpected(std::move(target.error()));
  if (auto ok = check_confirmation(target->details, confirm_full_name); !ok) {
    return unexpected(std::move(ok.error()));
  }
  const auto response = send_request(github_rest_request("DELETE", target->url, target->token));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to delete repository: "));
  // The specific statuses must be tested before the general one, which would otherwise catch them
  // with a less direct message.
  if (response->status == 404) return unexpected(ServiceError::http(404, "Repository not found."));
  if (response->status == 403) {
    return unexpected(ServiceError(ServiceErrorKind::Permission,
                                   "Permission denied. You need admin access to delete this repository.", 403));
  }
  if (!is_success(response->status)) {
    return unexpected(read_error(*response).in_context("Failed to delete repository"));
  }
  // Reached only on a 2xx, and the body is not parsed because nothing in it is needed.
  cache.invalidate(repo_path);
  return {};
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// `repo_path` serves only to find the token; the address polled comes from `expected_full_name`,
// so the local remote may still point to the old owner.
Expected<bool, ServiceError> poll_transfer_complete(std::string_view repo_path,
                                                   std::string_view expected_full_name,
                                                   std::uint32_t max_wait_secs,
                                                   const Sleep& sleep) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto names = split_full_name(expected_full_name);
  if (!names) return unexpected(std::move(names.error()));
  auto path = repo_path_of(names->first, names->second);
  if (!path) return unexpected(std::move(path.error()));
  auto url = url_for(*path);
  if (!url) return unexpected(std::move(url).error().prefixed("REST request failed: "));
  // An owned copy for the lambda to capture by reference; it outlives the poll because poll
  // returns before this function does.
  const std::string expected(expected_full_name);
  return poll(*token, *url, max_wait_secs, sleep, [&](const http::Response& response) {
    // A 2xx alone is not enough: the body must itself name the expected repository. An unreadable
    // body or another name counts as not yet, and polling goes on.
    if (!is_success(response.status)) return false;
    auto parsed = parse_json_body(response.body);
    return parsed && equals_ignoring_ascii_case(full_name_of(*parsed), expected);
  });
}

// ---- Creating and forking ----

namespace {

// Create and fork: 2xx → the answer; 422 of a creation names the repository; any other
// status `read_error`.
Expected<Json, ServiceError> post_for_repository(const std::string& token, const std::string& url,
                                                const Json& body,
                                                const std::optional<std::string>& name_for_422) {
  auto request = github_rest_request("POST", url, token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  const auto response = send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
  if (is_success(response->status)) {
    auto parsed = parse_json_body(response->body);
    if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse JSON: "));
    return std::move(*parsed);
  }
  // Parsed separately from the success path because an error body need not be JSON; when no string
  // message can be read from it, the text becomes "Unknown error".
  const Json error = json_input::parse_or_discarded(response->body);
  const std::string message =
      read::opt_str(read::member(error, "message")).value_or("Unknown error");
  // Forking passes no name, so its 422 falls through to read_error, where a message about a taken
  // name would not fit.
  if (response->status == 422 && name_for_422) {
    return unexpected("Repository name \"" + *name_for_422 +
                      "\" already exists or is invalid: " + message);
  }
  return unexpected(read_error(*response));
}

}  // namespace

// Missing texts become empty strings here, the default branch too, whereas parse_repo_settings
// assumes "main". An absent owner object leaves `owner` empty.
GithubRepoSummary parse_repo_summary(const Json& repo) {
  GithubRepoSummary r;
  r.id = read::opt_u64(read::member(repo, "id")).value_or(0);
  r.name = read::opt_str(read::member(repo, "name")).value_or("");
  r.full_name = read::opt_str(read::member(repo, "full_name")).value_or("");
  if (const Json* owner = read::member(repo, "owner")) {
    r.owner = read::opt_str(read::member(*owner, "login")).value_or("");
  }
  r.description = read::opt_str(read::member(repo, "description"));
  r.is_private = opt_bool(read::member(repo, "private")).value_or(false);
  r.fork = opt_bool(read::member(repo, "fork")).value_or(false);
  r.html_url = read::opt_str(read::member(repo, "html_url")).value_or("");
  r.clone_url = read::opt_str(read::member(repo, "clone_url")).value_or("");
  r.ssh_url = read::opt_str(read::member(repo, "ssh_url")).value_or("");
  r.default_branch = read::opt_str(read::member(repo, "default_branch")).value_or("");
  r.language = read::opt_str(read::member(repo, "language"));
  r.stargazers_count = read::opt_u64(read::member(repo, "stargazers_count")).value_or(0);
  r.pushed_at = read::opt_str(read::member(repo, "pushed_at"));
  r.updated_at = read::opt_str(read::member(repo, "updated_at"));
  return r;
}

Expected<GithubRepoSummary, ServiceError> create_github_repository(
    std::string_view repo_path, const CreateRepoRequest& request) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  std::string path = "/user/repos";
  // The organisation is chosen by the endpoint and does not appear in the body: owner "acme" posts
  // to "/orgs/acme/repos", no owner to "/user/repos".
  if (request.owner) {
    auto org = path_segment(*request.owner);
    if (!org) return unexpected(std::move(org.error()));
    path = "/orgs/" + *org + "/repos";
  }
  auto url = url_for(path);
  if (!url) return unexpected(std::move(url).error().prefixed("REST request failed: "));
  Json body = Json::object();
  body["name"] = request.name;
  body["private"] = request.is_private;
  body["auto_init"] = request.auto_init;
  if (request.description && !request.description->empty()) {
    body["description"] = *request.description;
  }
  // The templates add files to the first commit, so they are sent only when GitHub is asked to
  // make one; otherwise they are dropped without an error.
  if (request.auto_init) {
    if (request.gitignore_template) body["gitignore_template"] = *request.gitignore_template;
    if (request.license_template) body["license_template"] = *request.license_template;
  }
  auto created = post_for_repository(*token, *url, body, request.name);
  if (!created) return unexpected(std::move(created).error());
  return parse_repo_summary(*created);
}

Expected<GithubRepoSummary, ServiceError> fork_github_repository(
    std::string_view repo_path, std::string_view owner, std::string_view repo,
    const std::optional<std::string>& fork_to_org) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto path = repo_path_of(owner, repo);
  if (!path) return unexpected(std::move(path.error()));
  auto url = url_for(*path + "/forks");
  if (!url) return unexpected(std::move(url).error().prefixed("REST request failed: "));
  // Without an organisation an empty object is posted, and GitHub then forks into the account the
  // token belongs to.
  Json body = Json::object();
  if (fork_to_org) body["organization"] = *fork_to_org;
  // GitHub fills a fork in the background, so the returned summary does not mean its contents are
  // ready; poll_repo_accessible can be used to wait until the address answers.
  auto forked = post_for_repository(*token, *url, body, std::nullopt);
  if (!forked) return unexpected(std::move(forked).error());
  return parse_repo_summary(*forked);
}

Expected<bool, ServiceError> poll_repo_accessible(std::string_view repo_path,
                                                 std::string_view full_name,
                                                 std::uint32_t max_wait_secs, const Sleep& sleep) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto names = split_full_name(full_name);
  if (!names) return unexpected(std::move(names.error()));
  auto path = repo_path_of(names->first, names->second);
  if (!path) return unexpected(std::move(path.error()));
  auto url = url_for(*path);
  if (!url) return unexpected(std::move(url).error().prefixed("REST request failed: "));
  // Any 2xx ends the wait and the body is not looked at, unlike poll_transfer_complete, which also
  // compares the name.
  return poll(*token, *url, max_wait_secs, sleep,
              [](const http::Response& response) { return is_success(response.status); });
}

// ---- Pickers ----

Expected<RepoListPage, ServiceError> list_github_repos(std::string_view repo_path,
                                                      const RepoListRequest& request) {
  const std::string page = std::to_string(request.page);
  const std::string per_page = std::to_string(request.per_page);
  const std::string& section = request.section;
  std::string path;
  const bool search = section == "search";
  // The section is checked and the path built before the token is looked up, so an unknown section
  // or a missing query is reported even when no token is available.
  if (search) {
    if (!request.search_query) {
      return unexpected(std::string("search_query is required for search section"));
    }
    path = "/search/repositories?q=" + query_component(*request.search_query) + "&page=" + page +
           "&per_page=" + per_page + "&sort=updated&order=desc";
  } else if (section.size() >= 4 && section.starts_with("org:")) {
    // Skips the four characters of "org:", so "org:acme" lists "/orgs/acme/repos".
    auto org = path_segment(std::string_view(section).substr(4));
    if (!org) return unexpected(std::move(org.error()));
    path = "/orgs/" + *org + "/repos?sort=pushed&direction=desc&page=" + page +
           "&per_page=" + per_page;
  } else if (section == "owner" || section == "collaborator") {
    // The section goes into the query unencoded because in this branch it can only be one of two
    // fixed words.
    path = "/user/repos?affiliation=" + section + "&sort=pushed&direction=desc&page=" + page +
           "&per_page=" + per_page;
  } else if (section == "starred") {
    path = "/user/starred?page=" + page + "&per_page=" + per_page + "&sort=updated&direction=desc";
  } else {
    return unexpected("Unknown section: " + section);
  }
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto url = url_for(path);
  if (!url) return unexpected(std::move(url).error().prefixed("REST request failed: "));
  const auto response = send_request(github_rest_request("GET", *url, *token));
  if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
  if (!is_success(response->status)) return unexpected(read_error(*response));
  auto parsed = parse_json_body(response->body);
  if (!parsed) return unexpected(std::move(parsed).error().prefixed("Failed to parse JSON: "));
  RepoListPage listed;
  // A listing answer is itself the array, while a search answer wraps it in an object under
  // "items". The pointer hides that difference from the loop below and refers into `parsed`, which
  // must stay alive until the loop ends.
  const Json* items = &*parsed;
  if (search) {
    listed.total_count = read::opt_u64(read::member(*parsed, "total_count")).value_or(0);
    listed.incomplete_results =
        opt_bool(read::member(*parsed, "incomplete_results")).value_or(false);
    items = read::member(*parsed, "items");
  }
  // A null pointer means the search answer had no "items"; the page then comes back empty, with
  // any total already read kept.
  if (items != nullptr && items->is_array()) {
    for (const Json& repo : *items) listed.items.push_back(parse_repo_summary(repo));
  }
  return listed;
}

// ---- Name availability ----

Expected<bool, ServiceError> check_github_repo_available(std::string_view repo_path,
                                                        std::string_view owner,
                                                        std::string_view name) {
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto path = repo_path_of(owner, name);
  if (!path) return unexpected(std::move(path.error()));
  auto url = url_for(*path);
  if (!url) return unexpected(std::move(url).error().prefixed("REST request failed: "));
  const auto response = send_request(github_rest_request("GET", *url, *token));
  if (!response) return unexpected(std::move(response).error().prefixed("REST request failed: "));
  // Only the two statuses that settle the question give an answer. Others, such as 403 or 500,
  // become errors, so a failed lookup is not mistaken for a free name.
  if (response->status == 200) return false;
  if (response->status == 404) return true;
  return unexpected(read_error(*response));
}

Expected<bool, ServiceError> check_repo_name_available(std::string_view repo_path,
                                                      std::string_view new_name) {
  auto details = github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details.error()));
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  // Pairs the current owner with the new name, since a rename keeps the repository under the same
  // owner.
  auto path = repo_path_of(details->owner, new_name);
  if (!path) return unexpected(std::move(path.error()));
  auto url = url_for(*path);
  if (!url) return unexpected(std::move(url).error().prefixed("Failed to check repo name: "));
  const auto response = send_request(github_rest_request("GET", *url, *token));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to check repo name: "));
  if (response->status == 200) {
    auto parsed = parse_json_body(response->body);
    // The name is in use, but by whom cannot be read, so it is reported as taken.
    if (!parsed) return false;
    // Renaming "acme/app" to "App" finds the repository itself, because GitHub ignores letter case
    // in names; its full_name matches the current one, so the change is allowed. A different
    // repository has another full_name and gives false.
    return equals_ignoring_ascii_case(full_name_of(*parsed), details->owner + "/" + details->repo);
  }
  return true;  // 404 is free; any other status leaves the rename to report its own failure
}

}  // namespace korvane::github
