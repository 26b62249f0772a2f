#include "tests/support/http_stub.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvane::testing {

namespace {

// The raw bytes of the request being served on this thread. A connection is served start
// to end on one pool thread, and the route handler runs on that thread too, so the handler
// finds the bytes of its own request here.
thread_local const std::string* t_raw_request = nullptr;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The header lines of one raw request, in order; the request line and the body are skipped.
HeaderList parse_raw_headers(std::string_view raw) {
  HeaderList out;
  std::size_t pos = raw.find('\n');  // end of the request line
  while (pos != std::string_view::npos && pos + 1 < raw.size()) {
    const std::size_t start = pos + 1;
    const std::size_t end = raw.find('\n', start);
    std::string_view line = raw.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // blank line: end of the header block
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      out.emplace_back(std::string(line.substr(0, colon)),
                       std::string(trim_blanks(line.substr(colon + 1))));
    }
    pos = end;
  }
  return out;
}

std::string address_text(const sockaddr_storage& addr, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    port = ntohs(in6->sin6_port);
  }
  return buf;
}

// A plain socket stream that keeps a copy of every byte it reads. The library's request
// parser reads the request line and headers one byte at a time and the body by its exact
// length, so the copy holds precisely the current request.
class TappedSocketStream final : public httplib::Stream {
 public:
  TappedSocketStream(int sock, int read_timeout_ms, int write_timeout_ms, std::string& tap)
      : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms),
        tap_(tap) {}

  bool is_readable() const override { return wait_for(POLLIN, read_timeout_ms_); }
  bool is_writable() const override { return wait_for(POLLOUT, write_timeout_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    ssize_t n = 0;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) tap_.append(ptr, static_cast<std::size_t>(n));
    return n;
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n = 0;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }

  ::socket_t socket() const override { return sock_; }

 private:
  bool wait_for(short events, int timeout_ms) const {
    pollfd p{sock_, events, 0};
    int r = 0;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
  }

  int sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  std::string& tap_;
};

int to_ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// The library's server, except that each connection is read through a tapped stream. The
// connection loop mirrors the library's own: keep-alive up to its count and idle timeout,
// and it ends promptly once the server is stopped.
class RecordingServer final : public httplib::Server {
 private:
  bool process_and_close_socket(::socket_t sock) override {
    std::string raw;
    t_raw_request = &raw;
    TappedSocketStream stream(sock, to_ms(read_timeout_sec_, read_timeout_usec_),
                              to_ms(write_timeout_sec_, write_timeout_usec_), raw);
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && wait_for_request(sock); --left) {
      raw.clear();
      bool connection_closed = false;
      ok = process_request(stream, left == 1, connection_closed, {});
      if (!ok || connection_closed) break;
    }
    t_raw_request = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  // True when bytes (or the peer's close) are waiting; false on idle timeout or stop.
  bool wait_for_request(int sock) const {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      pollfd p{sock, POLLIN, 0};
      const int r = ::poll(&p, 1, 10);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
      if (clock::now() >= deadline) return false;
    }
    return false;
  }
};

void split_target(const std::string& target, RecordedRequest& out) {
  const std::size_t q = target.find('?');
  out.path = target.substr(0, q);
  out.query = q == std::string::npos ? std::string() : target.substr(q + 1);
  out.target = target;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

struct HttpStub::Impl {
  RecordingServer server;
  std::thread thread;
  std::atomic<bool> listen_returned{false};
  int port = -1;
  std::string base_url;

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Gate gate;
  std::vector<RecordedRequest> requests;

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    split_target(req.target, rec);
    // Not req.headers: that map is sorted and holds the library's own pseudo-headers.
    if (t_raw_request) rec.headers = parse_raw_headers(*t_raw_request);
    rec.body = req.body;

    Handler handler;
    Gate judge;
    {
      std::lock_guard lock(mutex);
      requests.push_back(rec);
      if (auto it = routes.find({rec.method, rec.path}); it != routes.end()) handler = it->second;
      judge = gate;
    }
    // Outside the lock: a handler may look at the recorded requests itself.
    std::optional<Response> refused = judge ? judge(rec) : std::nullopt;
    const Response answer = refused  ? std::move(*refused)
                            : handler ? handler(rec)
                                      : Response{404, {}, R"({"message":"Not Found"})"};

    res.status = answer.status;
    bool has_type = false;
    for (const auto& [k, v] : answer.headers) {
      has_type = has_type || equal_ignoring_case(k, "Content-Type");
      res.headers.emplace(k, v);
    }
    res.body = answer.body;
    if (!has_type && !answer.body.empty()) res.set_header("Content-Type", "application/json");
  }
};

HttpStub::HttpStub() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  const auto serve = [&impl](const httplib::Request& req, httplib::Response& res) {
    impl.serve(req, res);
  };
  // Matches every path, new lines included, so nothing escapes the recording.
  const std::string any = R"([\s\S]*)";
  impl.server.Get(any, serve);
  impl.server.Post(any, serve);
  impl.server.Put(any, serve);
  impl.server.Patch(any, serve);
  impl.server.Delete(any, serve);
  impl.server.Options(any, serve);

  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port < 0) throw std::runtime_error("HttpStub: cannot bind a port on 127.0.0.1");
  impl.base_url = "http://127.0.0.1:" + std::to_string(impl.port);

  impl.thread = std::thread([&impl] {
    impl.server.listen_after_bind();
    impl.listen_returned = true;
  });
  // stop() only acts on a running server, so the destructor must not race the start.
  while (!impl.server.is_running() && !impl.listen_returned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!impl.server.is_running()) {
    impl.thread.join();
    throw std::runtime_error("HttpStub: the server did not start");
  }
}

HttpStub::~HttpStub() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

const std::string& HttpStub::base_url() const { return impl_->base_url; }

int HttpStub::port() const { return impl_->port; }

void HttpStub::on(std::string method, std::string path, Response response) {
  on(std::move(method), std::move(path),
     Handler([response = std::move(response)](const RecordedRequest&) { return response; }));
}

void HttpStub::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign({std::move(method), std::move(path)}, std::move(handler));
}

void HttpStub::set_gate(Gate gate) {
  std::lock_guard lock(impl_->mutex);
  impl_->gate = std::move(gate);
}

std::vector<RecordedRequest> HttpStub::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void HttpStub::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

void HttpStub::set_keep_alive_timeout(std::chrono::seconds timeout) {
  impl_->server.set_keep_alive_timeout(timeout.count());
}

}  // namespace korvane::testing
