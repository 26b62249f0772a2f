#include "app/services/auto_fetch.hpp"

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/runtime.hpp"
#include "app/services/watchdog.hpp"
#include "core/base/text.hpp"
#include "core/branches/sync.hpp"
#include "core/settings/config.hpp"

namespace korvane::app {

namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultIntervalMinutes = 5;

void emit_error(const std::string& repo_path, const std::string& text) {
  emit("auto-fetch-error", json{{"error", text}, {"repoPath", repo_path}});
}

// Nobody is there to answer a passphrase or host-key prompt of a background fetch: ssh is
// put in batch mode so it fails instead of waiting. An ssh command the user chose (by
// environment or git configuration) is kept as it is, since replacing it could drop the
// identity or proxy it sets up.
EnvPairs fetch_env(const GitBackend& backend) {
  if (std::getenv("GIT_SSH_COMMAND") != nullptr || std::getenv("GIT_SSH") != nullptr) return {};
  auto configured = backend.config_get("core.sshCommand");
  if (configured && configured->has_value()) return {};
  return {{"GIT_SSH_COMMAND", "ssh -o BatchMode=yes"}};
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

std::uint64_t unit_ms(std::chrono::milliseconds unit) {
  return unit.count() > 0 ? static_cast<std::uint64_t>(unit.count()) : 0;
}

}  // namespace

std::uint64_t read_interval_config(std::string_view repo_path) {
  const auto value = config::config_string(repo_path, "autoFetchInterval");
  if (!value) return kDefaultIntervalMinutes;
  return text::parse_u64(*value).value_or(kDefaultIntervalMinutes);
}

bool fetch_due(std::optional<std::uint64_t> last_fetch_ms, std::uint64_t now_ms,
               std::uint64_t interval_ms) {
  if (!last_fetch_ms || *last_fetch_ms == 0) return true;
  const std::uint64_t elapsed = now_ms > *last_fetch_ms ? now_ms - *last_fetch_ms : 0;
  return elapsed >= interval_ms;
}

void do_fetch(RepoPool& pool, const std::string& repo_path) {
  emit("auto-fetch-started", json{{"repoPath", repo_path}});
  auto backend = pool.get(repo_path);
  if (!backend) {
    emit_error(repo_path, backend.error().message());
    return;
  }
  GitResult<void> fetched;
  bool refs_moved = true;
  try {
    const GitBackend& repo = **backend;
    // A fetch that brought nothing must not make every view read everything again; when
    // either reading fails, the views are told that something moved.
    const auto before = sync::ref_state(repo);
    fetched = sync::fetch_all(repo, false, fetch_env(repo));
    if (fetched && before) {
      const auto after = sync::ref_state(repo);
      refs_moved = !after || *after != *before;
    }
  } catch (...) {
    emit_error(repo_path, detail::task_join_error(std::current_exception()));
    return;
  }
  if (!fetched) {
    // No timestamp is written, so the next tick finds the fetch due again.
    emit_error(repo_path, fetched.error().message());
    return;
  }
  commands::write_fetch_timestamp(repo_path);
  // The next safety question or tag listing asks the remote again instead of trusting
  // what it said before the fetch.
  commands::forget_remote_listings(repo_path);
  emit("auto-fetch-complete", json{{"refsChanged", refs_moved}, {"repoPath", repo_path}});
}

// Everything below is guarded by `lock`, which is held for map and flag updates only,
// never across a fetch or a git run.
struct AutoFetchState::Shared {
  Shared(RepoPool& p, AutoFetchTiming t) : pool(p), timing(t) {}

  RepoPool& pool;
  const AutoFetchTiming timing;
  std::mutex lock;
  std::condition_variable idle;  // signalled at the end of every tick
  std::unordered_map<std::string, std::shared_ptr<Loop>> loops;
  std::size_t ticks_running = 0;  // of every loop, replaced ones included
  std::unordered_map<std::string, std::uint64_t> decisions;  // by path, of every loop
};

struct AutoFetchState::Loop : std::enable_shared_from_this<Loop> {
  Loop(std::shared_ptr<Shared> s, std::string path, std::uint64_t minutes)
      : shared(std::move(s)), repo_path(std::move(path)), start_interval(minutes) {}

  const std::shared_ptr<Shared> shared;
  const std::string repo_path;
  const std::uint64_t start_interval;
  // Touched only by the tick, and the ticks of one loop never overlap.
  bool first_tick = true;
  // Guarded by shared->lock.
  bool stopped = false;
  std::shared_ptr<Runtime::Timer> timer;

  // With shared->lock held.
  void arm_locked(std::chrono::milliseconds delay) {
    if (stopped) return;
    timer = Runtime::instance().after(delay, [self = shared_from_this()] { self->fire(); });
  }

  // With shared->lock held. Dropping the timer cancels a pending wait at once.
  void stop_locked() {
    stopped = true;
    timer.reset();
  }

  // On the task pool when the wait is over: the decision and the fetch block, and the fetch
  // waits on a remote, so they go to the network pool.
  void fire() {
    {
      std::lock_guard guard(shared->lock);
      if (stopped) return;
      timer.reset();
      ++shared->ticks_running;
    }
    Runtime::instance().spawn_network([self = shared_from_this()] { self->tick(); });
  }

  bool is_stopped() {
    std::lock_guard guard(shared->lock);
    return stopped;
  }

  void tick() {
    bool again = false;
    try {
      again = decide_and_fetch();
    } catch (...) {
      // A failing decision (an unreadable setting, say) must not end fetching for good.
      again = true;
    }
    std::lock_guard guard(shared->lock);
    --shared->ticks_running;
    ++shared->decisions[repo_path];
    if (again) arm_locked(shared->timing.tick);
    shared->idle.notify_all();
  }

  // False when the setting switched fetching off, which ends the loop.
  bool decide_and_fetch() {
    const std::uint64_t minutes =
        std::exchange(first_tick, false) ? start_interval : read_interval_config(repo_path);
    if (minutes == 0) return false;
    const std::uint64_t interval_ms = saturating_mul(minutes, unit_ms(shared->timing.minute));
    if (fetch_due(commands::read_fetch_timestamp(repo_path), wall_clock_ms(), interval_ms) &&
        !is_stopped()) {
      do_fetch(shared->pool, repo_path);
    }
    return true;
  }
};

AutoFetchState::AutoFetchState(RepoPool& pool, AutoFetchTiming timing)
    : shared_(std::make_shared<Shared>(pool, timing)) {}

AutoFetchState::~AutoFetchState() {
  std::unique_lock guard(shared_->lock);
  for (auto& [path, loop] : shared_->loops) loop->stop_locked();
  shared_->loops.clear();
  shared_->idle.wait(guard, [this] { return shared_->ticks_running == 0; });
}

Expected<void, CommandError> AutoFetchState::start(const std::string& repo_path) {
  if (auto backend = shared_->pool.get(repo_path); !backend) {
    return unexpected(std::move(backend).error());
  }
  const std::uint64_t minutes = read_interval_config(repo_path);
  std::lock_guard guard(shared_->lock);
  auto found = shared_->loops.find(repo_path);
  if (found != shared_->loops.end()) {
    found->second->stop_locked();
    shared_->loops.erase(found);
  }
  if (minutes == 0) return {};
  auto loop = std::make_shared<Loop>(shared_, repo_path, minutes);
  loop->arm_locked(shared_->timing.first_check);
  shared_->loops.emplace(repo_path, std::move(loop));
  return {};
}

void AutoFetchState::stop(const std::string& repo_path) {
  std::lock_guard guard(shared_->lock);
  auto found = shared_->loops.find(repo_path);
  if (found == shared_->loops.end()) return;
  found->second->stop_locked();
  shared_->loops.erase(found);
}

std::uint64_t AutoFetchState::decisions(const std::string& repo_path) const {
  std::lock_guard guard(shared_->lock);
  const auto found = shared_->decisions.find(repo_path);
  return found == shared_->decisions.end() ? 0 : found->second;
}

bool AutoFetchState::wait_for_decisions(const std::string& repo_path, std::uint64_t n,
                                        std::chrono::milliseconds limit) const {
  std::unique_lock guard(shared_->lock);
  return shared_->idle.wait_for(guard, limit, [&] {
    const auto found = shared_->decisions.find(repo_path);
    return found != shared_->decisions.end() && found->second >= n;
  });
}

AutoFetchState& auto_fetch_state() {
  // Never destroyed: loops run until the process ends. Shares the commands' pool, so a
  // repository has one backend however many features use it.
  static AutoFetchState* state = new AutoFetchState(repo_pool());
  return *state;
}

}  // namespace korvane::app
