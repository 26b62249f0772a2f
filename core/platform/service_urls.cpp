/*
 * Decides which URLs may be sent a credential and supplies the base addresses of the GitHub and
 * Anthropic services. A base comes from its environment variable, through checked_base(), or else
 * from a fixed public address. checked_base() relies on may_carry_credentials(), which has
 * host_of() take the authority apart. A variable with an unacceptable value gives an error, not
 * the public address, and the environment is read anew at each call.
 */
#include "core/platform/service_urls.hpp"

#include <cstdlib>


namespace korvane::service_urls {

namespace {

constexpr std::string_view kGithubEnv = "KORVANE_GITHUB_API_URL";
constexpr std::string_view kAnthropicEnv = "KORVANE_ANTHROPIC_BASE_URL";

// Changes A to Z only, whatever the locale; other bytes pass through.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool all_digits(std::string_view s) {
  // So a colon with no port behind it, as in "localhost:", is refused.
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The lower-cased host of an authority "host[:port]" or "[v6][:port]"; empty when the
// authority holds anything else (user information, blanks, a backslash, an empty host…).
std::string host_of(std::string_view authority) {
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    for (const char c : ascii_lower(host)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return {};
    }
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    for (const char c : ascii_lower(host)) {
      if (!is_host_char(c)) return {};
    }
  }
  if (host.empty()) return {};
  // Only a port may follow the host: "localhost:80@example" leaves ":80@example", which is not all
  // digits and is refused.
  if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) return {};
  return ascii_lower(host);
}

Expected<std::string, ServiceError> base_from_env(std::string_view name,
                                                  std::string_view fallback) {
  const char* value = std::getenv(std::string(name).c_str());
  // The fallback is returned unchecked, so it must already be a valid base without a trailing "/".
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return checked_base(value, name);
}

}  // namespace

bool may_carry_credentials(std::string_view url) {
  for (const char c : url) {
    // URL readers may drop such characters or take a backslash for "/", and would then see another
    // host than the one checked here.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, sep));
  const std::string_view after = url.substr(sep + 3);
  const std::string host = host_of(after.substr(0, after.find_first_of("/?#")));
  if (host.empty()) return false;
  if (scheme == "https") return true;
  // host_of() has removed the brackets, so "[::1]" arrives as "::1".
  return scheme == "http" && (host == "127.0.0.1" || host == "::1" || host == "localhost");
}

Expected<std::string, ServiceError> checked_base(std::string_view url, std::string_view source) {
  // A query or fragment in a base would swallow every path appended to it.
  if (!may_carry_credentials(url) || url.find_first_of("?#") != std::string_view::npos) {
    return unexpected(ServiceError(std::string("Refused the service address from ") +
                                   std::string(source) +
                                   ": only https, or http to a loopback address, may carry "
                                   "credentials"));
  }
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

Expected<std::string, ServiceError> github_api_base() {
  return base_from_env(kGithubEnv, "https://api.github.com");
}

Expected<std::string, ServiceError> anthropic_base() {
  return base_from_env(kAnthropicEnv, "https://api.anthropic.com");
}

}  // namespace korvane::service_urls
