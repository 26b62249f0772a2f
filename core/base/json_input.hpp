#pragma once
// Parsing JSON that comes from outside the process: IPC arguments, state files, a
// repository's settings, answers of remote services. The document model's copy, compare
// and write are recursive, so a value nested tens of thousands of levels deep would
// exhaust the stack long after it parsed. Every such text goes through here and is
// refused past kMaxDepth levels before a document is built.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"

namespace korvane::json_input {

// Far beyond any document this program reads or stores.
inline constexpr std::size_t kMaxDepth = 512;

// The refusal text for a text nested too deeply.
std::string too_deep_message();

// Whether arrays and objects in `text` nest deeper than `max_depth`. A scan of the bytes
// (strings skipped), no document built; text that is not JSON at all may answer either.
bool nested_deeper_than(std::string_view text, std::size_t max_depth = kMaxDepth);

// The parser's explanation of a failure (an exception's what()) without the library's
// "[json.exception.parse_error.101] " tag, which says nothing to a user.
std::string untagged(std::string what);

// The value, or why not: the parser's own explanation, untagged(), or too_deep_message().
Expected<nlohmann::json, std::string> parse(std::string_view text);

// The value, or a discarded value (is_discarded()) for any failure, depth included.
nlohmann::json parse_or_discarded(std::string_view text);

// Valid JSON within the depth limit; builds no document.
bool accept(std::string_view text);

}  // namespace korvane::json_input
