#pragma once
// The one client of the AI service's Messages API. Every AI text of the program comes from
// `call_anthropic_text_cached`: one blocking request (no retry, at most 90 seconds), the
// first text block of the answer, and the answer's token counts added to the usage file.
//
// Call from blocking-pool threads only. The API key goes out in one header and nowhere
// else: it never appears in an error text or a log line.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/platform/http_client.hpp"

namespace korvane::operations {

inline constexpr std::chrono::seconds kAnthropicTimeout{90};

inline constexpr std::string_view kUnreadableAnswer =
    "Invalid Anthropic response: the service's answer could not be read.";

struct AnthropicUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;
  bool operator==(const AnthropicUsage&) const = default;
};

struct AnthropicText {
  std::string text;  // exactly as received, not trimmed
  AnthropicUsage usage;
};

// One POST to {base}/v1/messages with the system prompt as a single cached text block.
// Errors, exactly one of (kind, text):
//   Other    "Failed to create HTTP client: {}"       (the service's base URL is refused)
//   Network  "Failed to call Anthropic API: {}"       (no answer: connection, TLS, time-out, a
//                                                      header value the client refuses)
//   Network  "Failed to read Anthropic response: {}"  (the answer's body was cut short)
//   Http     "Anthropic API error ({}): {}"           (status outside 2xx, kept in the error;
//                                                      Auth for 401: error.message, else the
//                                                      trimmed body; for 429, when the limit
//                                                      lifts as `rate_limit_reset`: now plus
//                                                      retry-after's seconds, else the earliest
//                                                      anthropic-ratelimit-*-reset time)
//   Parse    kUnreadableAnswer                        (a 2xx body that is not JSON; the
//                                                      parser's text goes to the debug log)
//   Parse    "Unexpected response format from Anthropic API."
Expected<AnthropicText, ServiceError> call_anthropic_text_with_usage(
    std::string_view api_key, std::string_view model, std::string_view system_prompt,
    std::string_view user_prompt, std::uint32_t max_tokens);

// How the service answers `api_key`: one GET {base}/v1/models with the headers every call
// carries, within 20 seconds. Network when no answer arrived, Other when the base URL is
// refused.
Expected<http::Response, ServiceError> probe_api_key(std::string_view api_key);

// The call above; a successful answer with a non-zero input or output count is recorded
// under the model and `feature` (recording never fails the call). Answers the text, or the
// call's error unchanged.
Expected<std::string, ServiceError> call_anthropic_text_cached(
    std::string_view api_key, std::string_view model, std::string_view system_prompt,
    std::string_view user_prompt, std::uint32_t max_tokens, std::string_view feature);

}  // namespace korvane::operations
