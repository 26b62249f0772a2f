#include "shell/serve.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/random.h>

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
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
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
#include "core/debug.hpp"
#include "shell/assets.hpp"
#include "shell/app_config.hpp"
#include "shell/launch_paths.hpp"

namespace korvane::shell {

namespace {

constexpr std::string_view kTokenHeader = "X-Korvane-Token";
constexpr std::string_view kWindowHeader = "X-Korvane-Window";
constexpr std::size_t kTokenBytes = 32;
// Browsers hold a stream open as long as bytes keep coming; a comment now and then also
// lets a write fail on a stream whose page is gone, which frees its serving thread.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);
// Every open event stream and every IPC request waiting for its command holds a thread.
// Browsers open at most six connections per host, so this leaves room for several pages
// and for test clients.
constexpr std::size_t kServingThreads = 32;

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
  const char* text = status == 403   ? "Forbidden\n"
                     : status == 405 ? "Method Not Allowed\n"
                                     : "Service Unavailable\n";
  res.set_content(text, "text/plain; charset=utf-8");
}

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
  httplib::Server http;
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
    nlohmann::json args = nlohmann::json::parse(body, nullptr, false);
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

  // An answer can run to tens of megabytes (the diff of a large file): it is wrapped where it
  // lies and handed to the response, never copied.
  std::string body = std::move(waiter->value_json);
  if (body.empty()) body = "null";
  body.insert(0, waiter->ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":");
  body += '}';
  res.set_header("Cache-Control", "no-store");
  // Sent as it is: the HTTP library would otherwise compress every JSON answer at Brotli's
  // highest quality, which on this loopback-only server costs far more than it saves (a
  // 650 KB page of the history took a second to compress and 0.17 s to send plain). A
  // fixed-length content provider is never compressed by the library.
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(
      shared->size(), "application/json",
      [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(shared->data() + offset, length);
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
    if (stopping) return refuse(res, 503);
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
  s.http.new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };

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
