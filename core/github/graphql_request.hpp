#pragma once
// One GraphQL request as the core sends it: the document, and the values it reads as
// variables ($owner, $name, $number…), so no outside text is ever spliced into a document.
// Every document the core sends is built by a function declared beside its operation, so a
// test can hold each of them against GitHub's published schema.

#include <string>

#include <nlohmann/json.hpp>

namespace korvane::github {

struct GraphqlRequest {
  std::string query;
  nlohmann::json variables;
};

}  // namespace korvane::github
