#pragma once
// A GitHub stand-in for tests, on top of HttpStub: while it lives, the product's GitHub API
// base (KORVANE_GITHUB_API_URL) points at it. It answers with GitHub's own published shapes:
// the examples of the REST description and recorded exchanges of real requests (the
// @octokit packages under KORVANE_OCTOKIT_DIR), with conditional reads (etag, 304), Link
// pages, and GraphQL answers chosen by the query. Like GitHub, it refuses a GraphQL request
// its published schema rejects and a REST path its description does not have, whatever a
// test scripted, and fails the test (tests/support/github_schema.hpp).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"

namespace korvane::testing {

// The value of a named example of GitHub's REST description ("simple-user",
// "organization-simple-items"); a test failure and null when there is none.
const nlohmann::json& github_example(std::string_view name);

// The recorded exchanges of a scenario ("paginate-issues", "errors"), as the package keeps
// them: objects with method, path (with query), status, response, headers.
const nlohmann::json& github_scenario(std::string_view name);

// A JSON answer: `body` written out, with `status` and any further headers.
Response json_response(const nlohmann::json& body, int status = 200, HeaderList headers = {});

// Which REST paths the stand-in takes: those GitHub's description lists (and those of the
// recorded exchanges it serves), or, for a test of the request frame itself on made-up
// paths, any.
enum class RestPaths { Github, Any };

class GithubStandin {
 public:
  explicit GithubStandin(RestPaths paths = RestPaths::Github);
  ~GithubStandin();
  GithubStandin(const GithubStandin&) = delete;
  GithubStandin& operator=(const GithubStandin&) = delete;

  HttpStub& stub() { return *stub_; }
  // "http://127.0.0.1:PORT": also the API base while the stand-in lives.
  const std::string& base_url() const { return stub_->base_url(); }
  std::vector<RecordedRequest> requests() const { return stub_->requests(); }

  // GET `path` answers `body` with this `etag`; 304 without a body when the request's
  // If-None-Match equals it.
  void on_conditional_get(std::string path, nlohmann::json body, std::string etag);

  // Serves every recorded exchange of a scenario at its method, path and query; the
  // recorded API host in headers (Link) and bodies is replaced by this stand-in's base.
  // A request for a recorded path with another query gets 404. GitHub answered those paths,
  // so they are taken even where its description does not list them.
  void serve_scenario(std::string_view name);

  // POST /graphql: the answer of the first rule (in the order added) whose text occurs in
  // the request's `query`; 400 with GitHub's "Problems parsing JSON" when none does.
  void on_graphql(std::string query_contains, Response response);
  // The parsed bodies of the GraphQL requests received so far.
  std::vector<nlohmann::json> graphql_bodies() const;

 private:
  struct GraphqlRule {
    std::string contains;
    Response response;
  };
  struct Accepted;
  std::unique_ptr<HttpStub> stub_;
  std::shared_ptr<Accepted> accepted_;
  std::unique_ptr<ScopedEnv> api_url_;
  std::shared_ptr<std::vector<GraphqlRule>> graphql_;
  std::shared_ptr<std::mutex> graphql_mutex_;
};

}  // namespace korvane::testing
