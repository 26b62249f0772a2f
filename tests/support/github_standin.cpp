/*
 * Runs a local HTTP server that plays GitHub and points the API address variable at it for the
 * object's lifetime. Each request first passes a gate, which refuses what GitHub's descriptions do
 * not allow, and only then reaches a scripted route. Recorded scenarios add both routes and
 * exemptions from the REST check, while GraphQL has one fixed route that searches a growing list
 * of rules. The rules and exemptions are shared with closures running on server threads, so each
 * has its own mutex and is held by shared pointer.
 */
#include "tests/support/github_standin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tests/support/github_schema.hpp"
#include "tests/support/published_examples.hpp"

#ifndef KORVANE_OCTOKIT_DIR
#error "KORVANE_OCTOKIT_DIR must name ui/node_modules/@octokit"
#endif

namespace korvane::testing {

namespace {

using nlohmann::json;

// A named null with static lifetime lets serve_scenario bind a reference to either a recorded
// response or this value without a copy.
const json kNull = nullptr;
constexpr std::string_view kRecordedApi = "https://api.github.com";

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Headers the stub writes itself, or that describe the recorded connection, not the answer.
bool transport_header(const std::string& name) {
  const std::string n = lower(name);
  return n == "content-length" || n == "transfer-encoding" || n == "connection" ||
         n == "content-encoding" || n == "keep-alive";
}

}  // namespace

const json& github_example(std::string_view name) { return openapi_example(std::string(name)); }

const json& github_scenario(std::string_view name) {
  const json& doc = recorded_scenario(std::string(name));
  if (!doc.is_array()) ADD_FAILURE() << "no recorded scenario " << name;
  return doc;
}

// State the gate consults on server threads. The mutex guards the recorded set; the path mode is
// set once, before the gate is installed.
struct GithubStandin::Accepted {
  RestPaths paths = RestPaths::Github;
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> recorded;  // method, path
};

GithubStandin::GithubStandin(RestPaths paths)
    : stub_(std::make_unique<HttpStub>()),
      accepted_(std::make_shared<Accepted>()),
      graphql_(std::make_shared<std::vector<GraphqlRule>>()),
      graphql_mutex_(std::make_shared<std::mutex>()) {
  // The stub is already listening at this point, so its port is known and the address can be
  // published.
  api_url_ = std::make_unique<ScopedEnv>("KORVANE_GITHUB_API_URL", stub_->base_url().c_str());
  accepted_->paths = paths;
  stub_->set_gate([accepted = accepted_](const RecordedRequest& r) -> std::optional<Response> {
    // GraphQL requests go to the schema check even when any REST path is taken.
    if (r.path != "/graphql") {
      if (accepted->paths == RestPaths::Any) return std::nullopt;
      std::lock_guard lock(accepted->mutex);
      // Only method and path are compared, so a recorded path with an unrecorded query passes the
      // gate and gets its 404 from the route.
      if (accepted->recorded.contains({r.method, r.path})) return std::nullopt;
    }
    return github_refusal(r);
  });
  stub_->on("POST", "/graphql", [rules = graphql_, m = graphql_mutex_](const RecordedRequest& r) {
    const json body = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
    const std::string query =
        body.is_object() && body.contains("query") && body["query"].is_string()
            ? body["query"].get<std::string>()
            : std::string();
    std::lock_guard lock(*m);
    // Rules are tried in insertion order, so a specific text must be added before a more general
    // one that also occurs in the same query.
    for (const auto& rule : *rules) {
      if (query.find(rule.contains) != std::string::npos) return rule.response;
    }
    return Response{400,
                    {},
                    R"({"message":"Problems parsing JSON","documentation_url":"https://docs.github.com/graphql"})"};
  });
}

GithubStandin::~GithubStandin() {
  // The server stops first: no request may see the variable change under it.
  stub_.reset();
  api_url_.reset();
}

void GithubStandin::on_conditional_get(std::string path, json body, std::string etag) {
  stub_->on("GET", std::move(path),
            [body = body.dump(), etag = std::move(etag)](const RecordedRequest& r) {
              // A request without the header yields an empty optional, which never equals the
              // etag, so it gets the full body. The comparison is exact: a list of etags or a weak
              // form of the same one does not match.
              if (r.header("If-None-Match") == etag) return Response{304, {{"ETag", etag}}, ""};
              return Response{200, {{"ETag", etag}}, body};
            });
}

void GithubStandin::serve_scenario(std::string_view name) {
  const json& exchanges = github_scenario(name);
  if (!exchanges.is_array()) return;
  // method + path → query → answer
  std::map<std::pair<std::string, std::string>, std::map<std::string, Response>> routes;
  // Exchanges are grouped before registration because the stub keeps one handler per method and
  // path. With "/issues?page=1" and "/issues?page=2" registered separately, the second would
  // replace the first.
  for (const auto& exchange : exchanges) {
    const std::string target = exchange.value("path", "");
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    Response answer;
    answer.status = exchange.value("status", 200);
    if (const auto it = exchange.find("headers"); it != exchange.end() && it->is_object()) {
      for (const auto& [header, value] : it->items()) {
        if (transport_header(header) || !value.is_string()) continue;
        answer.headers.emplace_back(header,
                                    replace_all(value.get<std::string>(), kRecordedApi, base_url()));
      }
    }
    const json& response = exchange.contains("response") ? exchange["response"] : kNull;
    // A recorded string is sent as it stands, since dumping it would add JSON quotes. Null or a
    // missing response becomes an empty body.
    const std::string body = response.is_string() ? response.get<std::string>()
                             : response.is_null() ? std::string()
                                                  : response.dump();
    answer.body = replace_all(body, kRecordedApi, base_url());
    // The method is upper-cased to match what arrives on the wire. If a scenario repeats the same
    // method, path and query, the last exchange wins.
    routes[{upper(exchange.value("method", "get")), path}][query] = std::move(answer);
  }
  for (auto& [key, by_query] : routes) {
    {
      // The exemption is recorded before the route exists, because the gate runs first and might
      // refuse the path otherwise.
      std::lock_guard lock(accepted_->mutex);
      accepted_->recorded.insert(key);
    }
    stub_->on(key.first, key.second, [by_query = std::move(by_query)](const RecordedRequest& r) {
      // The query must match character for character, including parameter order.
      if (const auto it = by_query.find(r.query); it != by_query.end()) return it->second;
      return Response{404, {}, R"({"message":"Not Found"})"};
    });
  }
}

void GithubStandin::on_graphql(std::string query_contains, Response response) {
  // The server may be walking the rules on another thread, so rules can be added while requests
  // arrive.
  std::lock_guard lock(*graphql_mutex_);
  graphql_->push_back(GraphqlRule{std::move(query_contains), std::move(response)});
}

std::vector<json> GithubStandin::graphql_bodies() const {
  std::vector<json> out;
  for (const auto& r : stub_->requests()) {
    if (r.method == "POST" && r.path == "/graphql") {
      // A body that is not JSON stays in the list as a discarded value, so positions still follow
      // the order of the requests.
      out.push_back(json::parse(r.body, nullptr, /*allow_exceptions=*/false));
    }
  }
  return out;
}

Response json_response(const nlohmann::json& body, int status, HeaderList headers) {
  return Response{status, std::move(headers), body.dump()};
}

}  // namespace korvane::testing
