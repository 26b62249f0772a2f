#pragma once
// Background fetching of open repositories. One loop per repository path: 500 ms after its
// start, and then every 15 s, it decides from the repository's fetch timestamp and the
// `autoFetchInterval` setting (minutes, default 5, 0 = off) whether a fetch is due, runs
// "git fetch --prune --no-tags" through the pooled backend on the network pool and reports
// by the events "auto-fetch-started", "auto-fetch-complete" and "auto-fetch-error". The
// completion says whether any reference moved ({"refsChanged": bool, "repoPath": path}), so
// that a fetch which brought nothing leaves the views alone.
//
// A loop lives on the runtime's timers: between ticks it is only a pending timer, so a stop
// cancels it at once, and a stopped loop never starts another fetch (a fetch already
// running is completed, events included).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/repo_pool.hpp"

namespace korvane::app {

// The time base of the loops; tests shrink it.
struct AutoFetchTiming {
  std::chrono::milliseconds first_check{500};  // from start to the first decision
  std::chrono::milliseconds tick{15000};       // between later decisions
  std::chrono::milliseconds minute{60000};     // the unit of autoFetchInterval
};

// The running loops, one per repository path exactly as the UI sends it.
class AutoFetchState {
 public:
  // `pool` must outlive the state.
  explicit AutoFetchState(RepoPool& pool, AutoFetchTiming timing = {});
  // Stops every loop and waits for a tick that is running (a fetch included) to end.
  ~AutoFetchState();
  AutoFetchState(const AutoFetchState&) = delete;
  AutoFetchState& operator=(const AutoFetchState&) = delete;

  // Reads the interval now; stops the path's loop, if any, and starts a new one unless the
  // interval is 0. A path the pool finds no repository at answers the pool's error
  // (REPO_NOT_FOUND) and changes nothing: a loop there would only report failed fetches.
  // Called from task-pool threads (the pool's open and the setting read may run git).
  Expected<void, CommandError> start(const std::string& repo_path);
  // Stops the path's loop; a path without one is no error.
  void stop(const std::string& repo_path);

  // The decisions (is a fetch due?) taken so far for `repo_path` by every loop it had, a
  // fetch included when one was due. What a loop did not do shows in this count, not in
  // the time that passed: a stopped loop's count stands still while another loop's grows.
  std::uint64_t decisions(const std::string& repo_path) const;
  // Waits until `repo_path` has `n` decisions; false when `limit` passed first.
  bool wait_for_decisions(const std::string& repo_path, std::uint64_t n,
                          std::chrono::milliseconds limit) const;

 private:
  struct Shared;
  struct Loop;
  std::shared_ptr<Shared> shared_;
};

// The process-wide state, with the process-wide repository pool.
AutoFetchState& auto_fetch_state();

// `autoFetchInterval` for the repository in minutes: the setting when it is a string of
// decimal digits (one leading "+" allowed) that fits 64 bits, else 5.
std::uint64_t read_interval_config(std::string_view repo_path);

// Whether a repository last fetched at `last_fetch_ms` (none or 0: never) is due at
// `now_ms`; a clock standing before the last fetch counts as no time elapsed.
bool fetch_due(std::optional<std::uint64_t> last_fetch_ms, std::uint64_t now_ms,
               std::uint64_t interval_ms);

// One fetch of `repo_path` with its events. Blocks: run it on the network pool. Every
// "auto-fetch-started" is followed by "auto-fetch-complete" or "auto-fetch-error", so the
// UI's fetch indicator always goes off again.
void do_fetch(RepoPool& pool, const std::string& repo_path);

}  // namespace korvane::app
