#pragma once
// A small blocking HTTPS client for the remote services (GitHub, the AI service). Call it
// from blocking-pool threads only: a request waits for its answer.
//
// Every request has a connect and a total time-out. A request marked `secret` (it carries a
// token or an API key in a header) never follows a redirect and is refused before anything
// is sent unless its URL is https or http to a loopback address. Header values are never
// logged nor put in an error text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::http {

// Name/value pairs, sent and received in order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The default bound of an answer's body.
inline constexpr std::uint64_t kMaxBody = 64ULL << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent exactly as given, in this order and nothing else (the client adds only Host, and
  // Content-Length/Content-Type for a body); an empty value is sent as an empty header.
  Headers headers;
  std::string body;  // sent when non-empty, or always for POST, PUT and PATCH
  // Instead of `body`: the first `size` bytes of an open file, read in chunks while the
  // connection takes them, so a large upload never sits in memory. Read from offset 0 on
  // every send (the descriptor's own position is left alone); the descriptor stays the
  // caller's. A file that turns out shorter than `size` ends the request with a message.
  struct FileBody {
    int fd = -1;
    std::uint64_t size = 0;
  };
  std::optional<FileBody> body_file;
  // Instead of keeping the answer's body: each piece as it arrives, with the final
  // response's status and headers (its body stays empty). Returning false ends the transfer,
  // and send() answers a message. `max_body` still bounds the whole.
  std::function<bool(long status, const Headers& headers, std::string_view piece)> body_sink;
  bool secret = false;
  bool follow_redirects = false;  // ignored for a secret request
  // The largest body the answer may have; a longer one ends the request with a message.
  // No answer of either service comes near it; a larger download goes to a file instead.
  std::uint64_t max_body = kMaxBody;
  // A zero or negative value means the default; there is no way to wait forever.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
};

struct Response {
  long status = 0;
  // The headers of the final response, names as the server wrote them.
  Headers headers;
  std::string body;

  // The first header of that name, ignoring case.
  std::optional<std::string> header(std::string_view name) const;
};

// The response, whatever its status. No response (name resolution, connection, TLS, a
// time-out, an answer cut short) is a Network failure; a request refused before sending (bad
// URL, method or header, a secret for a clear-text host), an answer over `max_body` or one
// its receiver ended is Other; a file body that cannot be read is a file failure.
Expected<Response, ServiceError> send(const Request& request);

}  // namespace korvane::http
