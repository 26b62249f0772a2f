#pragma once
// Keeps the user interface's views of a repository current: each watched working tree is
// watched recursively, changes are grouped by a debouncer, the ones that cannot matter are
// filtered out, and what is left becomes one "repo-fs-changed" event {"repoPath": path}.
//
// Three layers:
//   - the path filters (plain functions);
//   - TreeWatcher: recursive inotify over one directory tree with its debouncer, on one
//     thread of its own that is stopped and joined when the TreeWatcher is released;
//   - WatcherState: the watchers by repository path with their session ids, the shared pause
//     flag and the emit gate that keeps events for all repositories to one per throttle
//     window (a repository held back by the gate gets its event when the window ends).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::app {

// --- path filters --------------------------------------------------------------------

// True when a component of `path` other than its last one is named ".git".
bool is_inside_git_dir(const std::filesystem::path& path);
// True when the last component of `path` is HEAD, MERGE_HEAD, BISECT_LOG, REVERT_HEAD or
// CHERRY_PICK_HEAD, or any component is "refs", "rebase-merge" or "rebase-apply".
bool is_meaningful_git_change(const std::filesystem::path& path);
// Whether a settled change of `path` should refresh the views: inside a git directory only
// the changes of HEAD, references and operations in progress; elsewhere anything that is
// not under a ".korvane" directory.
bool is_meaningful_change(const std::filesystem::path& path);

// --- the notifier ----------------------------------------------------------------------

struct ChangedPath {
  std::string path;         // the watched root as given, joined with the names below it
  bool continuing = false;  // still changing after a whole debounce period
};

// What the debouncer delivers: changed paths, or an error.
struct ChangeBatch {
  std::vector<ChangedPath> paths;
  std::optional<std::string> error;
};

class TreeWatcher {
 public:
  using Handler = std::function<void(const ChangeBatch&)>;

  // The inotify instance and the wake-up that stops the thread; the error is a file failure
  // with the system's text, "{description} (os error {n})". `handler` runs on the watcher's
  // thread.
  static Expected<std::unique_ptr<TreeWatcher>, ServiceError> create(
      std::chrono::milliseconds debounce, Handler handler);

  // Stops the thread and waits for it (a handler that is running finishes first).
  ~TreeWatcher();
  TreeWatcher(const TreeWatcher&) = delete;
  TreeWatcher& operator=(const TreeWatcher&) = delete;

  // Watches `root` and every directory below it, except the insides of ".git/objects" and
  // of ".korvane" directories, and starts the thread. Directories created or moved in
  // later are added as they appear, and what they already hold is reported. A root that
  // cannot be watched, or reaching the system's limit of watches, is a file failure (a root
  // the user may not read is Permission). Call once.
  Expected<void, ServiceError> watch(const std::string& root);

  // The directories under watch at this moment, unordered (diagnostics and tests).
  std::vector<std::string> watched_directories() const;

 private:
  struct Impl;
  explicit TreeWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// --- the watchers of the command layer ------------------------------------------------

struct WatcherTimings {
  // How long a path must stay quiet before its change is delivered.
  std::chrono::milliseconds debounce{500};
  // At most one "repo-fs-changed" per window, across all repositories.
  std::chrono::milliseconds throttle{2000};
};

class WatcherState {
 public:
  explicit WatcherState(WatcherTimings timings = {});
  // Stops every watcher; pending trailing events are dropped.
  ~WatcherState();
  WatcherState(const WatcherState&) = delete;
  WatcherState& operator=(const WatcherState&) = delete;

  // Watches `repo_path` (any existing file or directory) and returns the new session id
  // (1, 2, ... per state). A watcher already running for the same path text is stopped.
  // Errors: REPO_NOT_FOUND when nothing exists there; INTERNAL "Failed to create watcher:
  // {}" or "Failed to watch path: {}". Blocks while the tree is scanned.
  Expected<std::uint64_t, CommandError> watch(const std::string& repo_path);
  // Stops the watcher of `repo_path` unless `session_id` is given and a newer session owns
  // the path. A path that is not watched is no error.
  void unwatch(const std::string& repo_path, std::optional<std::uint64_t> session_id);
  // While paused, every batch is dropped (and not reported later).
  void set_paused(bool paused);
  bool paused() const;

  bool is_watching(const std::string& repo_path) const;
  // The path texts under watch, unordered.
  std::vector<std::string> watched_paths() const;
  std::optional<std::uint64_t> session_of(const std::string& repo_path) const;
  const WatcherTimings& timings() const noexcept { return timings_; }

  // Called on a watcher's thread after each of its batches has been handled (filtered,
  // offered to the emit gate, or dropped while paused). A change made after another is
  // delivered no earlier, so once a later change is seen here the earlier one has had its
  // effect: what did not happen shows without waiting a fixed time. Set it before watching.
  using BatchObserver = std::function<void(const std::string& repo_path, const ChangeBatch&)>;
  void observe_batches(BatchObserver observer);
  // The events the emit gate holds for the end of its window, or is sending right now.
  std::size_t held_events() const;

 private:
  struct Shared;
  struct Entry {
    std::unique_ptr<TreeWatcher> watcher;
    std::uint64_t session_id = 0;
  };

  WatcherTimings timings_;
  // Declared before the map, so every watcher is stopped before what its handler uses goes.
  std::shared_ptr<Shared> shared_;
  mutable std::mutex lock_;  // the map and the counter only
  std::unordered_map<std::string, Entry> watchers_;
  std::uint64_t next_session_id_ = 1;
};

// The process-wide state of the commands, with the real timings. Never destroyed.
WatcherState& watcher_state();

}  // namespace korvane::app
