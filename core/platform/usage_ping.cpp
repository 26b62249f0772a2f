/*
 * Builds the form-encoded query and sends it as a single GET. The caller takes the origin from
 * service_base and passes it to send, which appends the path and the encoded fields. Only a failed
 * exchange is reported as an error; the response itself is dropped without a look at its status.
 */
#include "core/platform/usage_ping.hpp"

#include <cstdlib>
#include <utility>

#include "core/platform/http_client.hpp"
#include "core/platform/service_urls.hpp"

namespace korvane::usage_ping {

namespace {

constexpr std::string_view kEnv = "KORVANE_USAGE_PING_URL";
constexpr std::chrono::milliseconds kTimeout{10'000};

// application/x-www-form-urlencoded, as a browser's URLSearchParams writes it.
void append_encoded(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : s) {
    // char may be signed, and a negative value would index outside kHex after the shift. Byte 0xC3
    // gives 12 and 3, written "%C3".
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
}

}  // namespace

std::string query(const Ping& ping) {
  // The pointers refer into `ping` and are used only during this call. An empty value still sends
  // its name, as in "lang=".
  const std::pair<const char*, const std::string*> fields[] = {
      {"v", &ping.v},           {"os", &ping.os},         {"osv", &ping.osv},
      {"arch", &ping.arch},     {"lang", &ping.lang},     {"features", &ping.features},
      {"client", &ping.client}, {"env", &ping.env},       {"id", &ping.id},
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += name;
    out.push_back('=');
    append_encoded(out, *value);
  }
  return out;
}

Expected<std::string, ServiceError> service_base() {
  const char* value = std::getenv(std::string(kEnv).c_str());
  // A variable that is set but empty counts as unset.
  if (value == nullptr || *value == '\0') return std::string(service_urls::kUsagePingOrigin);
  auto base = service_urls::checked_base(value, kEnv);
  if (!base) return unexpected(ServiceError(std::move(base).error()));
  return std::move(*base);
}

Expected<void, ServiceError> send(std::string_view base, const Ping& ping) {
  http::Request req;
  req.url = std::string(base) + "/ping?" + query(ping);
  // Nobody uses the body, so a small limit is enough.
  req.max_body = 64 * 1024;
  req.connect_timeout = kTimeout;
  req.total_timeout = kTimeout;
  auto res = http::send(req);
  if (!res) return unexpected(std::move(res).error());
  return {};
}

}  // namespace korvane::usage_ping
