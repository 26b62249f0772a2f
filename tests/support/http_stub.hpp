#pragma once
// A loopback HTTP server for tests: it stands in for the remote services the product talks
// to (GitHub, the AI service), answers with scripted responses and records every request.
//
// It listens on 127.0.0.1 only, on a free port the system picks, and serves from background
// threads from construction until destruction. Point the product at `base_url()`.
//
// Headers are recorded exactly as they arrived: in arrival order, names with the client's
// capitalisation, repeated headers kept apart. The HTTP library files parsed headers into a
// sorted map, so the stub reads them from the raw bytes of the request instead; a test can
// therefore check the order in which a client sends its headers.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::testing {

// Name/value pairs in order; names compare case-insensitively in `header()`.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;  // "GET", "POST"…
  std::string path;    // the request target up to "?", exactly as sent (not percent-decoded)
  std::string query;   // after "?", exactly as sent; empty when there is none
  std::string target;  // the whole request target: path, and "?" and query when present
  HeaderList headers;  // in arrival order, values without surrounding blanks
  std::string body;    // the payload, de-chunked when it was sent chunked

  // The first header of that name, ignoring case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  int status = 200;
  // Sent as given. Without a Content-Type, a non-empty body goes out as application/json,
  // the type of every service the stub stands in for.
  HeaderList headers;
  std::string body;
};

using Handler = std::function<Response(const RecordedRequest&)>;
// Judges a request before its route does: an answer it gives replaces the route's.
using Gate = std::function<std::optional<Response>(const RecordedRequest&)>;

class HttpStub {
 public:
  // Throws std::runtime_error when no loopback port can be bound.
  HttpStub();
  ~HttpStub();  // stops the server and waits for its threads
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  // "http://127.0.0.1:PORT", without a trailing slash.
  const std::string& base_url() const;
  int port() const;

  // Scripts the answer for a method and an exact path (query ignored); a later call for
  // the same method and path replaces the earlier one. Requests that match no route get 404
  // with {"message":"Not Found"}. Safe to call while requests are being served.
  void on(std::string method, std::string path, Response response);
  // The handler runs on a server thread, after the request has been recorded.
  void on(std::string method, std::string path, Handler handler);

  // Every request, recorded first, then goes through `gate`: how a stand-in refuses what the
  // service it stands in for would refuse, whatever a test scripted for that path.
  void set_gate(Gate gate);

  // Every request so far, in the order they were received (a copy; thread-safe).
  std::vector<RecordedRequest> requests() const;
  // Forgets the recorded requests; the routes stay.
  void clear();
  // How long an idle kept-alive connection is held open (the library's default otherwise).
  void set_keep_alive_timeout(std::chrono::seconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::testing
