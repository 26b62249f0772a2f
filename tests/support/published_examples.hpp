#pragma once
// GitHub's own answers for tests: the examples of its published REST description and the
// recorded exchanges of real requests, both installed as test dependencies under
// KORVANE_OCTOKIT_DIR. Each file is read once per test process.

#include <string>

#include <nlohmann/json.hpp>

namespace korvane::testing {

// The value of a named example of the REST description ("pull-request", "check-run-paginated").
// Fails the calling test (and answers null) when there is no such example.
const nlohmann::json& openapi_example(const std::string& name);

// The recorded exchanges of one scenario ("paginate-issues"): an array of objects with
// method, path, status, response, responseHeaders.
const nlohmann::json& recorded_scenario(const std::string& name);

// The response of the recorded exchange of `scenario` whose method and path are given.
const nlohmann::json& recorded_response(const std::string& scenario, const std::string& method,
                                        const std::string& path);

}  // namespace korvane::testing
