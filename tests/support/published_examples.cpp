/*
 * Looks up GitHub sample answers in JSON files and hands out references into parsed documents that
 * stay in memory until the process ends. The description becomes one static document on first use,
 * while scenarios join a static map one by one, guarded by a mutex. openapi_example and
 * recorded_response report a test failure when they find nothing and answer a shared null, so the
 * caller still holds a valid reference.
 */
#include "tests/support/published_examples.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#if !defined(KORVANE_OCTOKIT_DIR) || !defined(KORVANE_GITHUB_EXAMPLES)
#error "the build names the @octokit folder and the extracted GitHub examples"
#endif

namespace korvane::testing {

namespace {

using nlohmann::json;

const json kNull = nullptr;

// Read whole first: the parser reads a string far faster than a stream.
json read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << " (run npm install in ui/, then build)";
    return nullptr;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Malformed text gives a discarded value instead of an exception. That value is no object, so
  // openapi_example then reports the example as not found.
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Only /components/examples of the description, taken out by the build.
const json& description() {
  static const json doc = read_json(KORVANE_GITHUB_EXAMPLES);
  return doc;
}

}  // namespace

const json& openapi_example(const std::string& name) {
  const json& doc = description();
  const json::json_pointer where("/components/examples/" + name + "/value");
  if (!doc.is_object() || !doc.contains(where)) {
    ADD_FAILURE() << "no example " << name << " in the REST description";
    return kNull;
  }
  return doc.at(where);
}

const json& recorded_scenario(const std::string& name) {
  static std::mutex m;
  static std::map<std::string, json> scenarios;
  std::lock_guard lock(m);
  auto it = scenarios.find(name);
  if (it == scenarios.end()) {
    // A map never moves its elements, so references handed out earlier survive later insertions.
    // The null of an unreadable file is kept as well, and the file is not tried again.
    it = scenarios
             .emplace(name, read_json(std::string(KORVANE_OCTOKIT_DIR) +
                                      "/fixtures/scenarios/api.github.com/" + name +
                                      "/normalized-fixture.json"))
             .first;
  }
  return it->second;
}

const json& recorded_response(const std::string& scenario, const std::string& method,
                              const std::string& path) {
  for (const json& exchange : recorded_scenario(scenario)) {
    // The path must equal the recorded string exactly, and the first match wins when an exchange
    // occurs twice.
    if (exchange.value("method", "") == method && exchange.value("path", "") == path) {
      return exchange.at("response");
    }
  }
  ADD_FAILURE() << "no recorded " << method << " " << path << " in " << scenario;
  return kNull;
}

}  // namespace korvane::testing
