#pragma once
// Where the two remote services live. Tests point them at a loopback stand-in through the
// environment; everything else uses the public hosts.
//
// A base URL is refused unless it is https, or plain http to a loopback address
// (127.0.0.1, ::1, localhost): requests to these bases carry a token or an API key, which
// must never cross a network in clear text.

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::service_urls {

// The origin of the maker's usage-ping service (the page's policy admits it too).
inline constexpr std::string_view kUsagePingOrigin = "https://ping.orvell-guild.com";

// KORVANE_GITHUB_API_URL, else "https://api.github.com"; never ends with "/".
Expected<std::string, ServiceError> github_api_base();
// KORVANE_ANTHROPIC_BASE_URL, else "https://api.anthropic.com"; never ends with "/".
Expected<std::string, ServiceError> anthropic_base();

// Whether `url` may receive a credential: https with a host, or http with a loopback host.
// An authority with user information or unexpected characters is refused too, so the host
// checked here is the host the request goes to.
bool may_carry_credentials(std::string_view url);

// `url` without trailing "/" when it may carry credentials; else an error (Other) naming
// `source` (never the URL itself, which could hold anything).
Expected<std::string, ServiceError> checked_base(std::string_view url, std::string_view source);

}  // namespace korvane::service_urls
