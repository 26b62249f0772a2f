/*
 * Runs BrowserServer inside the test process and talks to it over loopback, with an HTTP client
 * for ordinary requests and raw sockets for half-sent, oversized or very slow ones. The Serve
 * fixture starts a server for each of its tests, and its post and call helpers send commands to
 * handlers that are registered here and record, fail or delay their run. Those handlers and their
 * globals are shared by the whole process, so a test that uses serve_hold or serve_wait has to
 * install its promise or future before it sends the request. Streams and body reservations come
 * and go on other threads, so tests poll the server's counters before they go on.
 */
#include "shell/serve.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands/error.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "shell/assets.hpp"
#include "shell/request_budget.hpp"
#include "shell/serve_guard.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::shell {
namespace {
namespace serve_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

// Commands of this test only, in the process-wide registry the server dispatches to.
std::atomic<int> g_probe_runs{0};
// Written by serve_probe before it answers, so a test that holds the answer can read which thread
// ran the call.
std::atomic<std::thread::id> g_probe_thread{};
// Guards g_hold_release and g_wait_release, which a test replaces on its own thread while a
// command reads them on another.
std::mutex g_hold_mutex;
// The promise serve_hold waits for. A promise gives out its future only once, so each installed
// promise serves a single call of that command.
std::shared_ptr<std::promise<void>> g_hold_release;
// What every running serve_wait waits for.
std::shared_future<void> g_wait_release;

// The registry outlives the single tests, so the commands are added once per process, however many
// tests call this.
void register_test_commands() {
  static std::once_flag once;
  std::call_once(once, [] {
    app::Registry& r = app::registry();
    // Synchronous, so the server runs it on its loop thread. It returns the window the request was
    // attributed to, which lets a test see how the window header was read.
    r.add_sync("serve_probe", [](const app::Args& args) -> app::CommandResult {
      g_probe_runs++;
      g_probe_thread = std::this_thread::get_id();
      return json{{"window", args.window()}};
    });
    r.add_async("serve_echo", [](const app::Args& args) -> app::CommandResult {
      auto name = args.required<std::string>("name");
      if (!name) return unexpected(name.error());
      return json(*name);
    });
    r.add_async("serve_fail", [](const app::Args&) -> app::CommandResult {
      return unexpected(CommandError::structured(ErrorCode::RepoNotFound, "gone", "open"));
    });
    // Blocks until the test sets the promise. The mutex is held only while the future is taken:
    // held across the wait, it would block whoever else needs one of the two globals.
    r.add_async("serve_hold", [](const app::Args&) -> app::CommandResult {
      std::shared_future<void> released;
      {
        std::lock_guard lock(g_hold_mutex);
        released = g_hold_release->get_future().share();
      }
      released.wait();
      return json("late");
    });
    // Copies a shared future instead of drawing one from a promise, so several calls can wait at
    // once and a single set_value lets them all go.
    r.add_async("serve_wait", [](const app::Args&) -> app::CommandResult {
      std::shared_future<void> released;
      {
        std::lock_guard lock(g_hold_mutex);
        released = g_wait_release;
      }
      released.wait();
      return json("released");
    });
  });
}

// Each test gets its own server, with its own port and token. The helpers read both from the
// server, so no test depends on a fixed port.
class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    register_test_commands();
    auto started = BrowserServer::start({});
    // A fatal failure in SetUp keeps the test body from running, so the tests use `server` without
    // checking it.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // The counter still holds the runs of earlier tests, and several tests compare it with an
    // exact number.
    g_probe_runs = 0;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
  std::string origin() const { return "http://" + host(); }

  // Each request gets a new client and with it a new connection. The read timeout turns a server
  // that never answers into an empty result, which the tests assert on, instead of a hang.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(10s);
    return c;
  }

  // Adds no token or origin by itself, so a test can leave them out, repeat them or send wrong
  // ones. The library fills in Host unless the headers already name one.
  httplib::Result post(const std::string& command, const std::string& body,
                       httplib::Headers headers) const {
    return client().Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }

  // A request with the right token and the server's own origin. It names no window, which the
  // server takes as the main window.
  httplib::Result call(const std::string& command, const std::string& body = "") const {
    return post(command, body, {{"X-Korvane-Token", server->token()}, {"Origin", origin()}});
  }

  std::unique_ptr<BrowserServer> server;
};

// ---------------------------------------------------------------------------------------
// The URL line and the command line

TEST_F(Serve, PrintsOneUrlLineWithAFreshLongHexToken) {
  // regex_match has to cover the whole line, so text before or after the address fails the test.
  // The two groups are the port and the token; the token sits behind `#`, a part of the address
  // that browsers do not send with a request.
  const std::regex line(R"(Korvane is serving on http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32,}))");
  std::smatch m;
  const std::string text = server->serving_line();
  ASSERT_TRUE(std::regex_match(text, m, line)) << text;
  EXPECT_EQ(std::stoi(m[1].str()), server->port());
  EXPECT_EQ(m[2].str(), server->token());

  // The first server is still running here, so this also shows that two can run side by side in
  // one process.
  auto second = BrowserServer::start({});
  ASSERT_TRUE(second);
  EXPECT_NE((*second)->token(), server->token());
  EXPECT_NE((*second)->port(), server->port());
}

TEST_F(Serve, ReportsAPortThatIsAlreadyTaken) {
  // The fixture's server holds this port. The failure comes back as a value, and its text has to
  // name the port so that the user can tell which one was taken.
  auto clash = BrowserServer::start({.port = server->port()});
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().find(std::to_string(server->port())), std::string::npos);
}

TEST(ServeArgs, ReadsServeAndPort) {
  struct Case {
    std::vector<const char*> argv;
    std::optional<int> port;  // absent: refused
  };
  // Without --port the result is 0, the same as for an explicit 0. The upper bound lies between
  // 65535 and 65536, `80x` shows that the whole value has to be a number, and a port without
  // --serve is refused as well.
  const Case cases[] = {
      {{"korvane", "--serve"}, 0},
      {{"korvane", "--serve", "--port", "8123"}, 8123},
      {{"korvane", "--port=0", "--serve"}, 0},
      {{"korvane", "--serve", "--port", "65535"}, 65535},
      {{"korvane", "--serve", "--port"}, std::nullopt},
      {{"korvane", "--serve", "--port", "65536"}, std::nullopt},
      {{"korvane", "--serve", "--port", "-1"}, std::nullopt},
      {{"korvane", "--serve", "--port", "80x"}, std::nullopt},
      {{"korvane", "--serve", "--port="}, std::nullopt},
      {{"korvane", "--serve", "--verbose"}, std::nullopt},
      {{"korvane", "--port", "1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const int argc = static_cast<int>(c.argv.size());
    const auto parsed = parse_browser_mode_args(argc, c.argv.data());
    // Names the row by its third word if it has one and by its second otherwise; each row has at
    // least two words.
    const std::string where = c.argv.size() > 2 ? c.argv[2] : c.argv[1];
    // Comparing presence first makes the dereference of c.port below valid: when the parse gave a
    // value, the row holds one too.
    ASSERT_EQ(parsed.has_value(), c.port.has_value()) << where;
    if (parsed) {
      EXPECT_EQ(parsed->port, *c.port) << where;
    }
  }
  const char* desktop[] = {"korvane"};
  // --serve comes last here, behind an option and its value, so the check has to look at more than
  // the first argument.
  const char* serve[] = {"korvane", "--port", "1", "--serve"};
  EXPECT_FALSE(wants_browser_mode(1, desktop));
  EXPECT_TRUE(wants_browser_mode(4, serve));
}

TEST(ServeArgs, KeepsTheDirectoriesNamedBesideTheOptions) {
  TempRepo one;
  TempRepo two;
  // argv below holds pointers into these strings, so they are named variables that outlive the
  // parse rather than temporaries.
  const std::string first = one.dir();
  const std::string second = two.dir();
  const std::string file = first + "/a.txt";
  one.write("a.txt", "x");
  const std::string dash_dir = second + "/-dash";
  fs::create_directories(dash_dir);
  // Beside the three directories stand the port's value, a regular file and a path that does not
  // exist. None of these may turn up among the launch paths, and the directory after `--` must
  // still be found.
  const char* argv[] = {"korvane",    first.c_str(),  "--serve",      "--port", "0",
                        file.c_str(), "/no/such/dir", second.c_str(), "--",     dash_dir.c_str()};
  const auto parsed = parse_browser_mode_args(static_cast<int>(std::size(argv)), argv);
  ASSERT_TRUE(parsed) << parsed.error();
  const std::vector<std::string> expected = {fs::canonical(one.path()).string(),
                                             fs::canonical(two.path()).string(),
                                             fs::canonical(dash_dir).string()};
  EXPECT_EQ(parsed->launch_paths, expected);
  EXPECT_EQ(parsed->port, 0);
}

// ---------------------------------------------------------------------------------------
// IPC

TEST_F(Serve, AnswersACommandWithItsValueAndTheCallingWindow) {
  auto res = call("serve_probe");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"ok":true,"value":{"window":"main"}})"));

  // The other served origin, and the merge-editor window.
  const std::string local = "localhost:" + std::to_string(server->port());
  res = post("serve_probe", "{}",
             {{"X-Korvane-Token", server->token()}, {"Host", local}, {"Origin", "http://" + local},
              {"X-Korvane-Window", "merge-editor"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["value"]["window"], "merge-editor");
  // SetUp set the counter to zero, so 2 means that each of the two requests ran the command
  // exactly once.
  EXPECT_EQ(g_probe_runs, 2);
}

// A command that fails or does not exist is still answered with status 200, and `ok` tells success
// from failure. The 403 answers tested further down are for requests that never reach a command.
TEST_F(Serve, AnswersRejectionsWithTheRegistrysValue) {
  // A body that is no JSON object, be it an array, a string or text that does not parse, counts as
  // a bytes payload and gets this message. An empty body counts as an object without keys and gets
  // the one below it.
  const std::string bytes =
      "invalid args `name` for command `serve_echo`: command serve_echo expected a value for "
      "key name but the IPC call used a bytes payload";
  const std::string missing =
      "invalid args `name` for command `serve_echo`: command serve_echo missing required key name";
  struct Case {
    const char* command;
    const char* body;
    json expected;  // the whole answer
  };
  const Case cases[] = {
      {"nope", "", {{"ok", false}, {"error", "Command nope not found"}}},
      {"serve_echo", R"({"name":"a b"})", {{"ok", true}, {"value", "a b"}}},
      {"serve_echo", "", {{"ok", false}, {"error", {{"code", "INTERNAL"}, {"message", missing}}}}},
      {"serve_echo", R"([{"name":"a"}])", {{"ok", false}, {"error", {{"code", "INTERNAL"}, {"message", bytes}}}}},
      {"serve_echo", R"("name")", {{"ok", false}, {"error", {{"code", "INTERNAL"}, {"message", bytes}}}}},
      {"serve_echo", "not json", {{"ok", false}, {"error", {{"code", "INTERNAL"}, {"message", bytes}}}}},
      {"serve_fail", "{}",
       {{"ok", false},
        {"error", {{"code", "REPO_NOT_FOUND"}, {"message", "gone"}, {"operation", "open"}}}}},
  };
  for (const Case& c : cases) {
    auto res = call(c.command, c.body);
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, 200);
    // Compared as parsed values, so key order and spacing do not matter here; the check after the
    // loop pins the bytes of one answer.
    EXPECT_EQ(json::parse(res->body), c.expected) << c.command << " " << c.body;
  }
  // The exact bytes of the not-found answer, which the page shows as it comes.
  EXPECT_EQ(call("nope")->body, R"({"ok":false,"error":"Command nope not found"})");
}

TEST_F(Serve, RefusesRequestsWithoutTheTokenOrFromAForeignHostOrOriginAndRunsNothing) {
  const std::string token = server->token();
  const std::string port = std::to_string(server->port());
  // A valid port other than the server's: one higher, or 1 when the server has 65535, where adding
  // one would leave the range.
  const std::string other_port = std::to_string(server->port() == 65535 ? 1 : server->port() + 1);
  std::string near_miss = token;
  // Changes the last character only, so length and all other characters still match. A comparison
  // that stops early would let this token through.
  near_miss.back() = near_miss.back() == '0' ? '1' : '0';
  std::string upper = token;
  // The token is lower-case hex, so raising its letters tests that case counts. The cast to
  // unsigned char is needed because toupper is undefined for negative values other than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  // Apart from the token rows, each row carries the right token and is wrong in one other respect.
  // The rows with a doubled header repeat a valid value: a second copy is refused in itself, so
  // the server never has to choose between two.
  const Case cases[] = {
      {"no token", {}},
      {"empty token", {{"X-Korvane-Token", ""}}},
      {"one character off", {{"X-Korvane-Token", near_miss}}},
      {"a prefix", {{"X-Korvane-Token", token.substr(0, token.size() - 1)}}},
      {"a longer text", {{"X-Korvane-Token", token + "0"}}},
      {"other case", {{"X-Korvane-Token", upper}}},
      {"token twice", {{"X-Korvane-Token", token}, {"X-Korvane-Token", token}}},
      {"foreign host", {{"X-Korvane-Token", token}, {"Host", "evil.example:" + port}}},
      {"other port", {{"X-Korvane-Token", token}, {"Host", "127.0.0.1:" + other_port}}},
      {"host without port", {{"X-Korvane-Token", token}, {"Host", "localhost"}}},
      {"foreign origin", {{"X-Korvane-Token", token}, {"Origin", "http://evil.example"}}},
      {"opaque origin", {{"X-Korvane-Token", token}, {"Origin", "null"}}},
      {"https origin", {{"X-Korvane-Token", token}, {"Origin", "https://127.0.0.1:" + port}}},
      {"origin on other port",
       {{"X-Korvane-Token", token}, {"Origin", "http://127.0.0.1:" + other_port}}},
      {"unknown window", {{"X-Korvane-Token", token}, {"X-Korvane-Window", "settings"}}},
      {"window twice",
       {{"X-Korvane-Token", token}, {"X-Korvane-Window", "main"}, {"X-Korvane-Window", "main"}}},
  };
  for (const Case& c : cases) {
    auto res = post("serve_probe", "{}", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    // A command's answer has an `ok` member, so its absence shows that the refusal cannot be
    // mistaken for a command's result.
    EXPECT_EQ(res->body.find("\"ok\""), std::string::npos) << c.what;
    // rfind with position 0 matches only at the start of the name, which makes this a prefix test.
    // Without such headers a browser does not let a page of another origin read the answer.
    for (const auto& [name, value] : res->headers) {
      EXPECT_NE(name.rfind("Access-Control-", 0), 0u) << c.what << ": " << name;
    }
  }
  // The status alone would not show whether the command ran before the refusal; the counter does.
  EXPECT_EQ(g_probe_runs, 0);

  // Static assets are public, but a foreign Host or Origin is refused there too.
  auto page = client().Get("/", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  page = client().Get("/", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  // A CORS preflight gets no CORS answer.
  auto preflight = client().Options("/ipc/serve_probe", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 403);
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(Serve, RunsSynchronousCommandsAndMainThreadWorkOnItsOwnLoopThread) {
  ASSERT_EQ(call("serve_probe")->status, 200);
  // The command stored its thread before the answer was sent, so the value is settled once call
  // has returned.
  const std::thread::id dispatch_thread = g_probe_thread.load();
  EXPECT_NE(dispatch_thread, std::this_thread::get_id());

  app::ShellControl* control = app::shell();
  ASSERT_NE(control, nullptr);
  std::promise<std::thread::id> ran;
  // The work may run before get_future is called on the next line. That is fine, because the
  // promise's shared state exists from its construction and keeps the value.
  control->run_on_main([&ran] { ran.set_value(std::this_thread::get_id()); });
  auto ran_on = ran.get_future();
  // The bounded wait makes a loop that never runs the work a test failure instead of a hang.
  ASSERT_EQ(ran_on.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(ran_on.get(), dispatch_thread);

  // There is no native menu: the calls succeed and change nothing here.
  control->set_menu_item_checked("toggle-commit-bar", true);
  control->set_menu_items_enabled({"commit"}, false);
}

TEST_F(Serve, StopAnswersARequestStillWaitingForItsCommand) {
  auto release = std::make_shared<std::promise<void>>();
  {
    std::lock_guard lock(g_hold_mutex);
    g_hold_release = release;
  }
  // call blocks until it is answered, so it runs on a second thread while this one stops the
  // server.
  auto waiting = std::async(std::launch::async, [this] { return call("serve_hold"); });
  ASSERT_EQ(waiting.wait_for(300ms), std::future_status::timeout);  // the command holds

  server->stop();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  auto res = waiting.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  // Set only now, so the 503 above came while the command was still blocked. It also ends that
  // wait: g_hold_release still owns the promise, so nothing else would wake the command.
  release->set_value();  // the late answer of the command goes nowhere
}

TEST_F(Serve, ChecksShellFacilitiesAgainstTheCallingWindowsGrants) {
  struct Case {
    const char* window;
    const char* command;
    const char* body;
    json expected;
  };
  // The grant is checked before the support: dialog:open is "not allowed" in merge-editor, which
  // lacks the grant, and "not supported" in main, which has it. Bad arguments are likewise
  // reported only to a window that may use the facility.
  const Case cases[] = {
      {"merge-editor", "dialog:open", "{}",
       {{"ok", false}, {"error", "dialog:open is not allowed in the window merge-editor"}}},
      {"merge-editor", "process:exit", "{}",
       {{"ok", false}, {"error", "process:exit is not allowed in the window merge-editor"}}},
      // Granted, but a browser tab has no native dialog or window of its own.
      {"main", "dialog:open", "{}",
       {{"ok", false}, {"error", "dialog:open is not supported by this shell"}}},
      {"merge-editor", "window:close", "{}",
       {{"ok", false}, {"error", "window:close is not supported by this shell"}}},
      {"merge-editor", "event:emit", R"({"event":"merge-saved","payload":1})",
       {{"ok", true}, {"value", nullptr}}},
      {"main", "event:emit", "{}", {{"ok", false}, {"error", "event:emit needs an event"}}},
      // The server's machine is the page's: OS information and self-update are answered,
      // in the main window only.
      {"main", "os:type", "{}", {{"ok", true}, {"value", "linux"}}},
      {"merge-editor", "os:type", "{}",
       {{"ok", false}, {"error", "os:type is not allowed in the window merge-editor"}}},
      {"merge-editor", "updater:check", "{}",
       {{"ok", false}, {"error", "updater:check is not allowed in the window merge-editor"}}},
      {"main", "updater:download_and_install", R"({"id":424242})",
       {{"ok", false}, {"error", "No such update; check for updates again"}}},
      {"main", "updater:download_and_install", "{}",
       {{"ok", false}, {"error", "updater:download_and_install needs the id of a found update"}}},
      {"main", "event:emit_to", R"({"event":"x"})",
       {{"ok", false}, {"error", "event:emit_to needs a target"}}},
      // As on the desktop: a facility name nobody grants.
      {"main", "nosuch:thing", "{}",
       {{"ok", false}, {"error", "nosuch:thing is not allowed in the window main"}}},
      // A name that is not UTF-8 is still answered.
      {"main", "x:\xff", "{}",
       {{"ok", false}, {"error", "x:\xef\xbf\xbd is not allowed in the window main"}}},
      {"main", "\xff", "{}", {{"ok", false}, {"error", "Command \xef\xbf\xbd not found"}}},
  };
  // The last two rows send the single byte 0xff and expect EF BF BD, the UTF-8 form of the
  // replacement character U+FFFD, in its place, because JSON text cannot carry a stray 0xff.
  for (const Case& c : cases) {
    // These requests carry no Origin header and are accepted: an Origin has to match only when
    // there is one.
    auto res = post(c.command, c.body, {{"X-Korvane-Token", server->token()},
                                        {"X-Korvane-Window", c.window}});
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, 200) << c.command;
    EXPECT_EQ(json::parse(res->body), c.expected) << c.window << " " << c.command;
  }
}

TEST_F(Serve, AnswersTheLaunchPathsToTheMainWindowOnly) {
  const auto ask = [](const BrowserServer& srv, const char* window) {
    httplib::Client c("127.0.0.1", srv.port());
    auto res = c.Post("/ipc/app:launch_paths",
                      {{"X-Korvane-Token", srv.token()}, {"X-Korvane-Window", window}}, "{}",
                      "application/json");
    // Without an answer this gives a JSON null, which equals none of the expected objects, so a
    // lost connection shows up as a failed comparison.
    return res ? json::parse(res->body) : json();
  };
  // With no paths given the value is an empty array, not null, so the page can treat both cases as
  // a list.
  EXPECT_EQ(ask(*server, "main"), json({{"ok", true}, {"value", json::array()}}));
  auto with_paths = BrowserServer::start({.port = 0, .launch_paths = {"/r/one", "/r/two"}});
  ASSERT_TRUE(with_paths) << with_paths.error();
  // The inner braces make an array. The library builds an object only when every element is itself
  // a pair that starts with a string, as in the outer braces.
  EXPECT_EQ(ask(**with_paths, "main"), json({{"ok", true}, {"value", {"/r/one", "/r/two"}}}));
  EXPECT_EQ(ask(**with_paths, "merge-editor"),
            json({{"ok", false},
                  {"error", "app:launch_paths is not allowed in the window merge-editor"}}));
}

TEST_F(Serve, SendsCommandAnswersUncompressedWhateverTheClientAccepts) {
  // Compressing answers on a loopback connection only costs time: the history's pages
  // took longer to compress than to send.
  httplib::Client c("127.0.0.1", server->port());
  // Keeps the client from decoding a compressed body, so the parse below succeeds only if the
  // bytes were sent plain.
  c.set_decompress(false);
  auto res = c.Post("/ipc/app:launch_paths",
                    {{"X-Korvane-Token", server->token()}, {"Accept-Encoding", "br, gzip"}},
                    "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // get_header_value gives an empty text for an absent header, so this means that no encoding was
  // announced.
  EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(res->body), json({{"ok", true}, {"value", json::array()}}));
}

TEST_F(Serve, ServesImagesOfOpenRepositoriesOnlyWithTheTokenInTheAddress) {
  TempRepo repo;
  // Eight signature bytes followed by filler. Nothing decodes the image; the test only compares
  // bytes.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  repo.write("img/a b.png", png).write("x.svg", "<svg/>").write("secret.txt", "s");
  TempRepo never_opened;
  never_opened.write("b.png", png);
  // The link lies inside the open repository but leads out of it, so the request has to be judged
  // by where the path ends up and not by how it is spelled.
  fs::create_symlink(never_opened.path() / "b.png", repo.path() / "escape.png");
  // Opening the repository through the pool is what makes its images available. never_opened does
  // not go through it, so its image must stay out of reach by every route.
  ASSERT_TRUE(app::repo_pool().get(repo.dir()));

  const std::string token = server->token();
  const auto get = [&](const std::string& path, const std::string& query_token,
                       httplib::Headers headers = {}) {
    std::string target = "/local-file?path=" + httplib::detail::encode_query_param(path);
    // An empty query_token leaves the parameter out altogether instead of sending it empty.
    if (!query_token.empty()) target += "&token=" + query_token;
    return client().Get(target.c_str(), headers);
  };

  auto ok = get(repo.dir() + "/img/a b.png", token);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, png);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-cache");
  // nosniff holds the browser to the declared image type, whatever the bytes of a repository's
  // file look like.
  EXPECT_EQ(ok->get_header_value("X-Content-Type-Options"), "nosniff");

  struct Case {
    std::string path;
    std::string token;
    int status;
    httplib::Headers headers = {};
  };
  // With a valid token, a path that may not be served gives 404; a missing or wrong token or a
  // foreign origin gives 403, even for a servable image. The row with `/img/../../` climbs two
  // levels and so leaves the repository. The token in the header alone is not enough: it has to be
  // in the address, since an image element cannot send headers of its own.
  const Case cases[] = {
      {repo.dir() + "/x.svg", token, 404},
      {repo.dir() + "/secret.txt", token, 404},
      {repo.dir() + "/escape.png", token, 404},
      {repo.dir() + "/img/../../" + never_opened.path().filename().string() + "/b.png", token, 404},
      {never_opened.dir() + "/b.png", token, 404},
      {repo.dir() + "/img", token, 404},
      {repo.dir() + "/img/a b.png", "", 403},
      {repo.dir() + "/img/a b.png", token + "0", 403},
      {repo.dir() + "/img/a b.png", "", 403, {{"X-Korvane-Token", token}}},
      {repo.dir() + "/img/a b.png", token, 403, {{"Origin", "http://evil.example"}}},
  };
  for (const Case& c : cases) {
    auto res = get(c.path, c.token, c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << " token " << c.token.size();
    // Whatever the status, the body of a refusal must not contain the image.
    EXPECT_NE(res->body, png) << c.path;
  }
  // Exactly one path.
  auto two = client().Get(("/local-file?path=" +
                           httplib::detail::encode_query_param(repo.dir() + "/img/a b.png") +
                           "&path=x&token=" + token)
                              .c_str());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->status, 404);
}

TEST_F(Serve, ServesTheEmbeddedAssetsWithoutTokenAsTheDesktopSchemeDoes) {
  for (const char* path : {"/", "/index.html", "/no/such/page"}) {
    // The expected answer comes from the embedded assets in this same process, so the test holds
    // for whatever UI was built in.
    const auto expected = embedded_assets().serve(path);
    auto res = client().Get(path);
    ASSERT_TRUE(res) << path;
    if (!expected) {  // the UI was not built into this test binary
      EXPECT_EQ(res->status, 404) << path;
      continue;
    }
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, expected->body) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), expected->content_type) << path;
    // An asset without a policy gives an empty text on both sides, so the server must not invent a
    // policy for it.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              expected->content_security_policy.value_or(""))
        << path;
  }
}

TEST_F(Serve, SendsStoredBrotliBytesAsTheyAreToAClientThatTakesBrotli) {
  int checked = 0;
  for (const AssetEntry& entry : embedded_assets().entries()) {
    // Only scripts and style sheets are looked at, and the loop ends after three of them.
    if (!entry.key.ends_with(".js") && !entry.key.ends_with(".css")) continue;
    const std::string path(entry.key);
    const auto plain = embedded_assets().serve(path);
    ASSERT_TRUE(plain) << path;

    auto c = client();
    c.set_decompress(false);
    // `br` stands second in the list and carries a quality value, so the server has to read the
    // header as a list instead of comparing it with the bare word.
    auto br = c.Get(path.c_str(), {{"Accept-Encoding", "gzip, br;q=1.0"}});
    ASSERT_TRUE(br) << path;
    EXPECT_EQ(br->status, 200) << path;
    EXPECT_EQ(br->get_header_value("Content-Encoding"), "br") << path;
    EXPECT_EQ(br->get_header_value("Content-Type"), plain->content_type) << path;
    // The stored bytes can contain zeros and have no terminator to rely on, so the string is built
    // with its explicit size.
    EXPECT_EQ(br->body, std::string(reinterpret_cast<const char*>(entry.brotli), entry.brotli_size))
        << path;

    // The same asset for a client that does not take brotli: it has to get the decoded body, with
    // no encoding announced.
    auto identity = c.Get(path.c_str(), {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(identity) << path;
    EXPECT_EQ(identity->get_header_value("Content-Encoding"), "") << path;
    EXPECT_EQ(identity->body, plain->body) << path;
    if (++checked == 3) break;
  }
  // Reported as skipped instead of passed, so a binary without the UI does not look as if it had
  // been checked.
  if (checked == 0) GTEST_SKIP() << "the UI was not built into this test binary";
}

// ---------------------------------------------------------------------------------------
// Events

// Reads an event stream on a thread until `want` frames arrived or the stream ended.
class EventReader {
 public:
  // Get blocks for as long as the stream is open, so it runs on a thread of its own. That thread
  // is started in the constructor's body, when all members exist: started from the initializer
  // list, it could use mutex_ and cv_ before they are constructed, as they are declared after
  // thread_.
  EventReader(int port, std::string target) : client_("127.0.0.1", port) {
    thread_ = std::thread([this, target = std::move(target)] {
      auto res = client_.Get(
          target.c_str(),
          [this](const httplib::Response& r) {
            std::lock_guard lock(mutex_);
            status_ = r.status;
            content_type_ = r.get_header_value("Content-Type");
            return true;
          },
          [this](const char* data, std::size_t n) {
            std::lock_guard lock(mutex_);
            // The whole text is kept, because a chunk can end in the middle of a frame and the
            // rest arrives with a later one.
            text_.append(data, n);
            cv_.notify_all();
            // Returning false makes the library cancel the request. This is how done_ ends a
            // stream that is still delivering.
            return !done_;
          });
      std::lock_guard lock(mutex_);
      // Fills in the status if the header callback did not run. A request that failed altogether
      // has no result and leaves 0.
      if (res && status_ == 0) status_ = res->status;
      // Lets waiting callers return at once when the stream was refused or has ended, since no
      // more data can come.
      ended_ = true;
      cv_.notify_all();
    });
  }
  ~EventReader() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    // stop frees a Get that is blocked on a silent stream, where done_ would not be looked at
    // before the next data. The lock has to be released by now: the reader thread takes it on its
    // way out, and join would otherwise wait forever.
    client_.stop();
    thread_.join();
  }

  // The `data:` lines received once `count` of them are there, or what arrived by then.
  std::vector<std::string> wait_for_data(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is evaluated with the lock held, so it calls data_lines, which does not lock,
    // and not text(), which would lock the same mutex again.
    cv_.wait_for(lock, 10s, [&] { return ended_ || data_lines().size() >= count; });
    return data_lines();
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int status() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return ended_ || status_ != 0; });
    return status_;
  }
  std::string content_type() {
    std::lock_guard lock(mutex_);
    return content_type_;
  }

 private:
  // Call it with mutex_ held. It takes complete frames only: for `data: A`, a blank line and an
  // unfinished `data: B`, the first frame starts at 0 and ends at 7, which gives 7 - 0 - 6 = 1
  // character, `A`. The unfinished one is left for a later call, which scans the text again from
  // the start.
  std::vector<std::string> data_lines() const {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = text_.find("data: ", pos)) != std::string::npos) {
      const std::size_t end = text_.find("\n\n", pos);
      if (end == std::string::npos) break;
      out.push_back(text_.substr(pos + 6, end - pos - 6));
      pos = end;
    }
    return out;
  }

  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  std::string content_type_;
  int status_ = 0;
  bool ended_ = false;
  bool done_ = false;
};

// Polls every 5 ms for about ten seconds, for counters that give no notice when they change. The
// condition is tested before the clock, so one that already holds returns without sleeping.
bool wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(Serve, FansEmittedEventsOutToEveryOpenStream) {
  const std::string target = "/events?token=" + server->token();
  EventReader first(server->port(), target);
  EventReader second(server->port(), target);
  // Nothing is emitted before both streams are counted, so each of them can be held to all three
  // events.
  ASSERT_TRUE(wait_until([&] { return server->open_event_streams() == 2; }));
  EXPECT_EQ(first.status(), 200);
  EXPECT_EQ(first.content_type(), "text/event-stream");

  app::emit("repo-fs-changed", json{{"repoPath", "/tmp/a b"}});
  // A payload written with line breaks still travels as one data line.
  app::emit_json("menu:commit", "{\n  \"x\": \"line\\nbreak\"\n}");
  // There is no native webview to reload here, so the request reaches the page as an event, the
  // third one expected below.
  app::shell()->reload_webview("main");

  // In the second frame each real line break has become one space: the brace is followed by that
  // space and the two of the indentation, three in all. The `\n` inside the string is a backslash
  // and a letter, not a line break, and stays as it is.
  const std::vector<std::string> expected = {
      R"({"event":"repo-fs-changed","payload":{"repoPath":"/tmp/a b"}})",
      R"({"event":"menu:commit","payload":{   "x": "line\nbreak" }})",
      R"({"event":"webview-reload-requested","payload":{"window":"main"}})",
  };
  EXPECT_EQ(first.wait_for_data(3), expected) << first.text();
  EXPECT_EQ(second.wait_for_data(3), expected) << second.text();
  // Line breaks between JSON tokens are mere white space, so the payload still parses to the value
  // that was emitted.
  EXPECT_EQ(json::parse(expected[1])["payload"]["x"], "line\nbreak");
}

TEST_F(Serve, SendsAnEventForOneWindowOnlyToThatWindowsStreams) {
  const std::string target = "/events?token=" + server->token();
  EventReader main_page(server->port(), target + "&window=main");
  EventReader merge_page(server->port(), target + "&window=merge-editor");
  EventReader unnamed(server->port(), target);
  ASSERT_TRUE(wait_until([&] { return server->open_event_streams() == 3; }));

  ASSERT_EQ(post("event:emit_to", R"({"target":"merge-editor","event":"one","payload":[1]})",
                 {{"X-Korvane-Token", server->token()}})
                ->status,
            200);
  ASSERT_EQ(post("event:emit", R"({"event":"all"})", {{"X-Korvane-Token", server->token()}})
                ->status,
            200);

  // The stream that names no window gets the targeted event as well. The emit without a payload
  // arrives with `null` in its place.
  const std::string one = R"({"event":"one","payload":[1]})";
  const std::string all = R"({"event":"all","payload":null})";
  EXPECT_EQ(merge_page.wait_for_data(2), (std::vector<std::string>{one, all}));
  EXPECT_EQ(unnamed.wait_for_data(2), (std::vector<std::string>{one, all}));
  // The targeted event was sent first, so had it gone to this stream it would stand before `all`.
  // Finding `all` as the first line proves its absence without waiting for something that should
  // not come.
  EXPECT_EQ(main_page.wait_for_data(1), (std::vector<std::string>{all}));
}

TEST_F(Serve, RefusesAnEventStreamWithoutTheTokenInItsAddress) {
  const std::string token = server->token();
  // The fourth address starts with the right token and adds a wrong one: a repeated parameter is
  // refused even when its first value is valid. The last has a good token but a window the server
  // does not know.
  const std::string cases[] = {"/events",
                               "/events?token=",
                               "/events?token=" + token + "0",
                               "/events?token=" + token + "&token=" + token + "0",
                               "/events?token=" + token + "&window=settings"};
  for (const std::string& target : cases) {
    auto res = client().Get(target.c_str());
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 403) << target;
  }
  // The header that IPC uses does not open a stream.
  auto res = client().Get("/events", {{"X-Korvane-Token", token}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // Nor does the right token from a foreign origin.
  res = client().Get(("/events?token=" + token).c_str(), {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // A refused request must not have taken up one of the limited stream slots.
  EXPECT_EQ(server->open_event_streams(), 0u);
}

TEST_F(Serve, StopEndsOpenEventStreams) {
  EventReader reader(server->port(), "/events?token=" + server->token());
  // stop has to meet a stream that is really open; called too early, it would leave nothing to
  // show.
  ASSERT_TRUE(wait_until([&] { return server->open_event_streams() == 1; }));
  server->stop();
  // Checked without waiting: when stop returns, the streams are already closed.
  EXPECT_EQ(server->open_event_streams(), 0u);
}


// ---------------------------------------------------------------------------------------
// Under load: clients that send too much, too slowly or nothing at all

// A plain connection to the server, for clients no HTTP library would imitate.
class RawClient {
 public:
  // A failed connect is only recorded. Callers ask connected(), or find out when their first send
  // fails.
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A server that stops reading fills the socket buffers, and a send would then block for good.
    // After five seconds it fails instead, and send_all returns false.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // makes writing to a closed connection an ordinary error; without it SIGPIPE would end the
      // whole test process.
      const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  // The status of the answer's first line, if one arrives within `limit`; 0 otherwise.
  int status_within(std::chrono::milliseconds limit) {
    // What is read here is used up, including bytes after the first line, so a later read_to_end
    // returns only the rest of the answer. An end of stream or an error before the line is
    // complete also gives 0.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.find("\r\n") == std::string::npos) {
      // The remaining time is worked out anew on each turn, so a server that sends byte by byte
      // cannot stretch the limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return 0;
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      got.append(buf, static_cast<std::size_t>(n));
    }
    std::smatch m;
    const std::string line = got.substr(0, got.find("\r\n"));
    if (!std::regex_match(line, m, std::regex(R"(HTTP/1\.1 (\d{3}) .*)"))) return 0;
    return std::stoi(m[1].str());
  }

  // The error the connection holds (a reset from the server shows here), 0 for none.
  int pending_error() const {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
  }

  // Ends the client's side: the server reads an end of stream after what was sent.
  void end_sending() { ::shutdown(fd_, SHUT_WR); }

  // Everything the server sends until it ends the connection, and how it ended it: "end" for
  // an orderly end of stream, "reset" for a reset, "timeout" when neither came within `limit`.
  std::pair<std::string, std::string> read_to_end(std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd pfd{fd_, POLLIN, 0};
      // A poll that fails is reported as "timeout" too, along with what had arrived by then.
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {got, "timeout"};
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return {got, "end"};
      if (n < 0) return {got, errno == ECONNRESET ? "reset" : std::strerror(errno)};
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

  // True when the server ends the connection within `limit` (end of file or reset).
  bool closed_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      // poll also reports a closed connection as readable, and only recv tells the two apart. Data
      // that arrives in the meantime is thrown away.
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives the figure in kB. For `VmRSS: 2048 kB`, substr(6) drops the label, stoull
    // skips the blanks and stops at the unit, and 2048 * 1024 makes 2097152 bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST_F(Serve, RefusesABodyFromItsHeadersAloneWithoutReadingIt) {
  // 100 MiB, announced in the head of most requests below. No byte of it is sent before the answer
  // has been read or the wait for it is over.
  constexpr std::size_t kBody = 100u << 20;
  const std::string host = "Host: " + this->host() + "\r\n";
  const std::string token = "X-Korvane-Token: " + server->token() + "\r\n";
  const std::string length = "Content-Length: " + std::to_string(kBody) + "\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  // The rows also fix the order of the checks: without a valid token, host and origin the answer
  // is 403, although the announced length is too large as well. 413, 411 and 415 are seen only by
  // callers who pass those checks. The blank line that ends a head is added on sending.
  const Case cases[] = {
      {"no token", "POST /ipc/serve_probe HTTP/1.1\r\n" + host + length, 403},
      {"a wrong token", "POST /ipc/serve_probe HTTP/1.1\r\n" + host + length +
                            "X-Korvane-Token: " + std::string(64, '0') + "\r\n", 403},
      {"a foreign origin", "POST /ipc/serve_probe HTTP/1.1\r\n" + host + token + length +
                               "Origin: http://evil.example\r\n", 403},
      {"a foreign host", "POST /ipc/serve_probe HTTP/1.1\r\nHost: evil.example\r\n" + token +
                             length, 403},
      {"a path that takes no body", "POST /assets/x HTTP/1.1\r\n" + host + length, 405},
      {"more than any command takes, with the token",
       "POST /ipc/serve_probe HTTP/1.1\r\n" + host + token + length, 413},
      {"a body of unknown length", "POST /ipc/serve_probe HTTP/1.1\r\n" + host + token +
                                       "Transfer-Encoding: chunked\r\n", 411},
      {"a compressed body", "POST /ipc/serve_probe HTTP/1.1\r\n" + host + token +
                                "Content-Length: 10\r\nContent-Encoding: gzip\r\n", 415},
  };
  // All at once, as an attacker would send them; memory must not follow their sizes.
  std::atomic<bool> sending{true};
  std::atomic<std::size_t> peak{0};
  // Measured before any client starts. Server and clients share this process, so the figure covers
  // the memory of both.
  const std::size_t before = resident_bytes();
  std::thread sampler([&] {
    while (sending) {
      peak = std::max(peak.load(), resident_bytes());
      std::this_thread::sleep_for(5ms);
    }
  });
  struct Outcome {
    int status = 0;
    std::size_t sent = 0;
  };
  // Sized in advance and never resized, so each thread can write its own element without a lock;
  // the results are read after the joins.
  std::vector<Outcome> outcomes(std::size(cases));
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    clients.emplace_back([&, i] {
      RawClient c(server->port());
      // An early return leaves status 0, which no row expects, so a client that could not connect
      // fails the test.
      if (!c.connected() || !c.send_all(cases[i].head + "\r\n")) return;
      // Answered from the head: no body byte is needed for the refusal.
      outcomes[i].status = c.status_within(3s);
      // Now the client tries to push the body anyway, 1 MiB at a time. Only chunks that went out
      // whole are counted, and the loop ends when a send fails.
      const std::string chunk(1u << 20, 'x');
      while (outcomes[i].sent < kBody && c.send_all(chunk)) outcomes[i].sent += chunk.size();
    });
  }
  for (auto& t : clients) t.join();
  // Sampling goes on until all clients are done, so the peak covers the whole time in which bodies
  // were pushed.
  sending = false;
  sampler.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(outcomes[i].status, cases[i].status);
    // The connection closes once refused: what the client still got out went into buffers.
    EXPECT_LT(outcomes[i].sent, kBody / 4);
  }
  // Eight clients pushing 100 MiB each would come to 800 MiB if the server kept the bodies; the
  // bound allows 256 MiB over the start.
  EXPECT_LT(peak.load(), before + (256u << 20));
  EXPECT_EQ(g_probe_runs, 0);
  // A real call still goes through, body and all.
  auto res = call("serve_echo", R"({"name":")" + std::string(1 << 20, 'n') + R"("})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The status of an answer's first line; 0 when there is none.
int status_of(const std::string& answer) {
  std::smatch m;
  const std::string line = answer.substr(0, answer.find("\r\n"));
  if (!std::regex_match(line, m, std::regex(R"(HTTP/1\.1 (\d{3}) .*)"))) return 0;
  return std::stoi(m[1].str());
}

// Waits (without asserting how long it takes) until `done` holds; false after 10 s.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Bodies that are each within the limit can still add up to more than memory holds: a body
// is read only when it fits beside those of the requests being served, the others are
// refused from their heads, and the room comes back once each answer is sent, or once a
// client leaves in the middle of its body.
TEST(ServeBodies, ManyLargeBodiesAtOnceStayWithinTheBudget) {
  // This test does not use the fixture, because it needs a server with a small budget, so it has
  // to register the commands itself.
  register_test_commands();
  // In bytes the budget is 1048576. Three bodies of 307200 make 921600 and fit, while a fourth
  // would bring the sum to 1228800.
  constexpr std::size_t kBudget = 1u << 20;
  constexpr std::size_t kBody = 300u << 10;  // three fit, a fourth does not
  auto started = BrowserServer::start({.port = 0, .launch_paths = {}, .body_bytes_in_flight = kBudget});
  ASSERT_TRUE(started) << started.error();
  BrowserServer& server = **started;
  std::promise<void> release;
  {
    std::lock_guard lock(g_hold_mutex);
    g_wait_release = release.get_future().share();
  }
  // The JSON around the padding takes eight characters before it and two after it, so the body is
  // exactly kBody bytes and the sums below are exact multiples.
  const std::string body = R"({"pad":")" + std::string(kBody - 10, 'p') + R"("})";
  ASSERT_EQ(body.size(), kBody);
  // The length is a parameter of its own, so a client can announce more than it sends.
  // `Connection: close` makes the server end the connection after its answer, which is what
  // read_to_end waits for.
  const auto request = [&](const std::string& command, std::size_t length) {
    return "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nX-Korvane-Token: " + server.token() + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
  };

  constexpr int kClients = 8;
  std::vector<std::string> answers(kClients);
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      RawClient c(server.port());
      if (!c.connected()) return;
      c.send_all(request("serve_wait", kBody) + body);  // a refused one may be cut off
      answers[i] = c.read_to_end(30s).first;
      // Counted only when the answer is complete. The refused clients get here while the admitted
      // ones still wait for their commands.
      ++answered;
    });
  }
  // Whatever fails below, the held commands answer and the clients end.
  bool released = false;
  const auto finish = [&] {
    // A promise can be set only once, and finish runs twice on the good path: once below and once
    // more from the guard. The exchange makes the second run harmless, as does the joinable test
    // for the threads.
    if (!std::exchange(released, true)) release.set_value();
    for (auto& t : clients) {
      if (t.joinable()) t.join();
    }
  };
  // A scope guard: the pointer only has to be non-null, and the deleter runs finish on every way
  // out, including a failed ASSERT. Without it the vector would destroy threads that can still be
  // joined, which ends the program. It is declared after everything finish uses, so it is
  // destroyed first.
  const std::unique_ptr<void, std::function<void(void*)>> finally(&released, [&](void*) { finish(); });
  // The first three to reach the gate hold their bodies until their commands answer.
  ASSERT_TRUE(eventually([&] { return answered == kClients - 3 && server.body_bytes_in_flight() == 3 * kBody; }));
  // The peak is checked as well, because a short excess would already be gone from the current
  // figure.
  EXPECT_LE(server.body_bytes_in_flight_peak(), kBudget);
  finish();
  int ok = 0;
  int refused = 0;
  for (const std::string& a : answers) {
    if (status_of(a) == 200) ++ok;
    if (status_of(a) == 413) {
      ++refused;
      // 413 is also the answer to a body too large for any command, so the text is what shows that
      // the budget was the reason.
      EXPECT_NE(a.find(kBudgetRefusal), std::string::npos) << a;
    }
  }
  EXPECT_EQ(ok, 3);
  EXPECT_EQ(refused, kClients - 3);
  // The room comes back once the answer is sent, so a client can have its answer a moment before
  // the figure drops; hence the wait.
  EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() == 0; }));
  EXPECT_LE(server.body_bytes_in_flight_peak(), kBudget);

  // A client that leaves halfway through its body gives its room back too.
  {
    RawClient c(server.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send_all(request("serve_echo", kBody) + body.substr(0, kBody / 2)));
    // The whole announced length is reserved at once: the figure is 307200 although only 153600
    // bytes of body were sent. Leaving this block closes the connection with the body unfinished.
    ASSERT_TRUE(eventually([&] { return server.body_bytes_in_flight() == kBody; }));
  }
  EXPECT_TRUE(eventually([&] { return server.body_bytes_in_flight() == 0; }));

  // With the room back, a call as large as the whole budget allows goes through.
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(10s);
  // Nine characters before the name and two after it make the body 1048575 bytes, one less than
  // the budget. It is admitted only if nothing of the earlier reservations is left.
  const std::string large = R"({"name":")" + std::string(kBudget - 12, 'n') + R"("})";
  auto res = client.Post("/ipc/serve_echo", {{"X-Korvane-Token", server.token()}}, large, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["value"].get<std::string>().size(), kBudget - 12);
}

TEST_F(Serve, ARefusedClientStillSendingItsBodyIsNotReset) {
  // A client sends the head, then the body: the refusal comes from the head alone, before the
  // body is in. Closing on it would reset the connection when the body arrives, and a reset
  // can erase the answer on the client's side before it is read.
  const std::string body = R"({"isDev":false})";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  const std::string token = "X-Korvane-Token: " + server->token() + "\r\n";
  const std::string host = "Host: " + this->host() + "\r\n";
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"a foreign host", "POST /ipc/serve_probe HTTP/1.1\r\nHost: evil.example\r\n" + token + length},
      {"no token", "POST /ipc/serve_probe HTTP/1.1\r\n" + host + length},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send_all(c.head + "\r\n"));
    // Read before the body is sent, so the refusal can only have come from the head.
    ASSERT_EQ(client.status_within(5s), 403);
    ASSERT_TRUE(client.send_all(body));
    // A reset, had there been one, is back within a moment on this machine's loopback.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(client.pending_error(), 0) << std::strerror(client.pending_error());
    client.end_sending();
    // Once the client has ended its side, the server has nothing left to wait for and has to close
    // in an orderly way, not with a reset.
    EXPECT_EQ(client.read_to_end(5s).second, "end");
  }
  EXPECT_EQ(g_probe_runs, 0);
}

TEST_F(Serve, IdleConnectionsAndASlowClientDoNotDelayACall) {
  // More idle connections than the server keeps, and clients that send their head a line
  // at a time, as slowly as a read timeout allows.
  std::vector<std::unique_ptr<RawClient>> idle;
  // These connections send nothing at all and stay open until the test ends, so the calls below
  // have to get through beside them.
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawClient>(server->port()));
  std::atomic<bool> done{false};
  std::vector<std::thread> slow;
  // One entry for each slow client, written only by its own thread. 0 means that the server never
  // cut it off.
  std::vector<int> slow_cut(4, 0);
  for (int i = 0; i < 4; ++i) {
    slow.emplace_back([&, i] {
      RawClient c(server->port());
      if (!c.send_all("GET / HTTP/1.1\r\nHost: " + host() + "\r\n")) return;
      const auto start = std::chrono::steady_clock::now();
      while (!done && std::chrono::steady_clock::now() - start < 20s) {
        // closed_within is also the pause between two lines: while the connection stays open it
        // takes up to 800 ms and returns false.
        if (!c.send_all("X-Slow: 1\r\n") || c.closed_within(800ms)) {
          // The seconds until the cut are rounded down, so one is added to keep a cut within the
          // first second apart from 0; a cut after 5.4 seconds gives 6.
          slow_cut[i] = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()) +
                        1;
          return;
        }
      }
    });
  }
  // Gives the server time to take up the idle and slow connections before the calls have to get
  // past them.
  std::this_thread::sleep_for(300ms);
  for (int round = 0; round < 3; ++round) {
    auto res = call("serve_echo", R"({"name":"through"})");
    ASSERT_TRUE(res) << "round " << round;
    EXPECT_EQ(json::parse(res->body)["value"], "through");
  }
  // The slow clients are cut off, however steadily they trickle (each gives up trickling
  // after 20 s, four times the head's deadline).
  for (auto& t : slow) t.join();
  done = true;
  for (int cut : slow_cut) EXPECT_GT(cut, 0) << "a slow client kept its connection";
}

TEST_F(Serve, OpenEventStreamsDoNotHoldUpACommand) {
  std::vector<std::unique_ptr<RawClient>> streams;
  const std::string request = "GET /events?token=" + server->token() + " HTTP/1.1\r\nHost: " +
                              host() + "\r\n\r\n";
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(streams.back()->send_all(request));
  }
  ASSERT_TRUE(wait_until([&] { return server->open_event_streams() == 40; }));
  auto res = call("serve_echo", R"({"name":"past the streams"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["value"], "past the streams");
  // Streams are bounded: past the bound a page is told to come back later.
  std::vector<std::unique_ptr<RawClient>> more;
  int refused = 0;
  // Forty streams are open already, so under the bound of 64 checked below at most 24 of these can
  // join. Their connections are kept in `more`, as closing them would free slots.
  for (int i = 0; i < 40; ++i) {
    more.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(more.back()->send_all(request));
    if (more.back()->status_within(2s) == 503) ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(server->open_event_streams(), 64u);
}

TEST_F(Serve, AClosedEventStreamGivesUpItsSlotWithoutWaitingForAKeepAlive) {
  const std::string request = "GET /events?token=" + server->token() + " HTTP/1.1\r\nHost: " +
                              host() + "\r\n\r\n";
  // Pages that open and close their streams (reloads, tabs) many more times than there are
  // slots: a keep-alive is far off, so only noticing the closed connection frees a slot.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<RawClient>> streams;
    for (std::size_t i = 0; i < detail::kMaxEventStreams; ++i) {
      streams.push_back(std::make_unique<RawClient>(server->port()));
      ASSERT_TRUE(streams.back()->send_all(request));
    }
    // All slots have to be taken before the streams are closed, so the next round can fill them
    // again only if every slot came back.
    ASSERT_TRUE(wait_until([&] { return server->open_event_streams() == detail::kMaxEventStreams; }))
        << server->open_event_streams();
    // Destroying the clients just closes their sockets; the server is told nothing beyond that.
    streams.clear();
    ASSERT_TRUE(wait_until([&] { return server->open_event_streams() == 0; }))
        << server->open_event_streams() << " closed streams still hold their slots";
  }
  // Shows that a slot can really be used again, and not only that the counter went back to zero.
  RawClient next(server->port());
  ASSERT_TRUE(next.send_all(request));
  EXPECT_EQ(next.status_within(5s), 200);
}

}  // namespace serve_test
}  // namespace
}  // namespace korvane::shell
