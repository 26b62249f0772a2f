#pragma once
// The liveness watchdog of the main window's page. Every page pings (`webview_ping`) when
// it starts and then every 10 s; the time is kept per window label, and only the pings of
// "main" count for "main", so a live merge-editor window cannot hide a dead main window.
// Every 15 s a check measures the gap since main's last ping; two consecutive checks with a
// gap over 45000 ms ask for a reload of "main", at most 5 times until a healthy check.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/dispatch/registry.hpp"

namespace korvane::app {

// Wall-clock milliseconds since the Unix epoch; 0 for a clock set before the epoch.
std::uint64_t wall_clock_ms();

class Watchdog {
 public:
  using Clock = std::function<std::uint64_t()>;             // like wall_clock_ms
  using Reload = std::function<void(const std::string&)>;   // the webview label to reload

  static constexpr std::chrono::seconds kCheckInterval{15};
  static constexpr std::uint64_t kStaleAfterMs = 45000;     // a larger gap is stale
  static constexpr std::uint32_t kStaleChecksForReload = 2;
  static constexpr std::uint32_t kMaxReloads = 5;
  static constexpr std::uint64_t kHeartbeatEvery = 4;       // wake-ups
  static constexpr const char* kWatchedLabel = "main";

  Watchdog(Clock clock, Reload reload);

  // Records clock() as `label`'s last ping. Any thread.
  void ping(std::string_view label);
  // The last ping of `label` in ms since the epoch; 0 when it never pinged.
  std::uint64_t last_ping(std::string_view label) const;

  // One wake-up: heartbeat breadcrumb every 4th, then the decision about "main". Calls the
  // reload action on the calling thread when a reload is due.
  void check();

  std::uint32_t stale_streak() const;
  std::uint32_t reload_count() const;
  std::uint64_t wakeups() const;

 private:
  Clock clock_;
  Reload reload_;
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> last_ping_;
  std::uint32_t stale_streak_ = 0;
  std::uint32_t reload_count_ = 0;
  std::uint64_t wakeups_ = 0;
};

// The process-wide watchdog: wall clock; its reload posts shell()->reload_webview(label) to
// the shell's main thread (nothing when no shell is installed).
Watchdog& watchdog();

// Starts the checks of the process-wide watchdog every 15 s on the runtime's timers;
// a second call does nothing. stop_watchdog() ends them (tests, orderly shut-down).
void start_watchdog();
void stop_watchdog();

// Registers `webview_ping` (sync; records the calling window's ping, answers null).
void register_watchdog_commands(Registry& registry);

}  // namespace korvane::app
