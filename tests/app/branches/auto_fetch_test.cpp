#include "app/services/auto_fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/branches/auto_fetch.hpp"
#include "app/commands/shared.hpp"
#include "app/dispatch/events.hpp"
#include "app/services/watchdog.hpp"
#include "core/settings/config.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace auto_fetch_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait_raw;
using SteadyClock = std::chrono::steady_clock;

// 5 minutes (the default interval) are 1.5 s here.
constexpr AutoFetchTiming kFast{30ms, 60ms, 300ms};
// A loop decides only once within any test's lifetime, and not before a second start sent
// straight after the first has arrived, even on a loaded machine: a replaced loop whose wait
// was already over still takes its decision.
constexpr AutoFetchTiming kOneDecision{1500ms, 30s, 300ms};

struct Event {
  std::string name;
  std::string payload;
  SteadyClock::time_point at;
  std::uint64_t wall_ms = 0;
};

class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event, payload_json, SteadyClock::now(), wall_clock_ms()});
      hook = on_event;
    }
    changed_.notify_all();
    if (hook) hook(event);
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name ? 1 : 0;
    return n;
  }
  // Waits until `name` was emitted `n` times; false on time-out.
  bool wait_for(const std::string& name, std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& e : events_) seen += e.name == name ? 1 : 0;
      return seen >= n;
    });
  }

  // Called on the emitting thread after the event is recorded; set before any loop runs.
  std::function<void(const std::string&)> on_event;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

std::string repo_payload(const std::string& path) { return json{{"repoPath", path}}.dump(); }

std::string complete_payload(const std::string& path, bool refs_changed) {
  return json{{"refsChanged", refs_changed}, {"repoPath", path}}.dump();
}

void write_timestamp(const std::string& repo_path, std::uint64_t ms) {
  const fs::path dir = config::repo_data_dir(repo_path);
  fs::create_directories(dir);
  std::ofstream(dir / "fetch-timestamp", std::ios::trunc) << ms;
}

void forget_timestamp(const std::string& repo_path) {
  fs::remove(config::repo_data_dir(repo_path) / "fetch-timestamp");
}

void set_interval(const std::string& repo_path, const std::optional<json>& value) {
  if (value) {
    ASSERT_TRUE(config::write_config_value(repo_path, "autoFetchInterval", *value, false));
  } else {
    ASSERT_TRUE(config::unset_config_value(repo_path, "autoFetchInterval", false));
  }
}

// A repository with a commit and a bare "origin" that already has it.
TempRepo with_remote() {
  TempRepo repo;
  repo.commit("a.txt", "one\n");
  repo.bare_remote();
  return repo;
}

// The same, with the remote gone, so every fetch fails.
TempRepo with_missing_remote() {
  TempRepo repo = with_remote();
  fs::remove_all(repo.remote_path());
  return repo;
}

// A repository that was fetched just now and fetches every 1000 minutes: its loop decides at
// every tick and never fetches, so it emits nothing. Its count of decisions stands in for the
// passing of ticks when a test shows that another loop did nothing.
TempRepo quiet_witness() {
  TempRepo repo = with_remote();
  set_interval(repo.dir(), json("1000"));
  write_timestamp(repo.dir(), wall_clock_ms());
  return repo;
}

class AutoFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_control_ = shell();
    saved_sink_ = event_sink();
    install_shell(saved_control_, &sink);
  }
  void TearDown() override {
    // Loops end (and a running tick finishes) before the sink they report to goes away.
    state.reset();
    install_shell(saved_control_, saved_sink_);
  }

  void make_state(AutoFetchTiming timing = kFast) {
    state = std::make_unique<AutoFetchState>(pool, timing);
    commands::register_auto_fetch_commands(registry, *state);
  }

  // Dispatches through the registry and waits for the answer.
  std::pair<bool, std::string> call(const std::string& command, const json& args) {
    const auto a = dispatch_and_wait_raw(registry, command, args.dump(), {.timeout = 10s});
    return {a.ok, a.text};
  }
  void start(const std::string& path) {
    EXPECT_EQ(call("start_auto_fetch", {{"repoPath", path}}), std::make_pair(true, std::string("null")));
  }
  void stop(const std::string& path) {
    EXPECT_EQ(call("stop_auto_fetch", {{"repoPath", path}}), std::make_pair(true, std::string("null")));
  }

  RecordingSink sink;
  RepoPool pool;
  Registry registry;
  std::unique_ptr<AutoFetchState> state;

 private:
  ShellControl* saved_control_ = nullptr;
  EventSink* saved_sink_ = nullptr;
};

TEST_F(AutoFetch, FetchesANeverFetchedRepositoryShortlyAfterStartAndRecordsTheTime) {
  TempRepo repo = with_remote();
  TempRepo colleague = repo.clone_remote();
  colleague.commit("b.txt", "two\n");
  colleague.git({"push", "origin", "main"});
  make_state();

  const auto before_start = SteadyClock::now();
  const std::uint64_t wall_before = wall_clock_ms();
  start(repo.dir());
  ASSERT_TRUE(sink.wait_for("auto-fetch-complete", 1));
  const std::uint64_t wall_after = wall_clock_ms();

  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "auto-fetch-started");
  EXPECT_EQ(events[0].payload, repo_payload(repo.dir()));
  EXPECT_EQ(events[1].name, "auto-fetch-complete");
  EXPECT_EQ(events[1].payload, complete_payload(repo.dir(), true));
  // Not before the first-check delay. (How soon after it depends on the machine's load; that
  // the first decision fetched shows in the event count after four decisions, below.)
  EXPECT_GE(events[0].at - before_start, kFast.first_check);

  EXPECT_EQ(repo.rev("origin/main"), colleague.head());
  const auto stamp = commands::read_fetch_timestamp(repo.dir());
  ASSERT_TRUE(stamp.has_value());
  EXPECT_GE(*stamp, wall_before);
  EXPECT_LE(*stamp, wall_after);

  // Fetched just now: the decisions that follow within the interval leave it alone.
  ASSERT_TRUE(state->wait_for_decisions(repo.dir(), 1 + 3, 10s));
  EXPECT_EQ(sink.events().size(), 2u);
}

// The views read everything again after a fetch only when it moved a reference: the
// completion tells which.
TEST_F(AutoFetch, TheCompletionTellsWhetherTheFetchMovedAnyReference) {
  struct Case {
    const char* what;
    std::function<void(TempRepo& colleague)> on_remote;
    bool refs_changed;
  };
  const std::vector<Case> cases = {
      {"nothing new on the remote", [](TempRepo&) {}, false},
      {"a commit pushed to the remote",
       [](TempRepo& colleague) {
         colleague.commit("b.txt", "two\n");
         colleague.git({"push", "-q", "origin", "main"});
       },
       true},
      {"a branch deleted on the remote, pruned here",
       [](TempRepo& colleague) { colleague.git({"push", "-q", "origin", "--delete", "topic"}); },
       true},
      {"a tag pushed to the remote (tags are not fetched)",
       [](TempRepo& colleague) {
         colleague.git({"tag", "v9"});
         colleague.git({"push", "-q", "origin", "v9"});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempRepo repo = with_remote();
    repo.git({"push", "-q", "origin", "main:topic"});
    repo.git({"fetch", "-q", "origin"});
    TempRepo colleague = repo.clone_remote();
    c.on_remote(colleague);
    const std::size_t before = sink.count("auto-fetch-complete");

    do_fetch(pool, repo.dir());

    const auto events = sink.events();
    ASSERT_EQ(sink.count("auto-fetch-complete"), before + 1);
    EXPECT_EQ(events.back().name, "auto-fetch-complete");
    EXPECT_EQ(events.back().payload, complete_payload(repo.dir(), c.refs_changed));
  }
}

TEST_F(AutoFetch, FetchesAgainOnceTheConfiguredIntervalHasPassedSinceTheStoredTime) {
  TempRepo repo = with_remote();
  set_interval(repo.dir(), json("1"));  // one minute: 300 ms here
  make_state();

  const std::uint64_t stored = wall_clock_ms();
  write_timestamp(repo.dir(), stored);
  start(repo.dir());
  ASSERT_TRUE(sink.wait_for("auto-fetch-complete", 1));

  const auto events = sink.events();
  ASSERT_GE(events.size(), 1u);
  // Not before the interval has passed; how soon after depends on the machine's load.
  EXPECT_GE(events[0].wall_ms - stored, static_cast<std::uint64_t>(kFast.minute.count()));
}

TEST_F(AutoFetch, ReportsAFailingFetchAtEveryTickWithoutRecordingATime) {
  TempRepo repo = with_missing_remote();
  make_state();

  start(repo.dir());
  ASSERT_TRUE(sink.wait_for("auto-fetch-error", 3));
  stop(repo.dir());

  const auto events = sink.events();
  ASSERT_GE(events.size(), 6u);
  for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].name, "auto-fetch-started");
    EXPECT_EQ(events[i].payload, repo_payload(repo.dir()));
    EXPECT_EQ(events[i + 1].name, "auto-fetch-error");
    const json payload = json::parse(events[i + 1].payload);
    EXPECT_EQ(payload["repoPath"], repo.dir());
    EXPECT_NE(payload["error"].get<std::string>().find("does not appear to be a git repository"),
              std::string::npos)
        << payload;
    // Keys in alphabetical order, nothing else.
    const json expected = {{"error", payload["error"]}, {"repoPath", repo.dir()}};
    EXPECT_EQ(events[i + 1].payload, expected.dump());
    if (i >= 2) {
      EXPECT_GE(events[i].at - events[i - 2].at, kFast.tick);
    }
  }
  EXPECT_FALSE(commands::read_fetch_timestamp(repo.dir()).has_value());
}

TEST_F(AutoFetch, StopEndsTheLoopAtOnceAndNoFetchBeginsAfterIt) {
  TempRepo never_started = with_missing_remote();
  TempRepo failing = with_missing_remote();
  TempRepo witness = quiet_witness();
  // A first check well after the start, so that the stop sent straight after it comes first
  // even on a loaded machine; the ticks after it stay fast.
  make_state(AutoFetchTiming{1500ms, kFast.tick, kFast.minute});

  // Stopped before its first check: it never fetches.
  start(never_started.dir());
  stop(never_started.dir());

  // Stopped between failing fetches.
  start(failing.dir());
  ASSERT_TRUE(sink.wait_for("auto-fetch-error", 2));
  stop(failing.dir());
  const std::size_t started_at_stop = sink.count("auto-fetch-started");
  const std::uint64_t decided_at_stop = state->decisions(failing.dir());

  // Five ticks of a loop started after the stop.
  start(witness.dir());
  ASSERT_TRUE(state->wait_for_decisions(witness.dir(), 5, 10s));
  stop(witness.dir());
  // A fetch that had begun as the stop came may still report; none begins later.
  EXPECT_LE(state->decisions(failing.dir()), decided_at_stop + 1);
  EXPECT_LE(sink.count("auto-fetch-started"), started_at_stop + 1);
  EXPECT_EQ(sink.count("auto-fetch-started"), sink.count("auto-fetch-error"));
  EXPECT_EQ(state->decisions(never_started.dir()), 0u);
  for (const auto& e : sink.events()) EXPECT_EQ(e.payload.find(never_started.dir()), std::string::npos);

  // Stopping a path without a loop is no error.
  stop("/no/such/loop");
}

TEST_F(AutoFetch, StopDuringAFetchLetsThatFetchReportAndThenEndsTheLoop) {
  TempRepo repo = with_missing_remote();
  TempRepo witness = quiet_witness();
  make_state();
  sink.on_event = [&](const std::string& event) {
    if (event == "auto-fetch-started") state->stop(repo.dir());
  };

  start(repo.dir());
  ASSERT_TRUE(sink.wait_for("auto-fetch-error", 1));
  start(witness.dir());
  ASSERT_TRUE(state->wait_for_decisions(witness.dir(), 5, 10s));
  stop(witness.dir());

  EXPECT_EQ(state->decisions(repo.dir()), 1u);
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "auto-fetch-started");
  EXPECT_EQ(events[1].name, "auto-fetch-error");
}

TEST_F(AutoFetch, StartingAgainReplacesTheLoopSoEachRepositoryFetchesOnce) {
  TempRepo twice = with_missing_remote();
  TempRepo other = with_missing_remote();
  TempRepo witness = quiet_witness();
  make_state(kOneDecision);

  start(twice.dir());
  start(twice.dir());
  start(other.dir());
  // Started last, so its first decision comes after any first decision of the others.
  start(witness.dir());
  ASSERT_TRUE(state->wait_for_decisions(twice.dir(), 1, 10s));
  ASSERT_TRUE(state->wait_for_decisions(other.dir(), 1, 10s));
  ASSERT_TRUE(state->wait_for_decisions(witness.dir(), 1, 10s));
  EXPECT_EQ(state->decisions(twice.dir()), 1u);

  std::size_t twice_started = 0;
  std::size_t other_started = 0;
  for (const auto& e : sink.events()) {
    if (e.name != "auto-fetch-started") continue;
    twice_started += e.payload == repo_payload(twice.dir()) ? 1 : 0;
    other_started += e.payload == repo_payload(other.dir()) ? 1 : 0;
  }
  EXPECT_EQ(twice_started, 1u);
  EXPECT_EQ(other_started, 1u);
}

TEST_F(AutoFetch, IntervalZeroAtStartStopsTheRunningLoopAndStartsNone) {
  TempRepo repo = with_remote();
  TempRepo witness = quiet_witness();
  make_state();
  write_timestamp(repo.dir(), wall_clock_ms());  // not due

  start(repo.dir());
  set_interval(repo.dir(), json("0"));
  start(repo.dir());
  // Were the first loop still running, it would now read the default and find a fetch due.
  set_interval(repo.dir(), std::nullopt);
  forget_timestamp(repo.dir());

  // The first check and five ticks of a loop started after all that.
  start(witness.dir());
  ASSERT_TRUE(state->wait_for_decisions(witness.dir(), 6, 10s));
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(AutoFetch, IntervalZeroReadAtATickEndsTheLoopForGood) {
  TempRepo repo = with_remote();
  TempRepo witness = quiet_witness();
  make_state();
  write_timestamp(repo.dir(), wall_clock_ms());  // not due

  start(repo.dir());
  set_interval(repo.dir(), json("0"));
  // The first decision uses the interval read at the start; the second reads the 0.
  ASSERT_TRUE(state->wait_for_decisions(repo.dir(), 2, 10s));
  // Fetching back on and due: only a new start would fetch now.
  set_interval(repo.dir(), std::nullopt);
  forget_timestamp(repo.dir());
  start(witness.dir());
  ASSERT_TRUE(state->wait_for_decisions(witness.dir(), 5, 10s));
  stop(witness.dir());
  EXPECT_EQ(state->decisions(repo.dir()), 2u);
  EXPECT_TRUE(sink.events().empty());

  start(repo.dir());
  EXPECT_TRUE(sink.wait_for("auto-fetch-complete", 1));
}

TEST_F(AutoFetch, RefusesAMissingRepositoryPathBeforeDoingAnything) {
  make_state();
  const auto answer = call("start_auto_fetch", json::object());
  EXPECT_FALSE(answer.first);
  EXPECT_EQ(answer.second,
            json(korvane::testing::arg_refusal("invalid args `repoPath` for command `start_auto_fetch`: command "
                 "start_auto_fetch missing required key repoPath"))
                .dump());
  EXPECT_FALSE(call("stop_auto_fetch", json{{"repoPath", 3}}).first);
}

// A backend whose every operation fails with an exception, as a defect would.
class CrashingBackend final : public GitBackend {
#define KORVANE_CRASH \
  { throw std::runtime_error("backend crashed"); }
 public:
  GitResult<HeadInfo> head_info() const override KORVANE_CRASH
  const std::filesystem::path& repo_path() const override KORVANE_CRASH
  GitResult<std::vector<CommitInfo>> log(std::uint64_t, std::uint64_t,
                                         const std::optional<std::string>&) const override
      KORVANE_CRASH
  GitResult<std::vector<CommitInfo>> log_all(std::uint64_t,
                                             const std::optional<std::string>&) const override
      KORVANE_CRASH
  GitResult<AheadBehind> graph_ahead_behind(const std::string&,
                                            const std::string&) const override KORVANE_CRASH
  GitResult<std::optional<std::string>> current_branch() const override KORVANE_CRASH
  GitResult<void> create_branch(const std::string&, const std::string&) const override
      KORVANE_CRASH
  GitResult<void> delete_branch(const std::string&, bool) const override KORVANE_CRASH
  GitResult<void> rename_branch(const std::string&, const std::string&) const override
      KORVANE_CRASH
  GitResult<void> set_upstream(const std::string&, const std::string&) const override
      KORVANE_CRASH
  GitResult<std::vector<BlameLine>> blame(const std::string&,
                                          const std::optional<std::string>&) const override
      KORVANE_CRASH
  GitResult<std::vector<ReflogEntry>> reflog(const std::string&, std::uint64_t) const override
      KORVANE_CRASH
  GitResult<std::vector<TagInfo>> tags() const override KORVANE_CRASH
  GitResult<void> create_tag(const std::string&, const std::string&,
                             const std::optional<std::string>&) const override KORVANE_CRASH
  GitResult<void> delete_tag(const std::string&) const override KORVANE_CRASH
  GitResult<void> stage_files(const Paths&) const override KORVANE_CRASH
  GitResult<void> unstage_files(const Paths&) const override KORVANE_CRASH
  GitResult<void> discard_files(const Paths&) const override KORVANE_CRASH
  GitResult<std::string> create_commit(const std::string&, bool) const override KORVANE_CRASH
  GitResult<void> checkout_branch(const std::string&) const override KORVANE_CRASH
  GitResult<std::vector<StashEntry>> stash_list() const override KORVANE_CRASH
  GitResult<void> stash_save(const std::optional<std::string>&, bool) const override KORVANE_CRASH
  GitResult<void> stash_pop(std::uint64_t) const override KORVANE_CRASH
  GitResult<void> stash_apply(std::uint64_t) const override KORVANE_CRASH
  GitResult<void> stash_drop(std::uint64_t) const override KORVANE_CRASH
  GitResult<void> reset(const std::string&, ResetMode) const override KORVANE_CRASH
  GitResult<std::optional<std::string>> config_get(const std::string&) const override
      KORVANE_CRASH
#undef KORVANE_CRASH
};

TEST_F(AutoFetch, AFetchThatCrashesStillEndsWithAnErrorEvent) {
  TempRepo repo = with_remote();
  RepoPool crashing([](const std::string&) -> GitResult<RepoPool::Backend> {
    return RepoPool::Backend(std::make_shared<CrashingBackend>());
  });

  do_fetch(crashing, repo.dir());

  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "auto-fetch-started");
  EXPECT_EQ(events[1].name, "auto-fetch-error");
  const json expected = {{"error", "Task join error: backend crashed"}, {"repoPath", repo.dir()}};
  EXPECT_EQ(events[1].payload, expected.dump());
  EXPECT_FALSE(commands::read_fetch_timestamp(repo.dir()).has_value());
}

TEST_F(AutoFetch, RunsSshInBatchModeUnlessTheUserChoseAnSshCommand) {
  // Stand-ins for ssh on the search path and for a user's own ssh program; both record
  // their arguments and fail, like an unreachable host.
  TempRepo repo = with_remote();
  const fs::path bin = repo.path().parent_path() / "fake-bin";
  const fs::path log = repo.path().parent_path() / "ssh.log";
  fs::create_directories(bin);
  for (const std::string name : {"ssh", "user-ssh"}) {
    std::ofstream(bin / name) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log.string()
                              << "'\nexit 255\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  repo.git({"remote", "set-url", "origin", "ssh://example.invalid/r.git"});
  const std::string user_ssh = (bin / "user-ssh").string();

  struct Case {
    const char* name;
    std::optional<std::string> ssh_command_env;
    std::optional<std::string> ssh_env;
    std::optional<std::string> ssh_command_config;
    bool batch_mode;
  };
  const Case cases[] = {
      {"nothing chosen", std::nullopt, std::nullopt, std::nullopt, true},
      {"GIT_SSH_COMMAND", user_ssh, std::nullopt, std::nullopt, false},
      {"GIT_SSH", std::nullopt, user_ssh, std::nullopt, false},
      {"core.sshCommand", std::nullopt, std::nullopt, user_ssh, false},
  };
  ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    ScopedEnv ssh_command("GIT_SSH_COMMAND", c.ssh_command_env);
    ScopedEnv ssh("GIT_SSH", c.ssh_env);
    if (c.ssh_command_config) {
      repo.git({"config", "core.sshCommand", *c.ssh_command_config});
    } else {
      repo.try_git({"config", "--unset", "core.sshCommand"});
    }

    do_fetch(pool, repo.dir());

    const std::string calls = read_text(log);
    if (c.batch_mode) {
      EXPECT_EQ(calls.rfind("ssh -o BatchMode=yes ", 0), 0u) << calls;
    } else {
      EXPECT_EQ(calls.rfind("user-ssh ", 0), 0u) << calls;
      EXPECT_EQ(calls.find("BatchMode"), std::string::npos) << calls;
    }
    EXPECT_EQ(sink.events().back().name, "auto-fetch-error");
  }
}

TEST(AutoFetchInterval, ReadsWholeUnsignedDecimalStringsAndFallsBackToFiveMinutes) {
  TempRepo repo;
  struct Case {
    std::optional<json> value;
    std::uint64_t minutes;
  };
  const Case cases[] = {
      {std::nullopt, 5},
      {json("10"), 10},
      {json("+7"), 7},
      {json("0"), 0},
      {json("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
      {json(10), 5},  // a number in a hand-edited file counts as unset
      {json(""), 5},
      {json("1a"), 5},
      {json("-1"), 5},
      {json(" 5"), 5},
      {json("5 "), 5},
      {json("++5"), 5},
      {json("18446744073709551616"), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value->dump() : "unset");
    set_interval(repo.dir(), c.value);
    EXPECT_EQ(read_interval_config(repo.dir()), c.minutes);
  }
}

TEST(AutoFetchInterval, IsDueWhenNeverFetchedOrWhenTheIntervalHasPassed) {
  constexpr std::uint64_t kInterval = 300000;
  constexpr std::uint64_t kNow = 1700000000000;
  EXPECT_TRUE(fetch_due(std::nullopt, kNow, kInterval));
  EXPECT_TRUE(fetch_due(0, kNow, kInterval));
  EXPECT_FALSE(fetch_due(kNow - 120000, kNow, kInterval));
  EXPECT_FALSE(fetch_due(kNow - kInterval + 1, kNow, kInterval));
  EXPECT_TRUE(fetch_due(kNow - kInterval, kNow, kInterval));
  // A clock set back behind the stored time counts as no time passed.
  EXPECT_FALSE(fetch_due(kNow + 60000, kNow, kInterval));
}

}  // namespace auto_fetch_test
}  // namespace
}  // namespace korvane::app
