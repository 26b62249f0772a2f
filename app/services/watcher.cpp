#include "app/services/watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git.hpp"

namespace korvane::app {

namespace fs = std::filesystem;

// --- path filters --------------------------------------------------------------------

namespace {

// The named components of a path, the way the filters count them: no root, no empty
// element from a trailing separator, no ".".
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == "." || text == "/") continue;
    out.push_back(text);
  }
  return out;
}

}  // namespace

bool is_inside_git_dir(const fs::path& path) {
  const auto parts = components(path);
  if (parts.empty()) return false;
  return std::find(parts.begin(), parts.end() - 1, ".git") != parts.end() - 1;
}

bool is_meaningful_git_change(const fs::path& path) {
  const auto parts = components(path);
  if (parts.empty()) return false;
  static constexpr std::array<std::string_view, 5> kMarkers = {
      "HEAD", "MERGE_HEAD", "BISECT_LOG", "REVERT_HEAD", "CHERRY_PICK_HEAD"};
  if (std::find(kMarkers.begin(), kMarkers.end(), parts.back()) != kMarkers.end()) return true;
  return std::any_of(parts.begin(), parts.end(), [](const std::string& p) {
    return p == "refs" || p == "rebase-merge" || p == "rebase-apply";
  });
}

bool is_meaningful_change(const fs::path& path) {
  if (is_inside_git_dir(path)) return is_meaningful_git_change(path);
  const auto parts = components(path);
  return std::find(parts.begin(), parts.end(), ".korvane") == parts.end();
}

// --- the notifier ----------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                  IN_MOVE_SELF | IN_EXCL_UNLINK;
// Directories below the root: never through a symbolic link (no loops, nothing outside the
// tree), and only if it still is a directory when the watch is added.
constexpr std::uint32_t kBelowRoot = kEvents | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string os_error(int err) {
  return std::error_code(err, std::system_category()).message() + " (os error " +
         std::to_string(err) + ")";
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string_view last_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Directories whose changes never matter and can be huge: object stores and our own data.
bool skipped_dir(std::string_view parent, std::string_view name) {
  return name == ".korvane" || (name == "objects" && last_name(parent) == ".git");
}

bool is_directory(const std::string& path, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct TreeWatcher::Impl {
  std::chrono::milliseconds debounce;
  Handler handler;
  int inotify_fd = -1;
  int wake_fd = -1;
  std::string root;
  std::thread thread;

  mutable std::mutex dirs_lock;
  std::unordered_map<int, std::string> dirs;  // watch descriptor -> directory

  // The debouncer; only the watcher's thread touches it once the thread runs.
  struct Pending {
    Clock::time_point first;
    Clock::time_point last;
  };
  std::unordered_map<std::string, Pending> pending;

  ~Impl() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      // eventfd writes of 8 bytes cannot be short; a failure would only mean it is full.
      [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
      thread.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void note(const std::string& path, Clock::time_point now) {
    auto [it, inserted] = pending.try_emplace(path, Pending{now, now});
    if (!inserted) it->second.last = now;
  }

  // Watch descriptor, or -errno.
  int add_watch(const std::string& path, std::uint32_t mask) {
    const int wd = ::inotify_add_watch(inotify_fd, path.c_str(), mask);
    if (wd < 0) return -errno;
    std::lock_guard guard(dirs_lock);
    dirs[wd] = path;  // the same directory seen again (after a move) keeps its descriptor
    return wd;
  }

  // Watches every directory below `dir` (which is watched already). With `report`, every
  // entry found is noted as changed: `dir` has just appeared, and whatever was made in it
  // before its watch existed produced no event. 0, or ENOSPC when the watch limit is hit
  // (the walk stops there). Directories that vanish or cannot be read are passed over.
  int scan(const std::string& dir, bool report, Clock::time_point now) {
    std::vector<std::string> stack{dir};
    while (!stack.empty()) {
      const std::string current = std::move(stack.back());
      stack.pop_back();
      DIR* listing = ::opendir(current.c_str());
      if (!listing) continue;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string child = join(current, name);
        if (report) note(child, now);
        if (!is_directory(child, *entry) || skipped_dir(current, name)) continue;
        const int wd = add_watch(child, kBelowRoot);
        if (wd == -ENOSPC) {
          ::closedir(listing);
          return ENOSPC;
        }
        if (wd >= 0) stack.push_back(std::move(child));
      }
      ::closedir(listing);
    }
    return 0;
  }

  // A directory that appeared at `path` (created, or moved in from elsewhere).
  void add_tree(const std::string& path, Clock::time_point now) {
    if (add_watch(path, kBelowRoot) < 0) return;
    // Past the watch limit the tree is watched in part rather than not at all.
    scan(path, true, now);
  }

  // A directory that moved away: its watches (and those below it) would report under a
  // path that no longer exists, or outside the tree.
  void drop_tree(const std::string& path) {
    const std::string below = join(path, "");
    std::lock_guard guard(dirs_lock);
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (it->second == path || it->second.starts_with(below)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void process(const inotify_event& ev, Clock::time_point now) {
    if (ev.mask & IN_Q_OVERFLOW) {
      // Events were lost, directories created meanwhile among them: watch what is missing
      // and report that something changed.
      scan(root, false, now);
      note(root, now);
      return;
    }
    std::string dir;
    {
      std::lock_guard guard(dirs_lock);
      const auto found = dirs.find(ev.wd);
      if (found == dirs.end()) return;  // a watch already dropped
      if (ev.mask & IN_IGNORED) {
        dirs.erase(found);
        return;
      }
      dir = found->second;
    }
    const std::string_view name = ev.len > 0 ? std::string_view(ev.name) : std::string_view();
    const std::string path = name.empty() ? dir : join(dir, name);
    note(path, now);
    if (!(ev.mask & IN_ISDIR) || name.empty()) return;
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
      if (!skipped_dir(dir, name)) add_tree(path, now);
    } else if (ev.mask & IN_MOVED_FROM) {
      drop_tree(path);
    }
  }

  // Reads every queued event. False when reading failed for good.
  bool drain(Clock::time_point now) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(inotify_fd, buffer, sizeof buffer);
      if (got < 0) return errno == EAGAIN || errno == EINTR;
      if (got == 0) return true;
      for (ssize_t at = 0; at < got;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        process(*ev, now);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  void deliver(const ChangeBatch& batch) {
    try {
      handler(batch);
    } catch (...) {
      // A failing handler loses its batch, not the watcher.
    }
  }

  // Paths quiet for a whole debounce period are settled; paths that kept changing for that
  // long are delivered as continuing, once per period.
  void tick(Clock::time_point now) {
    ChangeBatch batch;
    for (auto it = pending.begin(); it != pending.end();) {
      if (now - it->second.last >= debounce) {
        batch.paths.push_back({it->first, false});
        it = pending.erase(it);
        continue;
      }
      if (now - it->second.first >= debounce) {
        batch.paths.push_back({it->first, true});
        it->second.first = now;
      }
      ++it;
    }
    if (!batch.paths.empty()) deliver(batch);
  }

  void run() {
    const auto tick_every = std::max(std::chrono::milliseconds(1), debounce / 4);
    Clock::time_point next_tick{};
    for (;;) {
      int timeout = -1;
      if (!pending.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_tick - Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) {
        deliver(ChangeBatch{{}, "poll: " + os_error(errno)});
        return;
      }
      if (ready > 0 && fds[0].revents != 0) return;
      const bool was_idle = pending.empty();
      if (ready > 0 && fds[1].revents != 0 && !drain(Clock::now())) {
        deliver(ChangeBatch{{}, "read: " + os_error(errno)});
        return;
      }
      const auto now = Clock::now();
      if (pending.empty()) continue;
      if (was_idle) {
        next_tick = now + tick_every;
      } else if (now >= next_tick) {
        tick(now);
        next_tick = now + tick_every;
      }
    }
  }
};

TreeWatcher::TreeWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TreeWatcher::~TreeWatcher() = default;

Expected<std::unique_ptr<TreeWatcher>, ServiceError> TreeWatcher::create(
    std::chrono::milliseconds debounce, Handler handler) {
  const auto failed = [](int err) { return unexpected(ServiceError::file(err, os_error(err))); };
  auto impl = std::make_unique<Impl>();
  impl->debounce = debounce;
  impl->handler = std::move(handler);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return failed(errno);
  impl->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wake_fd < 0) return failed(errno);
  return std::unique_ptr<TreeWatcher>(new TreeWatcher(std::move(impl)));
}

Expected<void, ServiceError> TreeWatcher::watch(const std::string& root) {
  Impl& impl = *impl_;
  if (impl.thread.joinable()) return unexpected(ServiceError("already watching " + impl.root));
  impl.root = root;
  // The root itself may be a file or a symbolic link to the tree.
  const int wd = impl.add_watch(root, kEvents);
  if (wd < 0) return unexpected(ServiceError::file(-wd, os_error(-wd)));
  struct stat st {};
  if (::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      impl.scan(root, false, Clock::now()) == ENOSPC) {
    return unexpected(ServiceError::file(
        ENOSPC, "the system's limit of inotify watches was reached below " + root + ": " +
                    os_error(ENOSPC)));
  }
  impl.thread = std::thread([&impl] { impl.run(); });
  return {};
}

std::vector<std::string> TreeWatcher::watched_directories() const {
  std::lock_guard guard(impl_->dirs_lock);
  std::vector<std::string> out;
  out.reserve(impl_->dirs.size());
  for (const auto& [wd, dir] : impl_->dirs) out.push_back(dir);
  return out;
}

// --- the emit gate -----------------------------------------------------------------------

namespace {

void send_changed(const std::string& repo_path) {
  emit("repo-fs-changed", nlohmann::json{{"repoPath", repo_path}});
}

// At most one event per window across all repositories. A repository that changes while
// the window is closed is held and gets its event when the window ends (one per held
// repository), so a change is late at worst, never lost.
class EmitGate {
 public:
  explicit EmitGate(std::chrono::milliseconds window)
      : window_(window), thread_([this] { run(); }) {}

  ~EmitGate() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void offer(const std::string& repo_path) {
    std::unique_lock guard(lock_);
    const auto now = Clock::now();
    if (!last_emit_ || now - *last_emit_ >= window_) {
      last_emit_ = now;
      std::erase(held_, repo_path);
      guard.unlock();
      send_changed(repo_path);
      return;
    }
    if (std::find(held_.begin(), held_.end(), repo_path) == held_.end()) {
      held_.push_back(repo_path);
    }
    if (!flush_at_) {
      flush_at_ = *last_emit_ + window_;
      wake_.notify_all();
    }
  }

  std::size_t held() const {
    std::lock_guard guard(lock_);
    return held_.size() + in_flight_;
  }

  // Drops a held event of `repo_path`; once this returns, none goes out for it any more.
  void forget(const std::string& repo_path) {
    {
      std::lock_guard guard(lock_);
      std::erase(held_, repo_path);
    }
    std::lock_guard wait_for_sends(sending_);
  }

 private:
  void run() {
    std::unique_lock guard(lock_);
    while (!stop_) {
      if (!flush_at_) {
        wake_.wait(guard);
        continue;
      }
      if (const auto due_at = *flush_at_; Clock::now() < due_at) {
        wake_.wait_until(guard, due_at);
        continue;
      }
      flush_at_.reset();
      if (held_.empty()) continue;
      std::vector<std::string> due;
      due.swap(held_);
      in_flight_ = due.size();
      last_emit_ = Clock::now();
      {
        std::lock_guard sending(sending_);
        guard.unlock();
        for (const auto& repo_path : due) {
          send_changed(repo_path);
          --in_flight_;
        }
      }
      guard.lock();
    }
  }

  const std::chrono::milliseconds window_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> last_emit_;
  std::vector<std::string> held_;
  std::optional<Clock::time_point> flush_at_;
  std::atomic<std::size_t> in_flight_{0};  // taken from held_, not sent yet
  bool stop_ = false;
  // Held while held events go out; taken after lock_, never the other way round.
  std::mutex sending_;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

// --- the watchers --------------------------------------------------------------------

struct WatcherState::Shared {
  explicit Shared(std::chrono::milliseconds throttle) : gate(throttle) {}
  std::atomic<bool> paused{false};
  EmitGate gate;
  std::mutex observer_lock;
  BatchObserver observer;

  void observed(const std::string& repo_path, const ChangeBatch& batch) {
    std::lock_guard guard(observer_lock);
    if (observer) observer(repo_path, batch);
  }
};

namespace {

// The in-process backend caches its ref labels for a moment; a ref moved by another
// program has to show at once.
void drop_ref_cache(const std::string& repo_path, const ChangeBatch& batch) {
  const bool refs_moved = std::any_of(batch.paths.begin(), batch.paths.end(), [](const auto& p) {
    return is_inside_git_dir(p.path) && is_meaningful_git_change(p.path);
  });
  if (!refs_moved) return;
  if (auto backend = repo_pool().find(repo_path)) {
    backend->invalidate_caches();
  }
}

}  // namespace

WatcherState::WatcherState(WatcherTimings timings)
    : timings_(timings), shared_(std::make_shared<Shared>(timings.throttle)) {}

WatcherState::~WatcherState() {
  std::lock_guard guard(lock_);
  watchers_.clear();
}

Expected<std::uint64_t, CommandError> WatcherState::watch(const std::string& repo_path) {
  // Only the top of a repository's working tree: a watch of "/", "/proc" or "/tmp" would
  // walk and hold a watch on everything below it.
  struct stat st {};
  struct stat dot_git {};
  // A folder that is not there is told from one without a repository, as the pool does.
  if (::stat(repo_path.c_str(), &st) != 0 && errno == ENOENT) {
    return unexpected(CommandError::repo_missing(repo_path));
  }
  if (::stat(repo_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::stat((repo_path + "/.git").c_str(), &dot_git) != 0 || !git::is_git_repo(repo_path)) {
    return unexpected(CommandError::repo_not_found(repo_path));
  }
  std::shared_ptr<Shared> shared = shared_;
  auto created = TreeWatcher::create(
      timings_.debounce, [shared, repo_path](const ChangeBatch& batch) {
        // Before the pause check: a stale label or untracked count would otherwise outlive
        // the pause. The untracked listing is cached for a few seconds to spare polls the
        // walk of the tree; a file written by another program must not wait that out.
        if (!batch.error) {
          drop_ref_cache(repo_path, batch);
          commands::invalidate_status_cache(repo_path);
        }
        const bool meaningful =
            !batch.error && !shared->paused.load(std::memory_order_relaxed) &&
            std::any_of(batch.paths.begin(), batch.paths.end(), [](const ChangedPath& p) {
              return !p.continuing && is_meaningful_change(p.path);
            });
        if (meaningful) shared->gate.offer(repo_path);
        shared->observed(repo_path, batch);
      });
  if (!created) {
    return unexpected(CommandError::from_service_error(
        std::move(created).error().prefixed("Failed to create watcher: ")));
  }
  std::unique_ptr<TreeWatcher> watcher = std::move(*created);
  if (auto watching = watcher->watch(repo_path); !watching) {
    return unexpected(CommandError::from_service_error(
        std::move(watching).error().prefixed("Failed to watch path: ")));
  }

  std::lock_guard guard(lock_);
  const std::uint64_t id = next_session_id_++;
  Entry& entry = watchers_[repo_path];
  // The older watcher of the same path stops here, under the lock, so no unwatch can
  // slip in between.
  std::unique_ptr<TreeWatcher> replaced = std::exchange(entry.watcher, std::move(watcher));
  entry.session_id = id;
  replaced.reset();
  return id;
}

void WatcherState::unwatch(const std::string& repo_path, std::optional<std::uint64_t> session_id) {
  std::lock_guard guard(lock_);
  const auto found = watchers_.find(repo_path);
  if (found == watchers_.end()) return;
  // A newer watch_repo owns the path: this is a late stop of an older view.
  if (session_id && *session_id != found->second.session_id) return;
  std::unique_ptr<TreeWatcher> removed = std::move(found->second.watcher);
  watchers_.erase(found);
  removed.reset();  // joins its thread: no batch of this path is handled after this
  shared_->gate.forget(repo_path);
}

void WatcherState::set_paused(bool paused) {
  std::lock_guard guard(lock_);
  shared_->paused.store(paused, std::memory_order_relaxed);
}

bool WatcherState::paused() const { return shared_->paused.load(std::memory_order_relaxed); }

void WatcherState::observe_batches(BatchObserver observer) {
  std::lock_guard guard(shared_->observer_lock);
  shared_->observer = std::move(observer);
}

std::size_t WatcherState::held_events() const { return shared_->gate.held(); }

bool WatcherState::is_watching(const std::string& repo_path) const {
  std::lock_guard guard(lock_);
  return watchers_.contains(repo_path);
}

std::vector<std::string> WatcherState::watched_paths() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  out.reserve(watchers_.size());
  for (const auto& entry : watchers_) out.push_back(entry.first);
  return out;
}

std::optional<std::uint64_t> WatcherState::session_of(const std::string& repo_path) const {
  std::lock_guard guard(lock_);
  const auto found = watchers_.find(repo_path);
  if (found == watchers_.end()) return std::nullopt;
  return found->second.session_id;
}

WatcherState& watcher_state() {
  // Never destroyed: command tasks may still use it while statics are torn down.
  static WatcherState* state = new WatcherState();
  return *state;
}

}  // namespace korvane::app
