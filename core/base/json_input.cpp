/*
 * Scans a text's nesting depth first and hands it to nlohmann's parser only if it passes. The
 * three entry points share that scan and differ in how they report a failure: as a message, as a
 * discarded value or as plain false.
 */
#include "core/base/json_input.hpp"

#include <nlohmann/json.hpp>

namespace korvane::json_input {

using nlohmann::json;

std::string too_deep_message() {
  return "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
}

bool nested_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // The limit itself is still allowed: with max_depth 2, "[[1]]" passes and "[[[" stops the
        // scan at its third bracket.
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth round to a huge value.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

Expected<json, std::string> parse(std::string_view text) {
  if (nested_deeper_than(text)) return unexpected(too_deep_message());
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return unexpected(untagged(e.what()));
  }
}

std::string untagged(std::string what) {
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
  }
  return what;
}

json parse_or_discarded(std::string_view text) {
  if (nested_deeper_than(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

bool accept(std::string_view text) { return !nested_deeper_than(text) && json::accept(text); }

}  // namespace korvane::json_input
