#pragma once
// GitHub's published descriptions as the judge of what the product sends to GitHub: its
// GraphQL schema (npm @octokit/graphql-schema) and its REST description (npm
// @octokit/openapi). The GitHub stand-ins answer a request GitHub would refuse as GitHub
// does and fail the running test, so a document or path only a stand-in accepts cannot pass.
//
// GraphQL is judged by graphql-js in one node child per test process (tests/support/
// validate_graphql.mjs), started at the first GraphQL request; REST by the paths the build
// takes out of the description.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tests/support/http_stub.hpp"

namespace korvane::testing {

// The errors GitHub would answer this GraphQL request body with ({"query", "variables"}), in
// GitHub's shape: the document against the schema (fields, arguments, fragments, types), each
// required variable given and of its type, no variable the operation does not declare. An
// empty array when GitHub would run it. A judge that cannot run fails the calling test.
nlohmann::json graphql_errors(const nlohmann::json& body);

// The errors one per line with their locations, for a test's failure message.
std::string describe_graphql_errors(const nlohmann::json& errors);

// Whether GitHub's REST description lists `method` on `path` (the request target without its
// query); a parameter is one path segment, except a file path or a ref at a path's end. A
// repository named by its id (/repositories/{id}/…, as GitHub's Link headers name it) is taken
// as /repos/{owner}/{repo}/…; two organisation billing reads GitHub no longer describes but
// still answers are listed too.
bool rest_listed(std::string_view method, std::string_view path);

// The answer GitHub would give instead of the scripted one, when it would refuse the request:
// a GraphQL document it rejects (200 with its `errors`) or a REST method and path it does not
// have (404). The refusal also fails the running test unless `expected` is set.
std::optional<Response> github_refusal(const RecordedRequest& request, bool expected = false);

// Makes a bare stub a GitHub stand-in for this judgement (GithubStandin does it itself).
void judge_as_github(HttpStub& stub);

}  // namespace korvane::testing
