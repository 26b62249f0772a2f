#include "core/ai/ai_client.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/ai/token_usage.hpp"
#include "core/base/debug.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/platform/http_client.hpp"
#include "core/platform/service_urls.hpp"

namespace korvane::operations {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The body with its keys in a fixed order; the system prompt is one text block marked for
// the service's prompt cache, so repeated calls with the same prompt read it from there.
std::string request_body(std::string_view model, std::string_view system_prompt,
                         std::string_view user_prompt, std::uint32_t max_tokens) {
  ordered_json message = ordered_json::object();
  message["content"] = std::string(user_prompt);
  message["role"] = "user";
  ordered_json system = ordered_json::object();
  system["cache_control"] = ordered_json{{"type", "ephemeral"}};
  system["text"] = std::string(system_prompt);
  system["type"] = "text";
  ordered_json body = ordered_json::object();
  body["max_tokens"] = max_tokens;
  body["messages"] = ordered_json::array({std::move(message)});
  body["model"] = std::string(model);
  body["system"] = ordered_json::array({std::move(system)});
  return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::uint64_t counter(const json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return 0;
}

AnthropicUsage read_usage(const json& answer) {
  const auto it = answer.find("usage");
  if (it == answer.end() || !it->is_object()) return {};
  return {counter(*it, "input_tokens"), counter(*it, "output_tokens"),
          counter(*it, "cache_creation_input_tokens"), counter(*it, "cache_read_input_tokens")};
}

ServiceError error_detail(long status, const std::string& body) {
  const json parsed = json_input::parse_or_discarded(body);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        return ServiceError::http(status, "Anthropic API error (" + std::to_string(status) +
                                                  "): " + message->get<std::string>());
      }
    }
  }
  return ServiceError::http(status, "Anthropic API error (" + std::to_string(status) + "): " +
                                        std::string(text::trim(body)));
}

bool digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}


// When the limit that refused a call with 429 lifts, in seconds since the epoch: the wait
// retry-after names counted from `now`, else the earliest time the service says one of its
// limits is replenished; 0 when the answer says neither.
std::int64_t limit_lifts(const http::Response& response, std::int64_t now) {
  if (auto after = response.header("retry-after")) {
    const std::string_view wait = text::trim(*after);
    if (digits_only(wait) && wait.size() <= 12) {
      return now + static_cast<std::int64_t>(*text::parse_u64(wait));
    }
  }
  std::int64_t earliest = 0;
  for (const char* name :
       {"anthropic-ratelimit-requests-reset", "anthropic-ratelimit-tokens-reset",
        "anthropic-ratelimit-input-tokens-reset", "anthropic-ratelimit-output-tokens-reset"}) {
    const auto value = response.header(name);
    const auto at = value ? text::rfc3339_seconds(text::trim(*value)) : std::nullopt;
    if (at && *at > 0 && (earliest == 0 || *at < earliest)) earliest = *at;
  }
  return earliest;
}

// The shared client reads the body before it answers, so a body cut short arrives as a
// transport failure; curl words that case (and only that case) this way.
bool is_cut_short(std::string_view transport_error) {
  return text::starts_with(transport_error, "transfer closed with");
}

// A request to {base}{path} carrying the key and the API version; a message when the base
// URL is refused.
Expected<http::Request, std::string> service_request(std::string method, std::string_view path,
                                                     std::string_view api_key) {
  auto base = service_urls::anthropic_base();
  if (!base) return unexpected(std::move(base).error().message);
  http::Request request;
  request.method = std::move(method);
  request.url = *base + std::string(path);
  request.headers = {{"x-api-key", std::string(api_key)}, {"anthropic-version", "2023-06-01"}};
  request.secret = true;
  return request;
}

// The service or a client library may quote what it was sent; the key is never shown.
std::string without_key(std::string message, std::string_view api_key) {
  if (api_key.empty()) return message;
  for (auto at = message.find(api_key); at != std::string::npos;
       at = message.find(api_key, at)) {
    message.replace(at, api_key.size(), "[redacted]");
    at += 10;
  }
  return message;
}

Expected<AnthropicText, ServiceError> call(std::string_view model, std::string_view system_prompt,
                                          std::string_view user_prompt,
                                          std::uint32_t max_tokens, std::string_view api_key) {
  auto built = service_request("POST", "/v1/messages", api_key);
  if (!built) return unexpected(ServiceError("Failed to create HTTP client: " + built.error()));
  http::Request request = std::move(*built);
  request.headers.emplace_back("content-type", "application/json");
  request.body = request_body(model, system_prompt, user_prompt, max_tokens);
  request.total_timeout = kAnthropicTimeout;

  auto response = http::send(request);
  if (!response) {
    const bool cut_short = is_cut_short(response.error().message);
    return unexpected(std::move(response).error().prefixed(
        cut_short ? "Failed to read Anthropic response: " : "Failed to call Anthropic API: "));
  }
  if (response->status < 200 || response->status > 299) {
    ServiceError error = error_detail(response->status, response->body);
    // 429 is the account's rate limit, which lifts at a time the answer names; 529 (the
    // service overloaded) is no limit of the user's and names none.
    if (response->status == 429) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      error.rate_limit_reset = limit_lifts(*response, now);
    }
    return unexpected(std::move(error));
  }

  auto parsed = json_input::parse(response->body);
  if (!parsed) {
    // The parser's position and byte say nothing to the user and everything to whoever reads
    // the log.
    debug::debug_log("ai", "AI service answer is not JSON",
                     {{"status", std::to_string(response->status)},
                      {"bytes", std::to_string(response->body.size())},
                      {"parser", without_key(parsed.error(), api_key)}});
    return unexpected(ServiceError::parse(std::string(kUnreadableAnswer)));
  }
  json answer = std::move(*parsed);
  AnthropicText result;
  if (answer.is_object()) result.usage = read_usage(answer);
  const json* first = nullptr;
  if (answer.is_object()) {
    const auto content = answer.find("content");
    if (content != answer.end() && content->is_array() && !content->empty()) {
      first = &content->front();
    }
  }
  if (first == nullptr || !first->is_object() || !first->contains("text") ||
      !(*first)["text"].is_string()) {
    return unexpected(ServiceError::parse("Unexpected response format from Anthropic API."));
  }
  result.text = (*first)["text"].get<std::string>();
  return result;
}

}  // namespace

Expected<AnthropicText, ServiceError> call_anthropic_text_with_usage(
    std::string_view api_key, std::string_view model, std::string_view system_prompt,
    std::string_view user_prompt, std::uint32_t max_tokens) {
  auto result = call(model, system_prompt, user_prompt, max_tokens, api_key);
  if (!result) {
    result.error().message = without_key(std::move(result.error().message), api_key);
    return unexpected(std::move(result).error());
  }
  return result;
}

Expected<http::Response, ServiceError> probe_api_key(std::string_view api_key) {
  auto request = service_request("GET", "/v1/models", api_key);
  if (!request) return unexpected(ServiceError(std::move(request).error()));
  request->connect_timeout = std::chrono::seconds(10);
  request->total_timeout = std::chrono::seconds(20);
  auto response = http::send(*request);
  if (!response) return unexpected(std::move(response).error());
  return std::move(*response);
}

Expected<std::string, ServiceError> call_anthropic_text_cached(
    std::string_view api_key, std::string_view model, std::string_view system_prompt,
    std::string_view user_prompt, std::uint32_t max_tokens, std::string_view feature) {
  auto result = call_anthropic_text_with_usage(api_key, model, system_prompt, user_prompt,
                                               max_tokens);
  if (!result) return unexpected(std::move(result.error()));
  const AnthropicUsage& u = result->usage;
  if (u.input_tokens != 0 || u.output_tokens != 0) {
    record_token_usage(model, feature, u.input_tokens, u.output_tokens,
                       u.cache_creation_input_tokens, u.cache_read_input_tokens);
  }
  return std::move(result->text);
}

}  // namespace korvane::operations
