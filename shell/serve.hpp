#pragma once
// Browser mode: the embedded web UI and the IPC commands over loopback HTTP, so the real UI
// runs over the real core in an ordinary browser (the end-to-end tests drive it that way).
// It starts only behind the explicit `--serve` flag and never opens a window.
//
// Wire protocol (ui/src/lib/ipc.ts speaks it; the e2e scripts read the first line):
//   stdout, once ready:  "Korvane is serving on http://127.0.0.1:<port>/#token=<token>"
//   GET  /<path>          the embedded assets, exactly as the desktop scheme serves them
//   POST /ipc/<command>   headers X-Korvane-Token, optional X-Korvane-Window (main |
//                         merge-editor); body: the argument object (empty: {}; anything that
//                         is not a JSON object: a raw byte payload). Answer 200 with
//                         {"ok":true,"value":…} or {"ok":false,"error":…}
//   GET  /events?token=…[&window=main|merge-editor]
//                         server-sent events, one `data:` line {"event":…,"payload":…} each;
//                         with `window`, events sent to another window only are left out
//   GET  /local-file?path=<URL-encoded absolute path>&token=…
//                         an image file of an open repository (app/services/local_file.hpp), 404 for
//                         anything else; the token travels in the address because an <img>
//                         cannot send a header
// Every /ipc, /events and /local-file request needs the per-start token; a foreign Host or
// Origin is refused on every path. Refusals are 403 and run nothing. No CORS header is ever
// sent. A body past 64 MB, or one that would take the bodies of the requests being served
// past body_bytes_in_flight, is refused with 413 from its head, before it is read.
//
// Shell facilities ("event:emit", "dialog:open"… see facilities.hpp) are checked against the
// calling window's grants (app_config) as on the desktop; of the granted ones, event:emit,
// event:emit_to and app:launch_paths (the paths given after --serve) are answered here, the
// others are refused as a facility this shell does not implement ("<name> is not supported
// by this shell"). Menu calls of the command layer succeed and do nothing; a webview reload
// becomes the event "webview-reload-requested" {"window": label}.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "shell/request_budget.hpp"

namespace korvane::shell {

struct BrowserModeOptions {
  int port = 0;  // 0: the system picks a free port
  // What "app:launch_paths" answers: the repositories named on the command line
  // (launch_paths.hpp).
  std::vector<std::string> launch_paths = {};
  // The most bytes of request bodies held at once (request_budget.hpp).
  std::size_t body_bytes_in_flight = kMaxBodyBytesInFlight;
};

// True when the command line holds `--serve`.
bool wants_browser_mode(int argc, const char* const* argv);
// Reads `--serve [--port N] [path…]` (also `--port=N`; after "--" every argument is a
// path); argv[0] is the program. Paths are kept as launch_paths() keeps them. Error: the
// text to print for a missing or bad port or an option browser mode does not know.
Expected<BrowserModeOptions, std::string> parse_browser_mode_args(int argc,
                                                                  const char* const* argv);

// The server, runnable in-process (tests start it on port 0). Serving threads, the event
// streams and the browser mode's main loop (where commands are dispatched and run_on_main
// work runs) live from start() until stop().
class BrowserServer {
 public:
  // Binds 127.0.0.1:<port> and serves from background threads; error: why it could not.
  // Installs browser mode's ShellControl and EventSink for the command layer; events go to
  // the streams of every running server. Ignores SIGPIPE for the process (the HTTP library
  // writes to sockets without MSG_NOSIGNAL), as the process runner does.
  static Expected<std::unique_ptr<BrowserServer>, std::string> start(
      const BrowserModeOptions& options);

  ~BrowserServer();  // stop()
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Ends the event streams, answers IPC requests still waiting for a command with 503,
  // stops the main loop and waits for every serving thread. Idempotent.
  void stop();

  int port() const;
  // 64 lowercase hex digits from the system's CSPRNG, fresh for every server.
  const std::string& token() const;
  // "http://127.0.0.1:<port>/#token=<token>": the fragment never reaches the server, so
  // the page reads the token from its own address.
  std::string url() const;
  // The line printed on standard output once the server is ready.
  std::string serving_line() const;

  // Event streams currently open (tests wait for a stream before emitting).
  std::size_t open_event_streams() const;
  // The bytes of request bodies held now, and the most held at once since the start.
  std::size_t body_bytes_in_flight() const;
  std::size_t body_bytes_in_flight_peak() const;

  struct Impl;

 private:
  explicit BrowserServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// `korvane --serve`: registers the commands (once per process), starts the server, runs the
// shared set-up steps (app::on_setup) on its main loop, prints serving_line() to standard
// output (flushed) and serves until SIGINT, SIGTERM or SIGHUP (then app::on_exit). Returns
// the process exit code: 0 after a signal, 1 when the server could not start (the reason
// goes to standard error).
int run_browser_mode(const BrowserModeOptions& options);

}  // namespace korvane::shell
