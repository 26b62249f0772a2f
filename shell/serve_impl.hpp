#pragma once
// The browser-mode server's state (BrowserServer::Impl) as its parts share it: the gate and
// the routes (serve_routes.cpp), the bridge to the command layer (serve_bridge.cpp) and
// start-up and stop (serve.cpp).
//
// Private to shell/serve*.cpp.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/ipc.hpp"
#include "shell/serve.hpp"
#include "shell/serve_bridge.hpp"
#include "shell/serve_guard.hpp"

namespace korvane::shell {

namespace detail {

// 64 lowercase hex digits from the system's CSPRNG (serve.cpp).
std::string random_token();

// Answers `status` with its plain-text reason (serve_routes.cpp).
void refuse(httplib::Response& res, int status = 403);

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

}  // namespace detail

struct BrowserServer::Impl {
  detail::GuardedServer http;
  std::thread listen_thread;
  std::atomic<bool> listen_returned{false};
  int port = -1;
  std::string token = detail::random_token();
  std::string host_ip;      // "127.0.0.1:<port>"
  std::string host_name;    // "localhost:<port>"
  std::vector<std::string> launch_paths;
  std::unique_ptr<detail::MainLoop> loop = std::make_unique<detail::MainLoop>();

  mutable std::mutex mutex;
  bool stopping = false;
  std::set<std::shared_ptr<detail::EventStream>> streams;
  std::set<std::shared_ptr<detail::PendingReply>> pending;

  // --- checks (serve_routes.cpp) -----------------------------------------------------

  bool host_and_origin_ok(const httplib::Request& req) const;

  bool token_ok(const httplib::Request& req) const;

  // Refuses (403) and returns false unless the request may go on.
  bool admit(const httplib::Request& req, httplib::Response& res) const;

  // Runs on a request's head, before any of its body is read: refuses what may not go on
  // (the connection then closes, its body unread) and lets the body of the rest be read.
  httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res);

  // --- routes (serve_routes.cpp) -----------------------------------------------------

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

  // serve.cpp
  void stop();
};

}  // namespace korvane::shell
