#include "app/services/watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/history/log.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/commands/worktree/watcher.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/git/git2_backend.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace watcher_test {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait_raw;
using Clock = std::chrono::steady_clock;
using korvane::testing::TempRepo;

// Short enough for fast tests, long enough that one save or one git command settles in one
// batch even under the sanitizers.
constexpr WatcherTimings kFast{100ms, 600ms};

// Collects the events the command layer emits, with their arrival times, while installed.
class EventCapture final : public EventSink {
 public:
  struct Event {
    std::string name;
    json payload;
    Clock::time_point at;
  };

  EventCapture() : previous_control_(shell()), previous_sink_(event_sink()) {
    install_shell(previous_control_, this);
  }
  ~EventCapture() override { install_shell(previous_control_, previous_sink_); }

  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard guard(lock_);
    events_.push_back({event, json::parse(payload_json), Clock::now()});
    changed_.notify_all();
  }

  // True once at least `n` events arrived within `timeout`.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return events_.size() >= n; });
  }
  std::vector<Event> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::size_t count() const { return events().size(); }

 private:
  ShellControl* previous_control_;
  EventSink* previous_sink_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

json changed(const std::string& repo_path) { return json{{"repoPath", repo_path}}; }

// A repository with one commit, so .git/refs, logs and the index all exist already.
TempRepo committed_repo() {
  TempRepo repo;
  repo.commit("README.md", "hello\n", "first");
  return repo;
}

// The threads of this process, to see a watcher's thread come and go.
std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

std::uint64_t watch_ok(WatcherState& state, const std::string& path) {
  auto id = state.watch(path);
  EXPECT_TRUE(id) << (id ? "" : id.error().message());
  return id ? *id : 0;
}

// Shows that a change has had all its effect without waiting a fixed time: settle() writes a
// file that refreshes nothing into the repository's git directory, after the change, and
// waits for the watcher to have handled it. A path that changed earlier is delivered no
// later, so by then every batch of the change has gone through the filters and the gate.
class Settler {
 public:
  explicit Settler(WatcherState& state) : state_(state) {
    state.observe_batches([this](const std::string&, const ChangeBatch& batch) {
      std::lock_guard guard(lock_);
      for (const auto& p : batch.paths) {
        if (!p.continuing) settled_.insert(p.path);
      }
      changed_.notify_all();
    });
  }
  // Returns once no batch is being observed any more.
  ~Settler() { state_.observe_batches(nullptr); }
  Settler(const Settler&) = delete;
  Settler& operator=(const Settler&) = delete;

  bool settle(const TempRepo& repo) {
    const std::string marker = repo.dir() + "/.git/settle-" + std::to_string(++count_);
    std::ofstream(marker) << "x";
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 10s, [&] { return settled_.contains(marker); });
  }

 private:
  WatcherState& state_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> settled_;
  int count_ = 0;
};

TEST(WatcherFilters, SortPathsIntoThoseThatRefreshTheViewsAndThoseThatDoNot) {
  struct Row {
    const char* path;
    bool inside_git;
    bool meaningful;
  };
  const Row rows[] = {
      // What marks a change of HEAD, of a reference or of an operation in progress.
      {"/r/.git/HEAD", true, true},
      {"/r/.git/logs/HEAD", true, true},
      {"/r/.git/refs/heads/main", true, true},
      {"/r/.git/logs/refs/heads/main", true, true},
      {"/r/.git/MERGE_HEAD", true, true},
      {"/r/.git/BISECT_LOG", true, true},
      {"/r/.git/REVERT_HEAD", true, true},
      {"/r/.git/CHERRY_PICK_HEAD", true, true},
      {"/r/.git/rebase-merge/done", true, true},
      {"/r/.git/rebase-apply/next", true, true},
      // Git's own bookkeeping.
      {"/r/.git/index", true, false},
      {"/r/.git/index.lock", true, false},
      {"/r/.git/ORIG_HEAD", true, false},
      {"/r/.git/FETCH_HEAD", true, false},
      {"/r/.git/objects/ab/cdef", true, false},
      {"/r/.git/packed-refs", true, false},
      {"/r/.git/HEAD.lock", true, false},
      // The git directory itself is not inside it.
      {"/r/.git", false, true},
      {"/r/.git/", false, true},
      // A "refs" above the repository counts for every git-directory path.
      {"/refs/r/.git/index", true, true},
      // The work tree: anything but our own data directories.
      {"/r/src/main.cpp", false, true},
      {"/r/HEAD", false, true},
      {"/r/.korvane", false, false},
      {"/r/.korvane/state.json", false, false},
      {"/r/sub/.korvane/x", false, false},
      {"/r/a.korvane/x", false, true},
      {"/r/.gitignore", false, true},
      {"relative/.git/refs/tags/v1", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(is_inside_git_dir(row.path), row.inside_git);
    EXPECT_EQ(is_meaningful_change(row.path), row.meaningful);
  }
  EXPECT_TRUE(is_meaningful_git_change("x/refs"));
  EXPECT_FALSE(is_meaningful_git_change("x/HEADS"));
}

TEST(WatcherTimings, DefaultToAHalfSecondDebounceAndATwoSecondThrottle) {
  EXPECT_EQ(WatcherTimings{}.debounce, 500ms);
  EXPECT_EQ(WatcherTimings{}.throttle, 2000ms);
  EXPECT_EQ(watcher_state().timings().debounce, 500ms);
  EXPECT_EQ(watcher_state().timings().throttle, 2000ms);
}

// A TreeWatcher whose batches can be awaited path by path.
class BatchLog {
 public:
  TreeWatcher::Handler handler() {
    return [this](const ChangeBatch& batch) {
      std::lock_guard guard(lock_);
      for (const auto& p : batch.paths) paths_.insert(p.path);
      changed_.notify_all();
    };
  }
  bool wait_for(const std::string& path) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 5s, [&] { return paths_.contains(path); });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> paths_;
};

TEST(WatcherTree, SeesFilesInDirectoriesThatAppearAfterTheWatchStarted) {
  TempRepo repo = committed_repo();
  const std::string root = repo.dir();
  BatchLog log;
  auto watcher = TreeWatcher::create(kFast.debounce, log.handler());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch(root));

  // Created and filled at once: the file may exist before the new directory's watch does.
  repo.write("new/deeper/first.txt", "1");
  EXPECT_TRUE(log.wait_for(root + "/new/deeper/first.txt"));
  // And the new directory is watched from then on.
  repo.write("new/deeper/second.txt", "2");
  EXPECT_TRUE(log.wait_for(root + "/new/deeper/second.txt"));

  // A filled tree moved in from outside produced no events of its own at all.
  const fs::path outside = repo.path().parent_path() / "outside-tree";
  fs::create_directories(outside / "inner");
  { std::ofstream(outside / "inner" / "made-before.txt") << "x"; }
  fs::rename(outside, repo.path() / "moved");
  EXPECT_TRUE(log.wait_for(root + "/moved/inner/made-before.txt"));
  repo.write("moved/inner/made-after.txt", "y");
  EXPECT_TRUE(log.wait_for(root + "/moved/inner/made-after.txt"));
}

TEST(WatcherTree, NeverWatchesInsideObjectStoresOrKorvaneDirectories) {
  TempRepo repo = committed_repo();
  repo.write(".korvane/cache/data.json", "{}");
  repo.write("src/.korvane/x", "");
  repo.write("src/lib/a.cpp", "");
  const std::string root = repo.dir();
  BatchLog log;
  auto watcher = TreeWatcher::create(kFast.debounce, log.handler());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch(root));
  repo.write("later/.korvane/y", "");
  EXPECT_TRUE(log.wait_for(root + "/later/.korvane"));

  const auto dirs = (*watcher)->watched_directories();
  const std::set<std::string> watched(dirs.begin(), dirs.end());
  for (const char* want : {"", "/src", "/src/lib", "/.git", "/.git/refs/heads", "/later"}) {
    EXPECT_TRUE(watched.contains(root + want)) << want;
  }
  for (const auto& dir : watched) {
    EXPECT_EQ(dir.find("/.git/objects"), std::string::npos) << dir;
    EXPECT_EQ(dir.find(".korvane"), std::string::npos) << dir;
  }
}

TEST(WatcherTree, TakesALostQueueAsAChangeOfTheRootAndWatchesWhatItMissed) {
  TempRepo repo = committed_repo();
  repo.write("flood/.keep", "");
  const std::string root = repo.dir();
  std::size_t limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;

  // The first batch holds the watcher's thread, so the kernel's queue fills up meanwhile.
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  BatchLog log;
  auto record = log.handler();
  auto watcher = TreeWatcher::create(kFast.debounce, [&](const ChangeBatch& batch) {
    if (first.exchange(false)) {
      holding.set_value();
      released.wait();
    }
    record(batch);
  });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch(root));
  repo.write("trigger.txt", "x");
  ASSERT_EQ(holding.get_future().wait_for(5s), std::future_status::ready);

  for (std::size_t i = 0; i < limit / 2 + 16; ++i) {
    std::ofstream(repo.path() / "flood" / ("f" + std::to_string(i))) << "x";
  }
  fs::create_directory(repo.path() / "made-after-the-overflow");
  release.set_value();

  EXPECT_TRUE(log.wait_for(root));
  repo.write("made-after-the-overflow/seen.txt", "y");
  EXPECT_TRUE(log.wait_for(root + "/made-after-the-overflow/seen.txt"));
}

TEST(WatcherTree, FailsToWatchAPathThatIsNotThere) {
  auto watcher = TreeWatcher::create(kFast.debounce, [](const ChangeBatch&) {});
  ASSERT_TRUE(watcher);
  auto watching = (*watcher)->watch("/nonexistent/korvane-watch");
  ASSERT_FALSE(watching);
  EXPECT_EQ(watching.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(watching.error().kind, ServiceErrorKind::Other);
}

// The kind picks the command's code: a tree the user may not read is PERMISSION_DENIED,
// not an internal failure.
TEST(WatcherTree, ARootTheUserMayNotReadIsAPermissionFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempRepo repo;
  const fs::path closed = repo.path() / "closed";
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms::owner_write | fs::perms::owner_exec);
  auto watcher = TreeWatcher::create(kFast.debounce, [](const ChangeBatch&) {});
  ASSERT_TRUE(watcher);
  auto watching = (*watcher)->watch(closed.string());
  fs::permissions(closed, fs::perms::owner_all);
  ASSERT_FALSE(watching);
  EXPECT_EQ(watching.error().message, "Permission denied (os error 13)");
  EXPECT_EQ(watching.error().kind, ServiceErrorKind::Permission);
  EXPECT_EQ(CommandError::from_service_error(watching.error().prefixed("Failed to watch path: "))
                .code(),
            ErrorCode::PermissionDenied);
}

TEST(WatcherState, ReportsAFileSavedInTheWorkTreeOnceAfterTheDebounce) {
  EventCapture events;
  TempRepo repo = committed_repo();
  WatcherState state(kFast);
  Settler settler(state);
  EXPECT_EQ(watch_ok(state, repo.dir()), 1u);

  const auto saved_at = Clock::now();
  repo.write("notes.txt", "one\n");
  ASSERT_TRUE(events.wait_for(1));
  ASSERT_TRUE(settler.settle(repo));
  EXPECT_EQ(state.held_events(), 0u);
  const auto got = events.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "repo-fs-changed");
  EXPECT_EQ(got[0].payload, changed(repo.dir()));
  EXPECT_GE(got[0].at - saved_at, kFast.debounce);
}

TEST(WatcherState, WaitsForAFileThatKeepsChangingToSettle) {
  EventCapture events;
  TempRepo repo = committed_repo();
  // A longer debounce, so a slow moment between two writes cannot settle the file early.
  const WatcherTimings timings{250ms, kFast.throttle};
  WatcherState state(timings);
  watch_ok(state, repo.dir());

  // Rewritten well past one debounce period: delivered as continuing, which is not enough.
  std::vector<Clock::time_point> written;
  const auto until = Clock::now() + 3 * timings.debounce;
  for (int i = 0; Clock::now() < until; ++i) {
    written.push_back(Clock::now());  // before the write: the watcher sees it no earlier
    repo.write("growing.log", std::to_string(i));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(events.wait_for(1));
  // The event came only after the file stayed quiet for a whole debounce period. (Should a
  // slow moment open such a gap between two writes, the event may come in that gap.)
  const auto at = events.events()[0].at;
  const auto last_before = std::find_if(written.rbegin(), written.rend(),
                                        [&](Clock::time_point w) { return w < at; });
  ASSERT_NE(last_before, written.rend());
  EXPECT_GE(at - *last_before, timings.debounce);
}

TEST(WatcherState, IgnoresAnIndexOnlyChangeButReportsACommit) {
  EventCapture events;
  TempRepo repo = committed_repo();
  repo.write("staged.txt", "s\n");  // before the watch: only staging touches the tree later
  repo.write(".korvane/ours.json", "{}");
  WatcherState state(kFast);
  Settler settler(state);
  watch_ok(state, repo.dir());

  repo.git({"add", "staged.txt"});
  repo.write(".korvane/ours.json", "{\"a\":1}");
  ASSERT_TRUE(settler.settle(repo));
  EXPECT_EQ(events.count(), 0u);
  EXPECT_EQ(state.held_events(), 0u);

  repo.git({"commit", "-q", "-m", "second"});
  ASSERT_TRUE(events.wait_for(1));
  // git renames its ref lock last; on a busy machine that rename can fall into the next
  // debounce period and come as a second batch, which the throttle holds for the end of its
  // window. Either way it is delivered then, and the staging before stays unreported.
  std::this_thread::sleep_for(kFast.throttle + kFast.debounce);
  ASSERT_TRUE(settler.settle(repo));
  EXPECT_EQ(state.held_events(), 0u);
  EXPECT_GE(events.count(), 1u);
  EXPECT_LE(events.count(), 2u);
}

TEST(WatcherState, ReportsEveryRepositoryHeldBackByTheThrottleWhenTheWindowEnds) {
  EventCapture events;
  TempRepo first = committed_repo();
  TempRepo second = committed_repo();
  WatcherState state(kFast);
  Settler settler(state);
  watch_ok(state, first.dir());
  watch_ok(state, second.dir());

  first.write("a.txt", "1");
  ASSERT_TRUE(events.wait_for(1));
  // Both inside the window: neither goes out at once, and neither is lost.
  first.write("a.txt", "2");
  second.write("b.txt", "1");
  ASSERT_TRUE(events.wait_for(3));
  ASSERT_TRUE(settler.settle(first));
  ASSERT_TRUE(settler.settle(second));
  EXPECT_EQ(state.held_events(), 0u);
  const auto got = events.events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].payload, changed(first.dir()));
  EXPECT_EQ((std::set<json>{got[1].payload, got[2].payload}),
            (std::set<json>{changed(first.dir()), changed(second.dir())}));
  // The rate holds: the held events leave when the window of the first one ends, never at
  // once (a slow machine only makes these gaps longer).
  EXPECT_GE(got[1].at - got[0].at, kFast.throttle - 20ms);
  EXPECT_GE(got[2].at - got[0].at, kFast.throttle - 20ms);
}

TEST(WatcherState, DropsBatchesWhilePausedAndDoesNotReportThemLater) {
  EventCapture events;
  TempRepo repo = committed_repo();
  WatcherState state(kFast);
  Settler settler(state);
  watch_ok(state, repo.dir());

  state.set_paused(true);
  EXPECT_TRUE(state.paused());
  repo.write("while-paused.txt", "x");
  repo.git({"branch", "side"});
  ASSERT_TRUE(settler.settle(repo));
  state.set_paused(false);
  ASSERT_TRUE(settler.settle(repo));
  EXPECT_EQ(state.held_events(), 0u);
  EXPECT_EQ(events.count(), 0u);

  repo.write("after-resume.txt", "y");
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.events()[0].payload, changed(repo.dir()));
}

TEST(WatcherState, UnwatchStopsTheWatcherThreadAndItsHeldEvent) {
  EventCapture events;
  TempRepo repo = committed_repo();
  WatcherState state(kFast);
  Settler settler(state);
  const std::size_t threads_before = thread_count();
  watch_ok(state, repo.dir());
  EXPECT_EQ(thread_count(), threads_before + 1);

  repo.write("a.txt", "1");
  ASSERT_TRUE(events.wait_for(1));
  repo.write("a.txt", "2");  // held by the throttle
  ASSERT_TRUE(settler.settle(repo));
  state.unwatch(repo.dir(), std::nullopt);
  EXPECT_FALSE(state.is_watching(repo.dir()));
  EXPECT_EQ(thread_count(), threads_before);
  // The held event is dropped, not sent when the window ends.
  EXPECT_EQ(state.held_events(), 0u);
  const std::size_t sent = events.count();

  // No thread watches any more, and the gate holds nothing: no event can follow.
  repo.write("a.txt", "3");
  EXPECT_EQ(events.count(), sent);
}

TEST(WatcherState, KeepsANewerSessionAgainstALateStopOfAnOlderOne) {
  EventCapture events;
  TempRepo repo = committed_repo();
  WatcherState state(kFast);
  const std::size_t threads_before = thread_count();
  EXPECT_EQ(watch_ok(state, repo.dir()), 1u);
  EXPECT_EQ(watch_ok(state, repo.dir()), 2u);
  EXPECT_EQ(thread_count(), threads_before + 1);  // the first watcher was stopped

  state.unwatch(repo.dir(), 1);
  EXPECT_EQ(state.session_of(repo.dir()), 2u);
  repo.write("still-watched.txt", "x");
  ASSERT_TRUE(events.wait_for(1));

  state.unwatch(repo.dir(), 2);
  EXPECT_FALSE(state.is_watching(repo.dir()));
  state.unwatch(repo.dir(), std::nullopt);  // not watched: no error
  EXPECT_EQ(thread_count(), threads_before);
  // Ids keep counting after a stop.
  EXPECT_EQ(watch_ok(state, repo.dir()), 3u);
}

TEST(WatcherState, DropsTheInProcessBackendsRefLabelsWhenAnotherProgramMovesARef) {
  EventCapture events;
  TempRepo repo = committed_repo();
  auto backend = repo_pool().get(repo.dir());
  ASSERT_TRUE(backend);
  ASSERT_NE(std::dynamic_pointer_cast<Git2Backend>(*backend), nullptr);
  WatcherState state(kFast);
  watch_ok(state, repo.dir());

  const auto labels = [&] {
    auto log = (*backend)->log(1, 0, std::nullopt);
    EXPECT_TRUE(log);
    return log && !log->empty() ? log->front().refs : std::vector<std::string>{};
  };
  const auto before = labels();  // fills the label cache
  repo.git({"branch", "from-terminal"});
  ASSERT_TRUE(events.wait_for(1));
  const auto after = labels();
  EXPECT_EQ(std::count(before.begin(), before.end(), "from-terminal"), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), "from-terminal"), 1) << json(after).dump();
}

TEST(WatcherState, AFileWrittenByAnotherProgramIsCountedByTheNextStatus) {
  EventCapture events;
  TempRepo repo = committed_repo();
  WatcherState state(kFast);
  watch_ok(state, repo.dir());
  Registry registry;
  commands::register_status_commands(registry);
  const auto unstaged = [&] {
    const auto a = dispatch_and_wait_raw(registry, "get_repo_status",
                                         json{{"repoPath", repo.dir()}}.dump(), {.timeout = 10s});
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? json::parse(a.text).at("unstagedCount").get<int>() : -1;
  };
  const int before = unstaged();  // lists untracked files and keeps the listing for a while
  std::ofstream(repo.path() / "from-editor.txt") << "new\n";
  ASSERT_TRUE(events.wait_for(1));
  // Well inside the listing's lifetime: only the watcher's word makes it fresh.
  EXPECT_EQ(unstaged(), before + 1);
}

// Opening a repository reads its status and history, with an index whose entries are stale
// (git would refresh and rewrite it if let). Those reads refresh nothing, or every open would
// read everything twice; a file another program writes afterwards still does.
TEST(WatcherState, TheCoresOwnReadsRefreshNothingWhileAnOutsideChangeStillDoes) {
  EventCapture events;
  TempRepo repo = committed_repo();
  repo.write("README.md", "hello\n");  // same text, newer time: the index entry is stale
  const fs::path readme = repo.path() / "README.md";
  fs::last_write_time(readme, fs::last_write_time(readme) - 10s);
  const fs::path index = repo.path() / ".git" / "index";
  const auto index_before = fs::last_write_time(index);
  WatcherState state(kFast);
  Settler settler(state);
  watch_ok(state, repo.dir());
  Registry registry;
  commands::register_status_commands(registry);
  commands::register_log_commands(registry);

  const std::vector<std::pair<std::string, json>> reads = {
      {"get_repo_status", json{{"repoPath", repo.dir()}}},
      {"get_commit_log", json{{"repoPath", repo.dir()}, {"count", 300}}},
      {"get_repo_status", json{{"repoPath", repo.dir()}}},
  };
  for (const auto& [command, args] : reads) {
    const auto a = dispatch_and_wait_raw(registry, command, args.dump(), {.timeout = 10s});
    EXPECT_TRUE(a.ok) << command << ": " << a.text;
  }
  ASSERT_TRUE(settler.settle(repo));
  // Reads take no optional lock: the index stays as it was, whatever git would have refreshed.
  EXPECT_EQ(fs::last_write_time(index), index_before);
  EXPECT_EQ(events.count(), 0u);
  EXPECT_EQ(state.held_events(), 0u);

  repo.write("from-editor.txt", "new\n");
  ASSERT_TRUE(events.wait_for(1));
  ASSERT_TRUE(settler.settle(repo));
  EXPECT_EQ(state.held_events(), 0u);
  const auto got = events.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, changed(repo.dir()));
}

// --- the commands ---------------------------------------------------------------------

struct Answer {
  bool ok = false;
  std::string value;
};

Answer call(const Registry& registry, const std::string& command, const json& args) {
  const auto a = dispatch_and_wait_raw(registry, command, args.dump(), {.timeout = 10s});
  return {a.ok, a.text};
}

TEST(WatcherCommands, AnswerWithSessionIdsNullsAndTheRepositoryNotFoundError) {
  EventCapture events;
  TempRepo repo = committed_repo();
  const fs::path plain = repo.path().parent_path() / "plain-directory";
  fs::create_directories(plain);
  WatcherState state(kFast);
  Registry registry;
  commands::register_watcher_commands(registry, state);

  EXPECT_EQ(call(registry, "watch_repo", {{"repoPath", repo.dir()}}).value, "1");
  EXPECT_EQ(call(registry, "watch_repo", {{"repoPath", repo.dir()}}).value, "2");
  const Answer late = call(registry, "unwatch_repo", {{"repoPath", repo.dir()}, {"sessionId", 1}});
  EXPECT_TRUE(late.ok);
  EXPECT_EQ(late.value, "null");
  EXPECT_EQ(state.session_of(repo.dir()), 2u);
  const json without_id = {{"repoPath", repo.dir()}, {"sessionId", nullptr}};
  EXPECT_EQ(call(registry, "unwatch_repo", without_id).value, "null");
  EXPECT_FALSE(state.is_watching(repo.dir()));

  // Only a repository's working tree: a missing directory, a plain one, the root or the
  // kernel's own trees use no id.
  for (const std::string& refused :
       {repo.dir() + "/no-such-dir", plain.string(), std::string("/"), std::string("/proc"),
        std::string("/tmp"), (repo.path() / ".git").string(), repo.dir() + "/README.md"}) {
    SCOPED_TRACE(refused);
    const Answer gone = call(registry, "watch_repo", {{"repoPath", refused}});
    EXPECT_FALSE(gone.ok);
    // A folder that is not there says so, as the repository pool does.
    const bool missing = refused.ends_with("/no-such-dir");
    json expected{{"code", "REPO_NOT_FOUND"},
                  {"message", "Not a git repository: " + refused},
                  {"details", {{"path", refused}}}};
    if (missing) {
      expected["message"] = "Not a git repository: " + refused + " (No such file or directory)";
      expected["details"]["reason"] = "missing";
    }
    EXPECT_EQ(json::parse(gone.value), expected);
  }
  EXPECT_EQ(call(registry, "watch_repo", {{"repoPath", repo.dir()}}).value, "3");
  EXPECT_EQ(call(registry, "unwatch_repo", {{"repoPath", "/never/watched"}}).value, "null");

  EXPECT_EQ(call(registry, "pause_watchers", json::object()).value, "null");
  EXPECT_TRUE(state.paused());
  EXPECT_EQ(call(registry, "resume_watchers", {{"ignored", 1}}).value, "null");
  EXPECT_FALSE(state.paused());
}

TEST(WatcherCommands, RefuseBadArgumentsBeforeWatchingAnything) {
  TempRepo repo;
  WatcherState state(kFast);
  Registry registry;
  commands::register_watcher_commands(registry, state);
  struct Row {
    const char* command;
    json args;
    const char* refusal;
  };
  const Row rows[] = {
      {"watch_repo", json::object(),
       "invalid args `repoPath` for command `watch_repo`: command watch_repo missing required "
       "key repoPath"},
      {"watch_repo", {{"repoPath", 5}},
       "invalid args `repoPath` for command `watch_repo`: invalid type: integer `5`, expected a "
       "string"},
      {"unwatch_repo", {{"repoPath", "/r"}, {"sessionId", -1}},
       "invalid args `sessionId` for command `unwatch_repo`: invalid value: integer `-1`, "
       "expected u64"},
      {"unwatch_repo", {{"sessionId", 1}},
       "invalid args `repoPath` for command `unwatch_repo`: command unwatch_repo missing "
       "required key repoPath"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    const Answer a = call(registry, row.command, row.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, korvane::testing::arg_refusal(row.refusal).dump());
  }
  // No id was used up.
  EXPECT_EQ(call(registry, "watch_repo", {{"repoPath", repo.dir()}}).value, "1");
}

}  // namespace watcher_test
}  // namespace
}  // namespace korvane::app
