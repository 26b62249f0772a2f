#pragma once
// Whether a service accepts a credential the user typed into the settings, asked of the
// service through its one client.

#include <string>
#include <string_view>

namespace korvane::config {

enum class CredentialStatus { Valid, Invalid, Unknown };
// "valid", "invalid", "unknown".
const char* to_string(CredentialStatus status);

// Asks the service whether it accepts the credential: `githubAccessToken` (GitHub's
// /user) or `anthropicApiKey` (the AI service's /v1/models); any other key is Unknown
// without a request. Valid on 2xx; Invalid on 401, or 403 that is not a rate limit;
// Unknown on everything else (rate limits, server errors, redirects, no answer, a refused
// base URL), since none of those says anything about the credential. Blocks.
CredentialStatus validate_credential(std::string_view key, const std::string& value);

}  // namespace korvane::config
