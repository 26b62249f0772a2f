/*
 * Sends a typed credential to the probe its key name selects and reduces the HTTP answer, or the
 * lack of one, to one of three statuses, each with a text form.
 */
#include "core/settings/credential_check.hpp"

#include "core/ai/ai_client.hpp"
#include "core/github/github_client.hpp"
#include "core/platform/http_client.hpp"

namespace korvane::config {

namespace {

// A 403 that only says "slow down" tells nothing about the credential.
bool is_rate_limited(const http::Response& response) {
  return response.header("retry-after").has_value() ||
         response.header("x-ratelimit-remaining") == "0";
}

CredentialStatus classify(const http::Response& response) {
  if (response.status >= 200 && response.status <= 299) return CredentialStatus::Valid;
  if (response.status == 401) return CredentialStatus::Invalid;
  // With x-ratelimit-remaining at "0" a 403 falls through to Unknown; with "12" there and no
  // retry-after header it is Invalid.
  if (response.status == 403 && !is_rate_limited(response)) return CredentialStatus::Invalid;
  return CredentialStatus::Unknown;
}

}  // namespace

const char* to_string(CredentialStatus status) {
  switch (status) {
    case CredentialStatus::Valid:
      return "valid";
    case CredentialStatus::Invalid:
      return "invalid";
    case CredentialStatus::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

CredentialStatus validate_credential(std::string_view key, const std::string& value) {
  // No answer says nothing about the credential, whatever the failure was.
  const auto status = [](const auto& response) {
    // The generic parameter lets one lambda take either probe's result; the response is
    // dereferenced only once there is one.
    return response ? classify(*response) : CredentialStatus::Unknown;
  };
  if (key == "githubAccessToken") return status(github::probe_token(value));
  if (key == "anthropicApiKey") return status(operations::probe_api_key(value));
  return CredentialStatus::Unknown;
}

}  // namespace korvane::config
