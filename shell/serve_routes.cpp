// Browser mode's gate and routes: the checks every request passes, then the embedded
// assets, IPC (commands and shell facilities), the event streams and local image files.

#include <poll.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/dispatch/ipc.hpp"
#include "app/services/local_file.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/json_input.hpp"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/os_info.hpp"
#include "shell/serve_impl.hpp"

namespace korvane::shell {

using namespace detail;

namespace {

constexpr std::string_view kTokenHeader = "X-Korvane-Token";
constexpr std::string_view kWindowHeader = "X-Korvane-Window";
// Browsers hold a stream open as long as bytes keep coming; a comment now and then also
// lets a write fail on a stream whose page is gone, which frees its serving thread.
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);

// Takes as long for a near miss as for a wild guess.
bool same_secret(std::string_view given, std::string_view secret) {
  unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    diff |= static_cast<unsigned char>(g ^ secret[i]);
  }
  return diff == 0;
}

// True when the client has closed its end of `sock` (or the connection broke). Data it
// sends is left unread: it says nothing about whether the client still listens.
bool peer_gone(int sock) {
  if (sock < 0) return false;
  pollfd pfd{sock, POLLRDHUP, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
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

// Valid JSON whose first token opens an object; checked without building the document (the
// command parses it again where it runs).
bool is_json_object(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && text[first] == '{' && nlohmann::json::accept(text);
}

}  // namespace

namespace detail {

void refuse(httplib::Response& res, int status) {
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

}  // namespace detail

// ---------------------------------------------------------------------------------------
// The gate

bool BrowserServer::Impl::host_and_origin_ok(const httplib::Request& req) const {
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

bool BrowserServer::Impl::token_ok(const httplib::Request& req) const {
  std::optional<std::string> given;
  // A stream or an image is opened by the browser itself, which sends no header of ours.
  if (req.path == "/events" || req.path == "/local-file") {
    if (req.get_param_value_count("token") == 1) given = req.get_param_value("token");
  } else {
    given = single_header(req, kTokenHeader);
  }
  return given && same_secret(*given, token);
}

bool BrowserServer::Impl::admit(const httplib::Request& req, httplib::Response& res) const {
  if (!host_and_origin_ok(req) || (is_protected_path(req.path) && !token_ok(req))) {
    refuse(res);
    return false;
  }
  return true;
}

httplib::Server::HandlerResponse BrowserServer::Impl::gate(const httplib::Request& req,
                                                           httplib::Response& res) {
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
    // Many bodies at once, each within the limit, could still fill memory: the body is
    // read only when it fits beside those of the requests being served.
    if (t_connection && !http.take_body(t_connection, length)) {
      refused(413);
      res.set_content(std::string(kBudgetRefusal) + "\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  if (t_stream) t_stream->head_admitted();
  if (t_connection) http.mark_busy(t_connection);
  return httplib::Server::HandlerResponse::Unhandled;
}

// ---------------------------------------------------------------------------------------
// Routes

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
// the events between pages, OS information and self-update are answered, the others are
// refused as the desktop refuses a facility it does not implement. A call the window is not granted is refused first. Both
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
  // The server runs on the machine of the page that asks: its OS is the page's.
  if (const auto os = os_info_answer(command)) return reply(true, *os);
  if (is_updater_call(command)) {
    auto emit = [window](const std::string& event, const std::string& payload_json) {
      BrowserShell::instance().emit_to(window, event, payload_json);
    };
    return call_updater(command, body, std::move(emit), reply);
  }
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
  // The connection this stream goes out on (the gate marked it for this thread, which also
  // runs the content provider below).
  const int sock = t_stream != nullptr ? t_stream->socket() : -1;
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream, sock](std::size_t, httplib::DataSink& sink) {
        std::deque<std::string> frames;
        bool closed = false;
        {
          const auto keep_alive_at = Clock::now() + kKeepAliveInterval;
          std::unique_lock lock(stream->mutex);
          while (!stream->closed && stream->frames.empty()) {
            const auto now = Clock::now();
            if (now >= keep_alive_at) break;
            stream->cv.wait_for(lock, std::min<Clock::duration>(kWaitSlice, keep_alive_at - now));
            // A page that closed its stream frees the slot now, not when the next
            // keep-alive fails to go out: a page that reloads often would otherwise use up
            // the streams and be refused.
            if (peer_gone(sock)) return false;
          }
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

}  // namespace korvane::shell
