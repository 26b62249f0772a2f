#include "shell/serve.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands/register_all.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/lifecycle.hpp"
#include "core/base/debug.hpp"
#include "shell/launch_paths.hpp"
#include "shell/serve_bridge.hpp"
#include "shell/serve_guard.hpp"
#include "shell/serve_impl.hpp"

namespace korvane::shell {

using namespace detail;

namespace detail {

constexpr std::size_t kTokenBytes = 32;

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

}  // namespace detail

// ---------------------------------------------------------------------------------------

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

std::size_t BrowserServer::body_bytes_in_flight() const {
  return impl_->http.body_budget().held();
}

std::size_t BrowserServer::body_bytes_in_flight_peak() const {
  return impl_->http.body_budget().peak();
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
  s.http.set_body_budget(options.body_bytes_in_flight);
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
