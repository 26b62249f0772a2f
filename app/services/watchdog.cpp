/*
 * Records when each label last pinged and, on a repeating timer, decides whether "main" has been
 * silent long enough to be reloaded. Pings and checks meet in one mutex-guarded Watchdog, while a
 * separate Schedule with its own mutex drives the checks. Timers are one-shot: each firing runs
 * check() and then arms the next, until a stop or a newer start makes its generation number stale.
 */
#include "app/services/watchdog.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"
#include "app/dispatch/runtime.hpp"
#include "core/base/debug.hpp"

namespace korvane::app {

std::uint64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Cast to unsigned, a negative count would become an enormous time.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

Watchdog::Watchdog(Clock clock, Reload reload) : clock_(std::move(clock)), reload_(std::move(reload)) {}

void Watchdog::ping(std::string_view label) {
  const std::uint64_t now = clock_();
  std::lock_guard lock(mutex_);
  // The map's transparent comparison finds a string_view directly, so a std::string is built only
  // for a label's first ping.
  const auto it = last_ping_.find(label);
  if (it != last_ping_.end()) {
    it->second = now;
  } else {
    last_ping_.emplace(std::string(label), now);
  }
}

std::uint64_t Watchdog::last_ping(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = last_ping_.find(label);
  return it == last_ping_.end() ? 0 : it->second;
}

void Watchdog::check() {
  // Decisions are collected under the lock and acted on after it: a reload action that called back
  // into ping() or reload_count() would otherwise deadlock.
  bool heartbeat = false;
  std::optional<std::string> line;
  bool reload = false;
  {
    std::lock_guard lock(mutex_);
    ++wakeups_;
    heartbeat = wakeups_ % kHeartbeatEvery == 0;
    const auto it = last_ping_.find(std::string_view(kWatchedLabel));
    const std::uint64_t last = it == last_ping_.end() ? 0 : it->second;
    // A page that has never pinged is not judged, however long it takes to start.
    if (last != 0) {
      const std::uint64_t now = clock_();
      // A clock moved back behind the last ping (or before the epoch) reads as no gap.
      const std::uint64_t gap = now > last ? now - last : 0;
      if (gap <= kStaleAfterMs) {
        stale_streak_ = 0;
        reload_count_ = 0;
      } else if (++stale_streak_ >= kStaleChecksForReload) {
        // With a last ping at 0 s and checks every 15 s, the gap at 45 s is still healthy, 60 s
        // makes the streak 1 and 75 s triggers attempt 1. Continued silence brings an attempt
        // every 30 s, the fifth at 195 s; from 225 s on only the line is written.
        if (reload_count_ >= kMaxReloads) {
          // The streak stays, so every further stale check repeats this line.
          line = "liveness lost (gap=" + std::to_string(gap) +
                 "ms) \u2014 max reloads reached, not reloading";
        } else {
          ++reload_count_;
          line = "liveness lost (gap=" + std::to_string(gap) +
                 "ms) \u2014 reloading webview (attempt " + std::to_string(reload_count_) + ")";
          reload = true;
          stale_streak_ = 0;
        }
      }
    }
  }
  if (heartbeat) debug::breadcrumb("heartbeat", "alive");
  if (line) debug::breadcrumb("webview", *line);
  if (reload && reload_) reload_(kWatchedLabel);
}

std::uint32_t Watchdog::stale_streak() const {
  std::lock_guard lock(mutex_);
  return stale_streak_;
}

std::uint32_t Watchdog::reload_count() const {
  std::lock_guard lock(mutex_);
  return reload_count_;
}

std::uint64_t Watchdog::wakeups() const {
  std::lock_guard lock(mutex_);
  return wakeups_;
}

Watchdog& watchdog() {
  // Never destroyed: the timer callback may run while static destructors do.
  static Watchdog* w = new Watchdog(wall_clock_ms, [](const std::string& label) {
    ShellControl* control = shell();
    if (!control) return;
    // Webview work belongs to the main thread; whether the window still exists is the
    // shell's to find out there.
    control->run_on_main([label] {
      // Asked for again because the shell may have gone between posting and running.
      if (ShellControl* c = shell()) c->reload_webview(label);
    });
  });
  return *w;
}

namespace {

struct Schedule {
  std::mutex mutex;
  bool running = false;
  // Goes up with each effective start. After start, stop, start it is 2, so a leftover callback
  // holding 1 ends without arming, and two chains never run side by side.
  std::uint64_t generation = 0;
  std::shared_ptr<Runtime::Timer> timer;
};

Schedule& schedule() {
  static Schedule* s = new Schedule();
  return *s;
}

// Tests the state again under the lock, since a stop may have come after the caller's own test.
// Storing the timer under that lock lets stop_watchdog() find it.
void arm(std::uint64_t generation) {
  auto& s = schedule();
  std::lock_guard lock(s.mutex);
  if (!s.running || s.generation != generation) return;
  s.timer = Runtime::instance().after(
      std::chrono::duration_cast<std::chrono::milliseconds>(Watchdog::kCheckInterval),
      [generation] {
        {
          auto& sched = schedule();
          std::lock_guard inner(sched.mutex);
          if (!sched.running || sched.generation != generation) return;
        }
        watchdog().check();
        arm(generation);
      });
}

}  // namespace

void start_watchdog() {
  auto& s = schedule();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.running) return;
    s.running = true;
    generation = ++s.generation;
  }
  arm(generation);
}

// Does not wait for a check already under way; that check finishes, and arm() then declines to
// continue.
void stop_watchdog() {
  auto& s = schedule();
  std::lock_guard lock(s.mutex);
  s.running = false;
  if (s.timer) s.timer->cancel();
  s.timer.reset();
}

void register_watchdog_commands(Registry& registry) {
  registry.add_sync("webview_ping", [](const Args& args) -> CommandResult {
    watchdog().ping(args.window());
    return nlohmann::json(nullptr);
  });
}

}  // namespace korvane::app
