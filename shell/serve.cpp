#include "shell/serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands/register_all.hpp"
#include "app/events.hpp"
#include "app/ipc.hpp"
#include "app/lifecycle.hpp"
#include "app/local_file.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/base/debug.hpp"
#include "core/base/json_input.hpp"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/launch_paths.hpp"

namespace korvane::shell {

namespace {

constexpr std::string_view kTokenHeader = "X-Korvane-Token";
constexpr std::string_view kWindowHeader = "X-Korvane-Window";
constexpr std::size_t kTokenBytes = 32;
// Browsers hold a stream open as long as bytes keep coming; a comment now and then also
// lets a write fail on a stream whose page is gone, which frees its serving thread.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);

// ---------------------------------------------------------------------------------------
// Small helpers

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the system's CSPRNG there is no secret worth serving behind.
      std::fprintf(stderr, "korvane: getrandom failed: %s\n", std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// Takes as long for a near miss as for a wild guess.
bool same_secret(std::string_view given, std::string_view secret) {
  unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    diff |= static_cast<unsigned char>(g ^ secret[i]);
  }
  return diff == 0;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The single value of a header; absent when it is missing or repeated (a repeated Host,
// Origin or token header is never ours).
std::optional<std::string> single_header(const httplib::Request& req, std::string_view name) {
  const std::string key(name);
  if (req.get_header_value_count(key) != 1) return std::nullopt;
  return req.get_header_value(key);
}

bool is_protected_path(std::string_view path) {
  const auto under = [&](std::string_view root) {
    return path == root || (path.size() > root.size() && path.substr(0, root.size()) == root &&
                            path[root.size()] == '/');
  };
  return under("/ipc") || under("/events") || under("/local-file");
}

// SSE frames end at a line break, so a payload must not carry one. Raw line breaks can only
// be whitespace between JSON tokens (inside strings they are escaped), so a blank keeps the
// JSON equal.
std::string sse_frame(const std::string& event, const std::string& payload_json) {
  std::string payload = payload_json.empty() ? std::string("null") : payload_json;
  std::replace(payload.begin(), payload.end(), '\n', ' ');
  std::replace(payload.begin(), payload.end(), '\r', ' ');
  const std::string name =
      nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "data: {\"event\":" + name + ",\"payload\":" + payload + "}\n\n";
}

// Valid JSON whose first token opens an object; checked without building the document (the
// command parses it again where it runs).
bool is_json_object(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && text[first] == '{' && nlohmann::json::accept(text);
}

void refuse(httplib::Response& res, int status = 403) {
  res.status = status;
  const char* text = status == 400   ? "Bad Request\n"
                     : status == 403 ? "Forbidden\n"
                     : status == 405 ? "Method Not Allowed\n"
                     : status == 411 ? "Length Required\n"
                     : status == 413 ? "Payload Too Large\n"
                     : status == 415 ? "Unsupported Media Type\n"
                                     : "Service Unavailable\n";
  res.set_content(text, "text/plain; charset=utf-8");
}

// ---------------------------------------------------------------------------------------
// Connections. Each connection has a thread of its own, so a page's event streams, an idle
// keep-alive connection or a client that sends its request a byte at a time never holds
// the thread another request needs. What a connection may cost is bounded instead: a
// request's head must arrive within a few seconds and a few dozen kilobytes, a body is
// read only once the head has passed the gate (token, Host, Origin, size), and when the
// connections are all taken a new one pushes out the longest-waiting idle one.

// Waiting for the next request on an open connection.
constexpr auto kIdleTimeout = std::chrono::seconds(5);
// From a request's first byte to the end of its head.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// From the end of the head to the end of the body.
constexpr auto kBodyTimeout = std::chrono::seconds(30);
// A client that takes no bytes for this long is gone.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// Stop requests are looked at this often while waiting on a socket.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Far above the arguments of any command (a merge state or a file's text is a few MB).
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kMaxEventStreams = 64;
constexpr std::size_t kMaxRequestsPerConnection = 1000;

using Clock = std::chrono::steady_clock;

// One accepted connection, as the connection table sees it.
struct Connection {
  int sock = -1;
  Clock::time_point since;  // when it last became idle
  bool busy = false;        // a request passed the gate and is being answered
  bool refused = false;     // its request was refused before the body: close after the answer
  bool evicted = false;
};

// The connection whose request the current thread serves, and its stream (the gate marks
// them).
thread_local Connection* t_connection = nullptr;
class ConnectionStream;
thread_local ConnectionStream* t_stream = nullptr;

// Reads and writes one connection with deadlines: a read waits at most until the deadline
// of the request part being read, a write at most kWriteTimeout for room, and every wait
// ends early once the server stops.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, std::function<bool()> stopping)
      : sock_(sock), stopping_(std::move(stopping)) {}

  // Returns false when no request began before the idle limit (or the server stopped).
  bool wait_for_request() {
    if (pos_ < end_) return start_head();
    if (!wait_for(POLLIN, Clock::now() + kIdleTimeout)) return false;
    return start_head();
  }
  // The head passed the gate: the body may take longer and be larger.
  void head_admitted() {
    in_head_ = false;
    deadline_ = Clock::now() + kBodyTimeout;
  }
  // False when the request never reached the gate (a head that was cut off or malformed):
  // the connection ends then, whatever the client sends next.
  bool admitted() const { return !in_head_; }

  bool is_readable() const override { return pos_ < end_ || wait_for(POLLIN, deadline_); }
  // An answer is still written while the server stops (the 503 of a request that was
  // waiting for its command); only the client's pace limits it.
  bool is_writable() const override {
    return wait_for(POLLOUT, Clock::now() + kWriteTimeout, /*until_stop=*/false);
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (pos_ == end_) {
      if (in_head_ && head_bytes_ >= kMaxHeadBytes) return -1;
      if (!wait_for(POLLIN, deadline_)) return -1;
      ssize_t got;
      do {
        got = ::recv(sock_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      if (in_head_) head_bytes_ += end_;
    }
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t put;
    do {
      put = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    return put;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool start_head() {
    in_head_ = true;
    head_bytes_ = end_ - pos_;
    deadline_ = Clock::now() + kHeadTimeout;
    return true;
  }

  bool wait_for(short events, Clock::time_point deadline, bool until_stop = true) const {
    for (;;) {
      if (until_stop && stopping_()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{sock_, events, 0};
      const int r = ::poll(&pfd, 1, static_cast<int>(std::min(left, kWaitSlice).count()) + 1);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) return (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }

  template <class Query>
  void address(Query query, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (query(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  int sock_;
  std::function<bool()> stopping_;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool in_head_ = true;
  std::size_t head_bytes_ = 0;
  Clock::time_point deadline_ = Clock::now();
};

// The HTTP library's server with our own connection handling: one thread per connection
// (ConnectionThreads below), the table of open connections, and the deadlines above.
class GuardedServer final : public httplib::Server {
 public:
  // The library listens with a backlog of 5: a burst of connections (a page opening its
  // six, a client's retries) would see dropped handshakes and wait a second for each.
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

  // The gate marks its connection busy: it is answering, and is not pushed out.
  void mark_busy(Connection* conn) {
    std::lock_guard lock(table_mutex_);
    conn->busy = true;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // Accepted sockets must never reach a child process (git, hooks, helpers).
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    Connection conn;
    conn.sock = sock;
    conn.since = Clock::now();
    if (!enter(&conn)) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
      return false;
    }
    ConnectionStream stream(sock, [this, &conn] {
      if (svr_sock_ == INVALID_SOCKET) return true;
      std::lock_guard lock(table_mutex_);
      return conn.evicted;
    });
    t_connection = &conn;
    bool ok = true;
    for (std::size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
      if (!stream.wait_for_request()) break;
      {
        std::lock_guard lock(table_mutex_);
        if (conn.evicted) break;
      }
      t_stream = &stream;
      bool closed = false;
      const bool last = served + 1 == kMaxRequestsPerConnection;
      ok = process_request(stream, last, closed, nullptr);
      t_stream = nullptr;
      std::lock_guard lock(table_mutex_);
      conn.busy = false;
      conn.since = Clock::now();
      if (!ok || closed || !stream.admitted() || conn.refused || conn.evicted) break;
    }
    t_connection = nullptr;
    leave(&conn);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  // Takes a place in the table, pushing out the connection that has waited longest
  // without a request in progress when the table is full.
  bool enter(Connection* conn) {
    std::lock_guard lock(table_mutex_);
    if (table_.size() >= kMaxConnections) {
      Connection* oldest = nullptr;
      for (Connection* c : table_) {
        if (!c->busy && !c->evicted && (!oldest || c->since < oldest->since)) oldest = c;
      }
      if (!oldest) return false;
      oldest->evicted = true;
      // Wakes its thread at once; the connection leaves the table when that thread ends.
      ::shutdown(oldest->sock, SHUT_RDWR);
    }
    table_.push_back(conn);
    return true;
  }

  void leave(Connection* conn) {
    std::lock_guard lock(table_mutex_);
    std::erase(table_, conn);
  }


 private:
  mutable std::mutex table_mutex_;
  std::vector<Connection*> table_;
};

// Runs each connection on a thread of its own; finished threads are joined as new ones
// start, the rest when the server stops.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([fn, done] {
        fn();
        done->store(true);
      });
      threads_.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
      // No thread to be had: served here, which holds up accepting until it ends.
      fn();
    }
  }

  void shutdown() override {
    std::list<Worker> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (Worker& w : all) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Worker> threads_;
};

// ---------------------------------------------------------------------------------------
// The main loop: a single thread that stands in for the desktop's GTK loop. Commands are
// dispatched here (the synchronous ones run here) and run_on_main work runs here.

class MainLoop {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() { stop(); }

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

  // Work still queued is dropped; the IPC requests it would have answered are answered by
  // the server's own stop.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        if (stopped_) break;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        fn();
      } catch (const std::exception& e) {
        debug::breadcrumb("browser", std::string("main-loop task failed: ") + e.what());
      } catch (...) {
        debug::breadcrumb("browser", "main-loop task failed");
      }
    }
    // Dropped outside the lock: destroying a task may release what it captured (replies).
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queue_);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::thread thread_;
};

// One open /events response. `window` empty: the page did not say which window it is, and
// it gets the events addressed to any window.
struct EventStream {
  std::string window;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> frames;
  bool closed = false;

  void push(const std::string& frame) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      frames.push_back(frame);
    }
    cv.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    cv.notify_all();
  }
};

// An IPC request waiting for its command's reply.
struct PendingReply {
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
  bool abandoned = false;  // the server stopped first
  bool ok = false;
  std::string value_json;
};

}  // namespace

// ---------------------------------------------------------------------------------------

struct BrowserServer::Impl {
  GuardedServer http;
  std::thread listen_thread;
  std::atomic<bool> listen_returned{false};
  int port = -1;
  std::string token = random_token();
  std::string host_ip;      // "127.0.0.1:<port>"
  std::string host_name;    // "localhost:<port>"
  std::vector<std::string> launch_paths;
  std::unique_ptr<MainLoop> loop = std::make_unique<MainLoop>();

  mutable std::mutex mutex;
  bool stopping = false;
  std::set<std::shared_ptr<EventStream>> streams;
  std::set<std::shared_ptr<PendingReply>> pending;

  // --- checks ------------------------------------------------------------------------

  bool host_and_origin_ok(const httplib::Request& req) const {
    const auto host = single_header(req, "Host");
    if (!host || !(equal_ignoring_case(*host, host_ip) || equal_ignoring_case(*host, host_name)))
      return false;
    const std::size_t origins = req.get_header_value_count("Origin");
    // Browsers name the origin on every cross-origin request and on every POST; a request
    // without one comes from the page's own GETs or from a client outside a browser.
    if (origins == 0) return true;
    if (origins > 1) return false;
    const std::string origin = req.get_header_value("Origin");
    return equal_ignoring_case(origin, "http://" + host_ip) ||
           equal_ignoring_case(origin, "http://" + host_name);
  }

  bool token_ok(const httplib::Request& req) const {
    std::optional<std::string> given;
    // A stream or an image is opened by the browser itself, which sends no header of ours.
    if (req.path == "/events" || req.path == "/local-file") {
      if (req.get_param_value_count("token") == 1) given = req.get_param_value("token");
    } else {
      given = single_header(req, kTokenHeader);
    }
    return given && same_secret(*given, token);
  }

  // Refuses (403) and returns false unless the request may go on.
  bool admit(const httplib::Request& req, httplib::Response& res) const {
    if (!host_and_origin_ok(req) || (is_protected_path(req.path) && !token_ok(req))) {
      refuse(res);
      return false;
    }
    return true;
  }

  // Runs on a request's head, before any of its body is read: refuses what may not go on
  // (the connection then closes, its body unread) and lets the body of the rest be read.
  httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res) {
    const auto refused = [&](int status) {
      if (status != 403) refuse(res, status);
      if (t_connection) t_connection->refused = true;
      return httplib::Server::HandlerResponse::Handled;
    };
    if (!admit(req, res)) return refused(403);
    const bool ipc_post = req.method == "POST" && req.path.starts_with("/ipc/");
    if (req.method != "GET" && req.method != "HEAD" && !ipc_post) return refused(405);
    // Only a length given up front lets a body be refused before it is read.
    if (req.has_header("Transfer-Encoding")) return refused(411);
    const std::size_t lengths = req.get_header_value_count("Content-Length");
    if (lengths > 1) return refused(400);
    if (lengths == 1) {
      const std::string text = req.get_header_value("Content-Length");
      if (text.empty() || text.size() > 12 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refused(400);
      }
      const std::size_t length = std::stoull(text);
      if (length > kMaxBodyBytes) return refused(413);
      // A compressed body could unpack to any size.
      if (length > 0 && req.has_header("Content-Encoding")) return refused(415);
    }
    if (t_stream) t_stream->head_admitted();
    if (t_connection) http.mark_busy(t_connection);
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // --- routes ------------------------------------------------------------------------

  void serve_asset(const httplib::Request& req, httplib::Response& res);
  void serve_ipc(const httplib::Request& req, httplib::Response& res);
  void serve_events(const httplib::Request& req, httplib::Response& res);
  void serve_local_file(const httplib::Request& req, httplib::Response& res);

  // To every stream, or with `target`, to the streams of that window and those that did not
  // name theirs.
  void broadcast(const std::string& frame, const std::string& target = {}) {
    std::lock_guard lock(mutex);
    for (const auto& s : streams) {
      if (target.empty() || s->window.empty() || s->window == target) s->push(frame);
    }
  }

  // Answers a shell-facility call (a "<facility>:<operation>" name). Main loop.
  void answer_facility(const std::string& window, const std::string& command,
                       const std::string& body, const app::ReplyFn& reply);

  void stop();
};

// ---------------------------------------------------------------------------------------
// What the command layer sees of browser mode. One instance for the process, installed
// whenever a server starts, so a command that emits after a server stopped never reaches
// freed memory; it forwards to the servers that are running.

namespace {

class BrowserShell final : public app::ShellControl, public app::EventSink {
 public:
  static BrowserShell& instance() {
    static BrowserShell* shell = new BrowserShell();  // outlives every detached task
    return *shell;
  }

  void attach(BrowserServer::Impl* server) {
    std::lock_guard lock(mutex_);
    servers_.push_back(server);
  }
  void detach(BrowserServer::Impl* server) {
    std::lock_guard lock(mutex_);
    std::erase(servers_, server);
  }

  // There is no native menu in a browser; the page keeps its own state.
  void set_menu_item_checked(const std::string&, bool) override {}
  void set_menu_items_enabled(const std::vector<std::string>&, bool) override {}

  // Runs on the main loop of the running server; dropped when none runs.
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (!servers_.empty()) servers_.front()->loop->post(std::move(fn));
  }

  // A browser tab cannot be reloaded from here; the page is told instead and may reload
  // itself ("webview-reload-requested" with {"window": label}).
  void reload_webview(const std::string& window_label) override {
    emit("webview-reload-requested", nlohmann::json{{"window", window_label}}.dump());
  }

  void emit(const std::string& event, const std::string& payload_json) override {
    emit_to({}, event, payload_json);
  }

  // `target` empty: every page.
  void emit_to(const std::string& target, const std::string& event,
               const std::string& payload_json) {
    const std::string frame = sse_frame(event, payload_json);
    std::lock_guard lock(mutex_);
    for (BrowserServer::Impl* s : servers_) s->broadcast(frame, target);
  }

 private:
  BrowserShell() = default;
  std::mutex mutex_;
  std::vector<BrowserServer::Impl*> servers_;
};

}  // namespace

// ---------------------------------------------------------------------------------------

namespace {

// Whether the request admits a Brotli body ("br" among its Accept-Encoding codings).
bool accepts_brotli(const httplib::Request& req) {
  const std::string header = req.get_header_value("Accept-Encoding");
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view coding = rest.substr(0, comma);
    coding = coding.substr(0, coding.find(';'));
    while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding == "br") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

void BrowserServer::Impl::serve_asset(const httplib::Request& req, httplib::Response& res) {
  if (!admit(req, res)) return;
  // Scripts, styles and fonts are stored Brotli-compressed: a client that takes Brotli gets
  // those bytes as they are. Left to the HTTP library, every request would decompress them
  // and compress them again at the highest quality (about two seconds for the main script).
  // A fixed-length content provider is sent unchanged by the library.
  if (const AssetEntry* entry = embedded_assets().find(req.path);
      entry != nullptr && accepts_brotli(req) && !req.path.ends_with(".html")) {
    if (auto asset = embedded_assets().serve(req.path); asset && !asset->content_security_policy) {
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Content-Encoding", "br");
      res.set_header("Vary", "Accept-Encoding");
      const unsigned char* bytes = entry->brotli;
      res.set_content_provider(
          entry->brotli_size, std::string(asset->content_type),
          [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(reinterpret_cast<const char*>(bytes) + offset, length);
          });
      return;
    }
  }
  auto asset = embedded_assets().serve(req.path.empty() ? "/" : req.path);
  if (!asset) {
    res.status = 404;
    res.set_content("Not Found\n", "text/plain; charset=utf-8");
    return;
  }
  // As the desktop scheme answers: the pages change with every build of the program.
  res.set_header("Cache-Control", "no-cache");
  if (asset->content_security_policy) {
    res.set_header("Content-Security-Policy", *asset->content_security_policy);
  }
  res.set_content(std::move(asset->body), std::string(asset->content_type));
}

// Browser mode has no windows, dialogs or process of a page's own: of the facilities only
// the events between pages are answered, the others are refused as the desktop refuses a
// facility it does not implement. A call the window is not granted is refused first. Both
// texts are the desktop's.
void BrowserServer::Impl::answer_facility(const std::string& window, const std::string& command,
                                          const std::string& body,
                                          const app::ReplyFn& reply) {
  // The name comes from the request path and may hold any bytes.
  const auto refuse_with = [&](const std::string& text) {
    reply(false, nlohmann::json(text).dump(-1, ' ', false,
                                           nlohmann::json::error_handler_t::replace));
  };
  if (!app_config::is_granted(window, command, /*local_page=*/true)) {
    return refuse_with(command + " is not allowed in the window " + window);
  }
  if (command == "event:emit" || command == "event:emit_to") {
    nlohmann::json args = json_input::parse_or_discarded(body);
    if (!args.is_object()) args = nlohmann::json::object();
    const auto event = args.find("event");
    if (event == args.end() || !event->is_string() || event->get<std::string>().empty()) {
      return refuse_with(command + " needs an event");
    }
    const auto payload = args.find("payload");
    const std::string payload_json = payload == args.end() ? "null" : payload->dump();
    std::string target;
    if (command == "event:emit_to") {
      const auto t = args.find("target");
      if (t == args.end() || !t->is_string()) return refuse_with("event:emit_to needs a target");
      target = t->get<std::string>();
      if (target.empty()) return refuse_with("event:emit_to needs a target");
    }
    BrowserShell::instance().emit_to(target, event->get<std::string>(), payload_json);
    return reply(true, "null");
  }
  if (command == "app:launch_paths") return reply(true, nlohmann::json(launch_paths).dump());
  refuse_with(command + " is not supported by this shell");
}

void BrowserServer::Impl::serve_ipc(const httplib::Request& req, httplib::Response& res) {
  if (!admit(req, res)) return;

  std::string window = "main";
  if (req.get_header_value_count(std::string(kWindowHeader)) > 0) {
    const auto given = single_header(req, kWindowHeader);
    if (!given || (*given != "main" && *given != "merge-editor")) return refuse(res);
    window = *given;
  }

  app::Invocation inv;
  inv.window = window;
  inv.command = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  if (req.body.empty()) {
    inv.payload_json = "{}";
  } else if (is_json_object(req.body)) {
    inv.payload_json = req.body;
  }  // else what the desktop bridge calls a raw byte payload

  auto waiter = std::make_shared<PendingReply>();
  {
    std::lock_guard lock(mutex);
    if (stopping) return refuse(res, 503);
    pending.insert(waiter);
  }
  inv.reply = [waiter](bool ok, std::string value_json) {
    {
      std::lock_guard lock(waiter->mutex);
      if (waiter->answered) return;  // a command answers once; ignore a second answer
      waiter->answered = true;
      waiter->ok = ok;
      waiter->value_json = std::move(value_json);
    }
    waiter->cv.notify_all();
  };
  if (app_config::is_facility_call(inv.command)) {
    const std::string args = inv.payload_json.value_or("{}");
    loop->post([this, inv = std::move(inv), args] {
      answer_facility(inv.window, inv.command, args, inv.reply);
    });
  } else {
    loop->post([inv = std::move(inv)]() mutable { app::dispatch_or_reject(std::move(inv)); });
  }

  {
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->answered || waiter->abandoned; });
  }
  {
    std::lock_guard lock(mutex);
    pending.erase(waiter);
  }
  if (!waiter->answered) return refuse(res, 503);

  // An answer can run to tens of megabytes (the diff of a large file): it is sent where it
  // lies, its envelope written around it, never copied.
  auto value = std::make_shared<const std::string>(
      waiter->value_json.empty() ? std::string("null") : std::move(waiter->value_json));
  const std::string_view head =
      waiter->ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  res.set_header("Cache-Control", "no-store");
  // Sent as it is: the HTTP library would otherwise compress every JSON answer at Brotli's
  // highest quality, which on this loopback-only server costs far more than it saves (a
  // 650 KB page of the history took a second to compress and 0.17 s to send plain). A
  // fixed-length content provider is never compressed by the library.
  res.set_content_provider(
      head.size() + value->size() + 1, "application/json",
      [value, head](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The library asks from `offset` on; each call writes what is left of the piece
        // `offset` lies in.
        if (offset < head.size()) {
          return sink.write(head.data() + offset, std::min(length, head.size() - offset));
        }
        offset -= head.size();
        if (offset < value->size()) {
          return sink.write(value->data() + offset, std::min(length, value->size() - offset));
        }
        return sink.write("}", 1);
      });
}

void BrowserServer::Impl::serve_events(const httplib::Request& req, httplib::Response& res) {
  if (!admit(req, res)) return;
  auto stream = std::make_shared<EventStream>();
  if (req.has_param("window")) {
    if (req.get_param_value_count("window") != 1) return refuse(res);
    stream->window = req.get_param_value("window");
    if (stream->window != "main" && stream->window != "merge-editor") return refuse(res);
  }
  {
    std::lock_guard lock(mutex);
    if (stopping || streams.size() >= kMaxEventStreams) return refuse(res, 503);
    streams.insert(stream);
  }
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream](std::size_t, httplib::DataSink& sink) {
        std::deque<std::string> frames;
        bool closed = false;
        {
          std::unique_lock lock(stream->mutex);
          stream->cv.wait_for(lock, kKeepAliveInterval,
                              [&] { return stream->closed || !stream->frames.empty(); });
          frames.swap(stream->frames);
          closed = stream->closed;
        }
        if (frames.empty() && !closed) frames.emplace_back(": keep-alive\n\n");
        for (const std::string& f : frames) {
          if (!sink.write(f.data(), f.size())) return false;
        }
        if (closed) sink.done();
        return true;
      },
      [this, stream](bool) {
        stream->close();
        std::lock_guard lock(mutex);
        streams.erase(stream);
      });
  // Sent at once, so the page's EventSource reports the stream open without waiting for the
  // first event.
  stream->push(": connected\n\n");
}

void BrowserServer::Impl::serve_local_file(const httplib::Request& req,
                                           httplib::Response& res) {
  if (!admit(req, res)) return;
  std::optional<app::LocalImage> image;
  if (req.get_param_value_count("path") == 1) {
    image = app::read_local_image(req.get_param_value("path"), app::repo_pool());
  }
  if (!image) {
    res.status = 404;
    res.set_content("Not Found\n", "text/plain; charset=utf-8");
    return;
  }
  // The file may change on disk at any time; X-Content-Type-Options comes with every answer.
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::move(image->body), std::string(image->content_type));
}

void BrowserServer::Impl::stop() {
  std::set<std::shared_ptr<EventStream>> open_streams;
  std::set<std::shared_ptr<PendingReply>> waiting;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    open_streams = streams;
    waiting = pending;
  }
  BrowserShell::instance().detach(this);
  for (const auto& s : open_streams) s->close();
  for (const auto& w : waiting) {
    {
      std::lock_guard lock(w->mutex);
      w->abandoned = true;
    }
    w->cv.notify_all();
  }
  http.stop();
  if (listen_thread.joinable()) listen_thread.join();
  loop->stop();
}

// ---------------------------------------------------------------------------------------

BrowserServer::BrowserServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserServer::~BrowserServer() { stop(); }

void BrowserServer::stop() { impl_->stop(); }

int BrowserServer::port() const { return impl_->port; }

const std::string& BrowserServer::token() const { return impl_->token; }

std::string BrowserServer::url() const {
  return "http://" + impl_->host_ip + "/#token=" + impl_->token;
}

std::string BrowserServer::serving_line() const { return "Korvane is serving on " + url(); }

std::size_t BrowserServer::open_event_streams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->streams.size();
}

Expected<std::unique_ptr<BrowserServer>, std::string> BrowserServer::start(
    const BrowserModeOptions& options) {
  if (options.port < 0 || options.port > 65535) {
    return unexpected("invalid port " + std::to_string(options.port));
  }
  {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  }

  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.launch_paths = options.launch_paths;
  s.http.new_task_queue = [] { return new ConnectionThreads(); };
  // An answer leaves in pieces (headers, its envelope, the value): with Nagle's algorithm on,
  // each small piece after the first waits for the page's delayed acknowledgement, about
  // 40 ms a call on loopback.
  s.http.set_tcp_nodelay(true);
  s.http.set_payload_max_length(kMaxBodyBytes);
  s.http.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.gate(req, res); });
  // A client that waits for "100 Continue" before its body hears the gate's answer instead.
  s.http.set_expect_100_continue_handler([&s](const httplib::Request& req, httplib::Response& res) {
    return s.gate(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });

  // Every route admits first; catch-alls make sure no method or path skips the checks.
  const std::string any = R"([\s\S]*)";
  s.http.Post(R"(/ipc/([\s\S]*))", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve_ipc(req, res);
  });
  s.http.Get("/events", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve_events(req, res);
  });
  s.http.Get("/local-file", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve_local_file(req, res);
  });
  s.http.Get(R"(/ipc(/[\s\S]*)?)", [&s](const httplib::Request& req, httplib::Response& res) {
    if (s.admit(req, res)) refuse(res, 405);
  });
  s.http.Get(any, [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve_asset(req, res);
  });
  const auto not_allowed = [&s](const httplib::Request& req, httplib::Response& res) {
    if (s.admit(req, res)) refuse(res, 405);
  };
  s.http.Post(any, not_allowed);
  s.http.Put(any, not_allowed);
  s.http.Patch(any, not_allowed);
  s.http.Delete(any, not_allowed);
  s.http.Options(any, not_allowed);
  s.http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  // The library's default is SO_REUSEPORT, with which a second process could bind the same
  // port and take a share of the connections. SO_REUSEADDR only allows a quick restart.
  s.http.set_socket_options([](int sock) {
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  if (options.port == 0) {
    s.port = s.http.bind_to_any_port("127.0.0.1");
    if (s.port < 0) return unexpected(std::string("cannot bind a port on 127.0.0.1"));
  } else {
    if (!s.http.bind_to_port("127.0.0.1", options.port)) {
      return unexpected("cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                        " (is the port in use?)");
    }
    s.port = options.port;
  }
  s.http.widen_backlog();
  s.host_ip = "127.0.0.1:" + std::to_string(s.port);
  s.host_name = "localhost:" + std::to_string(s.port);

  s.listen_thread = std::thread([&s] {
    s.http.listen_after_bind();
    s.listen_returned = true;
  });
  // stop() only acts on a running server, so a stop right after start must not race it.
  while (!s.http.is_running() && !s.listen_returned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!s.http.is_running()) {
    s.listen_thread.join();
    return unexpected(std::string("the HTTP server did not start"));
  }

  BrowserShell& shell = BrowserShell::instance();
  shell.attach(&s);
  app::install_shell(&shell, &shell);
  debug::breadcrumb("browser", "serving on " + s.host_ip);
  return std::unique_ptr<BrowserServer>(new BrowserServer(std::move(impl)));
}

// ---------------------------------------------------------------------------------------

bool wants_browser_mode(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--serve") return true;
  }
  return false;
}

Expected<BrowserModeOptions, std::string> parse_browser_mode_args(int argc,
                                                                  const char* const* argv) {
  BrowserModeOptions options;
  bool serve = false;
  const auto read_port = [&](std::string_view text) -> std::optional<std::string> {
    int value = 0;
    if (text.empty() || text.size() > 5) return "invalid port '" + std::string(text) + "'";
    for (char c : text) {
      if (c < '0' || c > '9') return "invalid port '" + std::string(text) + "'";
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return "invalid port '" + std::string(text) + "'";
    options.port = value;
    return std::nullopt;
  };
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      paths.insert(paths.end(), argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--serve") {
      serve = true;
    } else if (arg == "--port") {
      if (i + 1 >= argc) return unexpected(std::string("--port needs a number"));
      if (auto err = read_port(argv[++i])) return unexpected(*err);
    } else if (arg.substr(0, 7) == "--port=") {
      if (auto err = read_port(arg.substr(7))) return unexpected(*err);
    } else if (!arg.empty() && arg.front() != '-') {
      paths.emplace_back(arg);
    } else {
      return unexpected("unknown argument '" + std::string(arg) + "'");
    }
  }
  if (!serve) return unexpected(std::string("--serve is required for browser mode"));
  options.launch_paths = launch_paths(paths);
  return options;
}

int run_browser_mode(const BrowserModeOptions& options) {
  // Signals are taken by sigwait below; every thread started from here on inherits the
  // block, so none of them is interrupted by a stop request. Child processes get a clean
  // mask from the process runner.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);

  app::register_all_commands();
  auto server = BrowserServer::start(options);
  if (!server) {
    std::fprintf(stderr, "korvane: browser mode: %s\n", server.error().c_str());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 1;
  }
  // The desktop runs these steps on its main thread once the loop is ready; here the main
  // loop is the server's, and the URL goes out only when they are done.
  std::promise<void> set_up;
  app::shell()->run_on_main([&set_up] {
    app::on_setup();
    set_up.set_value();
  });
  set_up.get_future().wait();

  std::printf("%s\n", (*server)->serving_line().c_str());
  std::fflush(stdout);

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  debug::breadcrumb("browser", "stopping on signal " + std::to_string(signal_number));
  app::on_exit();
  (*server)->stop();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return 0;
}

}  // namespace korvane::shell
