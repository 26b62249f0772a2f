/*
 * Drives the watchdog with a clock the tests set by hand and a callback that records reload
 * requests, so no test has to wait. A ping stores the time for a window label, and each check()
 * plays one wake-up that compares the stored time of "main" with the clock, counts stale checks
 * and may ask for a reload. The outcome is read twice, from the recorded labels and from the log
 * file, which must be cleared before each test. The command and lifecycle tests use the functions
 * of the running application instead.
 */
#include "app/services/watchdog.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/lifecycle.hpp"
#include "core/base/debug.hpp"
#include "tests/support/files.hpp"

namespace korvane::app {
namespace {
namespace watchdog_test {

using korvane::testing::read_text;

// last_ping gives 0 for a window that was never heard from, so the clock has to start far away
// from that value.
constexpr std::uint64_t kStart = 1'700'000'000'000;  // any wall-clock time well after 1970

std::string read_log() { return read_text(debug::log_file_path(false)); }

// The messages of the log lines in `category`, in order.
std::vector<std::string> messages(const std::string& category) {
  std::vector<std::string> out;
  std::istringstream in(read_log());
  // The tag includes the bracket that closes the field before it. With "webview", what follows "]
  // [webview] " up to the end of the line is the message.
  const std::string tag = "] [" + category + "] ";
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(tag);
    if (at != std::string::npos) out.push_back(line.substr(at + tag.size()));
  }
  return out;
}

// Must match the logged text to the letter, including the dash.
std::string attempt(std::uint64_t gap, int n) {
  return "liveness lost (gap=" + std::to_string(gap) + "ms) \u2014 reloading webview (attempt " +
         std::to_string(n) + ")";
}

std::string given_up(std::uint64_t gap) {
  return "liveness lost (gap=" + std::to_string(gap) + "ms) \u2014 max reloads reached, not reloading";
}

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    // read_log reads the normal file, so dev mode has to be off for the messages to land there.
    debug::set_dev(false);
    ASSERT_TRUE(debug::clear_log(false));
  }
  // Moves the clock on and runs one wake-up.
  void check_after(std::uint64_t ms) {
    now += ms;
    dog.check();
  }
  // The lambdas given to dog reach now and reloads through this, so both are declared before it
  // and outlive it.
  std::uint64_t now = kStart;
  std::vector<std::string> reloads;
  app::Watchdog dog{[this] { return now; },
                    [this](const std::string& label) { reloads.push_back(label); }};
};

TEST_F(Watchdog, TreatsExactlyFortyFiveSecondsAsHealthyAndOneMoreAsStale) {
  dog.ping("main");
  check_after(45000);
  check_after(0);
  EXPECT_TRUE(reloads.empty());
  EXPECT_EQ(dog.stale_streak(), 0u);

  dog.ping("main");
  // The limit itself is healthy: a gap of 45000 passes and 45001 is stale. The first stale check
  // only raises the streak; the second in a row reloads, even with no time between them.
  check_after(45001);
  EXPECT_TRUE(reloads.empty());
  EXPECT_EQ(dog.stale_streak(), 1u);
  check_after(0);
  EXPECT_EQ(reloads, std::vector<std::string>{"main"});
  EXPECT_EQ(messages("webview"), std::vector<std::string>{attempt(45001, 1)});
}

TEST_F(Watchdog, ForgivesOneStaleCheckFollowedByAFreshPing) {
  dog.ping("main");
  check_after(50000);
  EXPECT_EQ(dog.stale_streak(), 1u);
  dog.ping("main");
  check_after(15000);
  EXPECT_EQ(dog.stale_streak(), 0u);
  // The gap is now 15000 + 50000 = 65000 and stale, but the healthy check before it cleared the
  // streak. Had the streak stayed at 1, this check would reload.
  check_after(50000);
  EXPECT_TRUE(reloads.empty());
}

TEST_F(Watchdog, ReloadsFiveTimesThirtySecondsApartThenOnlyLogs) {
  dog.ping("main");
  for (int i = 0; i < 20; ++i) check_after(15000);
  // Checks at 15..300 s: 15-45 healthy, then stale from 60 s; reloads at 75, 105, 135, 165,
  // 195 s; from 225 s on every check after the first stale one says it gave up.
  EXPECT_EQ(reloads.size(), 5u);
  EXPECT_EQ(dog.reload_count(), 5u);
  // The gap is measured from the last ping and a reload does not restart it, so it grows from
  // 75000 to 300000 across these messages.
  const std::vector<std::string> want = {
      attempt(75000, 1),  attempt(105000, 2), attempt(135000, 3), attempt(165000, 4),
      attempt(195000, 5), given_up(225000),   given_up(240000),   given_up(255000),
      given_up(270000),   given_up(285000),   given_up(300000),
  };
  EXPECT_EQ(messages("webview"), want);

  // A fresh ping and a healthy check start the count afresh.
  dog.ping("main");
  check_after(15000);
  EXPECT_EQ(dog.reload_count(), 0u);
  // The gaps are 30000, 45000, 60000 and 75000: two healthy checks, one stale, then a reload that
  // is counted as attempt 1 again.
  for (int i = 0; i < 4; ++i) check_after(15000);
  EXPECT_EQ(messages("webview").back(), attempt(75000, 1));
  EXPECT_EQ(reloads.size(), 6u);
}

TEST_F(Watchdog, JudgesMainOnlyByItsOwnPings) {
  dog.ping("main");
  // The merge-editor page keeps pinging while main has stopped.
  for (int i = 0; i < 5; ++i) {
    dog.ping("merge-editor");
    check_after(15000);
  }
  // Main's gap passes the limit at 60000 and reaches 75000 on the fifth check, which makes one
  // reload in spite of the other window's pings.
  EXPECT_EQ(reloads, std::vector<std::string>{"main"});
  EXPECT_EQ(dog.last_ping("merge-editor"), now - 15000);

  // A window that pinged while main never did is no reason to reload main.
  app::Watchdog fresh{[this] { return now; },
                      [this](const std::string& label) { reloads.push_back(label); }};
  fresh.ping("merge-editor");
  // Runs for 150 seconds, far beyond the limit. Both watchdogs record into the same list, so its
  // size must stay at 1.
  for (int i = 0; i < 10; ++i) {
    now += 15000;
    fresh.check();
  }
  EXPECT_EQ(reloads.size(), 1u);
  EXPECT_EQ(fresh.last_ping("main"), 0u);
}

TEST_F(Watchdog, CountsAClockMovedBackAsNoGap) {
  dog.ping("main");
  check_after(60000);
  EXPECT_EQ(dog.stale_streak(), 1u);
  // The clock now stands 1000 ms before the ping. With unsigned numbers a plain subtraction would
  // wrap to a huge gap, but the check must count as healthy and clear the streak.
  now = kStart - 1000;
  dog.check();
  EXPECT_EQ(dog.stale_streak(), 0u);
  EXPECT_TRUE(reloads.empty());
}

TEST_F(Watchdog, WritesAHeartbeatEveryFourthWakeUpEvenWithoutPings) {
  for (int i = 0; i < 9; ++i) check_after(15000);
  // Nine wake-ups give two heartbeats, at the fourth and the eighth.
  EXPECT_EQ(messages("heartbeat"), (std::vector<std::string>{"alive", "alive"}));
  EXPECT_TRUE(messages("webview").empty());
  EXPECT_TRUE(reloads.empty());
  EXPECT_EQ(dog.wakeups(), 9u);
}

TEST_F(Watchdog, PingCommandRecordsTheCallingWindowAndAnswersNull) {
  Registry commands;
  register_watchdog_commands(commands);
  // This watchdog is shared by the whole process, so main's value is compared with what it was
  // before and not with 0.
  const std::uint64_t main_before = watchdog().last_ping("main");
  std::optional<std::pair<bool, std::string>> answer;
  Invocation inv;
  inv.window = "merge-editor";
  inv.command = "webview_ping";
  inv.payload_json = R"({"ignored":1})";
  inv.reply = [&](bool ok, std::string value) { answer.emplace(ok, std::move(value)); };
  // The command uses the real clock, so the recorded time can only be bounded by a reading before
  // and one after.
  const std::uint64_t before = wall_clock_ms();
  ASSERT_TRUE(commands.dispatch(std::move(inv)));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (std::pair<bool, std::string>{true, "null"}));
  EXPECT_GE(watchdog().last_ping("merge-editor"), before);
  EXPECT_LE(watchdog().last_ping("merge-editor"), wall_clock_ms());
  EXPECT_EQ(watchdog().last_ping("main"), main_before);
}

TEST(Lifecycle, WritesTheSetupPageLoadAndExitBreadcrumbs) {
  // Dev mode sends the first page-load line to the dev log. on_setup then turns it off before it
  // writes, so "app setup" is in the normal file.
  debug::set_dev(true);
  ASSERT_TRUE(debug::clear_log(false));
  // The flag tells the start of a load from its end: false logs "started", true logs "finished".
  on_page_load("main", false, "korvane://localhost/index.html");
  on_setup();  // back to the normal file first
  stop_watchdog();
  on_page_load("merge-editor", true, "korvane://localhost/merge.html");
  on_exit();
  EXPECT_FALSE(debug::dev());
  EXPECT_EQ(messages("lifecycle"), (std::vector<std::string>{"app setup", "app exit"}));
  EXPECT_EQ(messages("webview"),
            std::vector<std::string>{"page-load finished [merge-editor] korvane://localhost/merge.html"});
  debug::set_dev(true);
  const std::string dev_log = read_text(debug::log_file_path(true));
  debug::set_dev(false);
  EXPECT_NE(dev_log.find("] [webview] page-load started [main] korvane://localhost/index.html"),
            std::string::npos);
}

}  // namespace watchdog_test
}  // namespace
}  // namespace korvane::app
