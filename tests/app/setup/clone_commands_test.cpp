/*
 * Runs the clone, cancel, URL check, destination check, ref listing and deepen commands against
 * real git and local repositories. Origin supplies a bare repository behind a file URL, Scratch
 * holds the destinations, and Recorder takes the place of the event sink to collect what is
 * emitted. Tests that must catch a clone half way let a hook stall the server side, run the clone
 * on a second thread and then kill, cancel or exit. Recorders and environment changes have to be
 * in place before the clone starts, since git inherits the environment when it is launched.
 */
#include "app/commands/setup/clone.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/lifecycle.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/debug.hpp"
#include "core/git/git.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace clone_commands_test {

namespace fs = std::filesystem;
using commands::read_fetch_timestamp;
using commands::register_clone_commands;
using korvane::testing::ChildPids;
using korvane::testing::CommandAnswer;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Commands = korvane::testing::FamilyClient<register_clone_commands>;

// Installs itself as the event sink while keeping the current shell control, and puts the earlier
// sink back when destroyed. It has to outlive the clones that may still emit, so the tests declare
// it before the client and before a pending future.
class Recorder : public EventSink {
 public:
  Recorder() : saved_sink_(event_sink()), saved_control_(shell()) { install_shell(saved_control_, this); }
  ~Recorder() override { install_shell(saved_control_, saved_sink_); }
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    // The payload is parsed on arrival, so text that is not valid JSON throws here instead of
    // being stored.
    events_.emplace_back(event, json::parse(payload_json));
  }
  // Returns a copy, so a test can walk the list without the lock even if more events arrive
  // meanwhile.
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  EventSink* saved_sink_;
  ShellControl* saved_control_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

// A directory for destinations, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "korvane-clone-XXXXXX").string();
    // Going on without a directory would leave the root empty, and s / "work" would then be a path
    // relative to the working directory.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path operator/(const std::string& rel) const { return root_ / rel; }

 private:
  fs::path root_;
};

std::string file_url(const fs::path& p) { return "file://" + p.string(); }

// A repository with some history, pushed to a bare origin reached by a file:// URL.
struct Origin {
  TempRepo repo;
  std::string url;
  explicit Origin(int commits = 6) {
    for (int i = 0; i < commits; ++i) {
      // File i has 200 + i bytes of one letter, so 0 gives 200 times "a" and 27 gives 227 times
      // "b". Different contents mean different objects, and the transfer has something to count.
      repo.commit("f" + std::to_string(i) + ".txt", std::string(200 + i, 'a' + i % 26) + "\n");
    }
    repo.branch("dev");
    repo.bare_remote();
    url = file_url(repo.remote_path());
  }
};

json clone_args(const std::string& url, const fs::path& destination) {
  return json{{"url", url}, {"destination", destination.string()}, {"shallow", false}};
}

// Accepts a work tree with .git as well as a bare layout with HEAD at the top. A path that cannot
// be examined counts as no repository instead of throwing.
bool looks_like_a_repository(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / ".git", ec) || fs::exists(dir / "HEAD", ec);
}

// Error output is dropped and a failing git usually yields an empty string, which none of the
// expected values equals. The directory stands between single quotes, so it must not contain one;
// `args` goes to the shell as it is.
std::string git_in(const fs::path& dir, const std::string& args) {
  const std::string cmd = "git -C '" + dir.string() + "' " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The server's phases, then the transfer's, then the checkout's.
const std::vector<std::string> kPhases = {"enumerating", "counting",  "compressing",
                                          "receiving",   "resolving", "updating"};

TEST(CloneRepository, ProgressArrivesInOrderAndTheCompletionBeforeTheAnswer) {
  Origin origin(40);
  Scratch s;
  Recorder events;
  Commands c;
  const auto answer = c.call("clone_repository", clone_args(origin.url, s / "work"));
  // Snapshot at the moment the answer came: the end event must already be there.
  const auto seen = events.events();

  ASSERT_TRUE(answer.ok) << answer;
  EXPECT_EQ(answer.value, fs::canonical(s / "work").string());
  EXPECT_EQ(git_in(s / "work", "rev-list --count HEAD"), "40");
  // Two events are the least that works: the completion at the end and one progress event before
  // it, which is read below through size() - 2.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().first, "clone-complete");
  EXPECT_EQ(seen.back().second, (json{{"path", answer.value}, {"url", origin.url}}));
  std::size_t phase_index = 0;
  std::uint32_t last_percent = 0;
  bool saw_server = false;
  // Stops one short of the end, because the last entry is the completion that was checked above.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    const auto& [name, payload] = seen[i];
    ASSERT_EQ(name, "clone-progress") << payload.dump();
    EXPECT_EQ(payload["url"], origin.url);
    const auto at = std::find(kPhases.begin(), kPhases.end(), payload["phase"].get<std::string>());
    ASSERT_NE(at, kPhases.end()) << payload.dump();
    const auto index = static_cast<std::size_t>(at - kPhases.begin());
    ASSERT_GE(index, phase_index) << "phase went back: " << payload.dump();
    // The percentage may start again only on entering a later phase. Receiving at 100 followed by
    // resolving at 0 passes, while 60 followed by 40 within receiving fails.
    if (index > phase_index) last_percent = 0;
    phase_index = index;
    EXPECT_GE(payload["percent"].get<std::uint32_t>(), last_percent) << payload.dump();
    last_percent = payload["percent"].get<std::uint32_t>();
    // A running count without a total yet (the server enumerating) has total 0.
    if (payload["total"] != 0) {
      EXPECT_LE(payload["current"].get<std::uint64_t>(), payload["total"].get<std::uint64_t>());
    }
    // Positions 0 to 2 in kPhases are the phases reported by the server.
    saw_server = saw_server || index < 3;
  }
  // Over a transport the server's phases are shown too: they come before any object arrives.
  EXPECT_TRUE(saw_server);
  // Every phase shown ends where git ended it: the last progress event is complete.
  const auto& last = seen[seen.size() - 2].second;
  EXPECT_EQ(last["percent"], 100) << last.dump();
  EXPECT_EQ(last["current"], last["total"]) << last.dump();
}

TEST(CloneRepository, ACloneCountsAsAFetchOfItsRemote) {
  Origin origin(2);
  Scratch s;
  Commands c;
  const auto now_ms = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  // The two clock readings bracket the clone. The recorded time cannot be predicted exactly, but
  // it has to lie between them, which also shows that it is in milliseconds since the epoch.
  const std::uint64_t before = now_ms();
  const auto answer = c.call("clone_repository", clone_args(origin.url, s / "work"));
  const std::uint64_t after = now_ms();
  ASSERT_TRUE(answer.ok) << answer;

  const auto fetched = read_fetch_timestamp(answer.value.get<std::string>());
  ASSERT_TRUE(fetched.has_value()) << "a fresh clone reads as never fetched";
  EXPECT_GE(*fetched, before);
  EXPECT_LE(*fetched, after);

  // A clone that fails records nothing for the folder it was given.
  const auto failed = c.call("clone_repository", clone_args(origin.url + "-missing", s / "other"));
  ASSERT_FALSE(failed.ok);
  // Without this check a failed attempt could make a folder look freshly fetched.
  EXPECT_FALSE(read_fetch_timestamp((s / "other").string()).has_value());
}

TEST(CloneRepository, ShallowDepthAndBranchReachGit) {
  Origin origin(60);  // longer than the default depth
  // The extra commit is on dev only, so main still counts 60. The bare origin was filled when
  // Origin was built, which is why dev has to be pushed again here.
  origin.repo.checkout("dev").commit("dev.txt", "dev\n");
  origin.repo.git({"push", "-q", "origin", "dev"});
  Scratch s;
  struct Case {
    const char* name;
    json extra;
    std::string count;
    std::string shallow;
    std::string branch;
  };
  // A null depth counts as absent and gives 50 of the 60 commits. A depth sent without `shallow`
  // is dropped, so all 60 arrive and the repository is not shallow. The branch row ends up on dev
  // with its newest commit alone.
  const Case cases[] = {
      {"depth 3", {{"shallow", true}, {"depth", 3}}, "3", "true", "main"},
      {"depth absent: 50", {{"shallow", true}, {"depth", nullptr}}, "50", "true", "main"},
      {"depth ignored when not shallow", {{"shallow", false}, {"depth", 2}}, "60", "false", "main"},
      {"branch", {{"shallow", true}, {"depth", 1}, {"branch", "dev"}}, "1", "true", "dev"},
  };
  Commands c;
  int n = 0;
  for (const auto& k : cases) {
    const fs::path dest = s / ("c" + std::to_string(n++));
    json args = clone_args(origin.url, dest);
    // The extra keys overwrite those from clone_args, in particular its `shallow` set to false.
    args.update(k.extra);
    const auto a = c.call("clone_repository", args);
    ASSERT_TRUE(a.ok) << k.name << ": " << a;
    EXPECT_EQ(git_in(dest, "rev-list --count HEAD"), k.count) << k.name;
    EXPECT_EQ(git_in(dest, "rev-parse --is-shallow-repository"), k.shallow) << k.name;
    EXPECT_EQ(git_in(dest, "branch --show-current"), k.branch) << k.name;
  }
}

TEST(CloneRepository, ASymlinkedDestinationAnswersItsResolvedPath) {
  Origin origin;
  Scratch s;
  fs::create_directories(s / "real");
  fs::create_directory_symlink(s / "real", s / "link");
  Recorder events;
  Commands c;
  const auto a = c.call("clone_repository", clone_args(origin.url, s / "link" / "work"));
  ASSERT_TRUE(a.ok) << a;
  // canonical needs an existing path, so the expected value can be worked out only after the clone
  // has made the directory.
  const std::string resolved = fs::canonical(s / "real" / "work").string();
  EXPECT_EQ(a.value, resolved);
  EXPECT_EQ(events.events().back().second["path"], resolved);
}

TEST(CloneRepository, OptionLikeOrRelativeArgumentsNeverReachGit) {
  Origin origin;
  Scratch s;
  // If git took one of these texts as an option, --upload-pack would run touch and create this
  // file. Its absence at the end shows that the text was not acted on.
  const fs::path marker = s / "pwned";
  struct Case {
    json args;
    std::string message;
  };
  const Case cases[] = {
      {clone_args("--upload-pack=touch " + marker.string(), s / "a"),
       "Invalid repository URL: it must not begin with \"-\""},
      {json{{"url", origin.url}, {"destination", "--template=" + (s / "t").string()}, {"shallow", false}},
       "Invalid destination: --template=" + (s / "t").string()},
      {json{{"url", origin.url}, {"destination", (s / "b").string()}, {"shallow", false},
            {"branch", "--upload-pack=touch " + marker.string()}},
       "Invalid branch name: --upload-pack=touch " + marker.string()},
      // Relative: it would land wherever the server process happens to run.
      {clone_args(origin.url, "korvane-relative-clone"), "Invalid destination: it must be an absolute path"},
  };
  Recorder events;
  Commands c;
  for (const auto& k : cases) {
    const auto a = c.call("clone_repository", k.args);
    ASSERT_FALSE(a.ok) << k.args.dump();
    EXPECT_EQ(a.value, (json{{"code", "INTERNAL"}, {"message", k.message}}));
  }
  // The refusal comes before a clone is begun, so there is not even a clone-error event, unlike a
  // clone that git itself gives up.
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(s / "a"));
  EXPECT_FALSE(fs::exists(s / "b"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "korvane-relative-clone"));
}

TEST(CloneRepository, AFailedCloneLeavesNoRepositoryAndNeverTouchesWhatWasThere) {
  Origin origin;
  Scratch s;
  fs::create_directories(s / "occupied");
  korvane::testing::write_text(s / "occupied" / "notes.txt", "mine\n");
  fs::create_directories(s / "empty");
  Recorder events;
  Commands c;
  // The answer keeps git's reason after the exit code.
  struct Case {
    std::string url;
    fs::path destination;
    std::string reason;
  };
  // The destinations differ in what is there beforehand: nothing, an empty directory and a
  // directory with a file. The clean-up after a failure has to treat each of them differently.
  const Case cases[] = {
      {file_url(s / "no-such-remote.git"), s / "fresh",
       "fatal: '" + (s / "no-such-remote.git").string() + "' does not appear to be a git "
       "repository\nfatal: Could not read from remote repository.\nPlease make sure you have "
       "the correct access rights\nand the repository exists."},
      {file_url(s / "no-such-remote.git"), s / "empty",
       "fatal: '" + (s / "no-such-remote.git").string() + "' does not appear to be a git "
       "repository\nfatal: Could not read from remote repository.\nPlease make sure you have "
       "the correct access rights\nand the repository exists."},
      // git refuses a directory with something in it
      {origin.url, s / "occupied",
       "fatal: destination path '" + (s / "occupied").string() +
           "' already exists and is not an empty directory."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.destination.string());
    const auto a = c.call("clone_repository", clone_args(k.url, k.destination));
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value, (json{{"code", "GIT_FAILURE"},
                             {"message", "git clone failed (exit code 128): " + k.reason},
                             {"operation", "clone"}}));
  }
  // What the clone made is removed and what was there stays: "fresh" is gone, "empty" is still an
  // empty directory, and the note in "occupied" is unchanged.
  EXPECT_FALSE(fs::exists(s / "fresh"));
  EXPECT_TRUE(fs::is_empty(s / "empty"));
  EXPECT_EQ(korvane::testing::read_text(s / "occupied" / "notes.txt"), "mine\n");
  const auto seen = events.events();
  // Each of the three failures emits one clone-error and no progress. The event carries only the
  // exit code, while git's own words are in the answer.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<std::string, json>{
                         "clone-error", {{"error", "git clone exited with code 128"},
                                         {"url", file_url(s / "no-such-remote.git")}}}));
}

TEST(CloneRepository, AFailureSaysWhyInGitsWordsWithoutTheCredentials) {
  constexpr std::string_view kToken = "s3cr3tT0KENvalue";
  Scratch s;
  // A transport that repeats the address it was given, credentials and all, as some
  // proxies and helpers do.
  const fs::path transport = s / "transport";
  korvane::testing::write_text(
      transport, "#!/bin/sh\necho \"fatal: unable to access 'https://ada:" + std::string(kToken) +
                     "@git.invalid/r.git/': connection refused\" >&2\nexit 128\n");
  fs::permissions(transport, fs::perms::owner_all);
  ScopedEnv ssh("GIT_SSH_COMMAND", transport.c_str());
  // Naming the variant keeps git from first running the script with -G to find out which options
  // it understands.
  ScopedEnv variant("GIT_SSH_VARIANT", "simple");
  Commands c;
  struct Case {
    std::string url;
    std::string said;  // what must be in the answer
  };
  // The first row fails on a local path and the second in the transport. In both cases git's
  // reason has to reach the user.
  const Case cases[] = {
      {(s / "no-such-dir").string(), "does not exist"},
      {"ssh://ada:" + std::string(kToken) + "@git.invalid/r.git", "connection refused"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    const auto a = c.call("clone_repository", clone_args(k.url, s / "dest"));
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value["code"], "GIT_FAILURE");
    EXPECT_NE(a.message().find(k.said), std::string::npos) << a;
    EXPECT_EQ(a.message().find(kToken), std::string::npos) << a;
    // "Cloning into" is what git prints at the start of an ordinary clone; it is not a reason and
    // must not be passed on as one.
    EXPECT_EQ(a.message().find("Cloning into"), std::string::npos) << a;
  }
}

// The server side of every clone waits in a pack-objects hook (which writes its process
// id) until released or killed, so a clone can be caught mid-way.
class StalledServer {
 public:
  // Members are initialised in the order of their declaration, so config_ already holds its path
  // when global_ exports it. Both files are written in the body, before a test starts git.
  explicit StalledServer(const Scratch& s)
      : hook_(s / "hook.sh"), config_(s / "global.gitconfig"),
        global_("GIT_CONFIG_GLOBAL", config_.string()) {
    // $$ is the process id of the shell, and exec keeps that id for the real pack-objects. The
    // sleep also bounds a test that ends early: the pending future is destroyed before this object
    // and waits for its clone, so nobody would release the hook.
    korvane::testing::write_text(hook_, "#!/bin/sh\necho $$ >>'" + pids_.file() +
                                            "'\nsleep 20\nexec \"$@\"\n");
    fs::permissions(hook_, fs::perms(0755));
    // GIT_CONFIG_GLOBAL replaces the user's file, so that file is included to keep its settings.
    // The hook has to be set here because git ignores uploadpack.packObjectsHook in a repository's
    // own configuration.
    korvane::testing::write_text(
        config_, "[include]\n\tpath = " + (fs::path(std::getenv("HOME")) / ".gitconfig").string() +
                     "\n[uploadpack]\n\tpackObjectsHook = " + hook_.string() + "\n");
  }
  ~StalledServer() { release(); }
  // Ends the waiting hooks.
  void release() const {
    for (long pid : pids_.pids()) {
      // Processes that have already ended are skipped, so no signal goes to an id that is no
      // longer in use by a hook.
      if (ChildPids::running(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  // Waits until the server has reached the hook.
  bool reached() const {
    // Polls up to 500 times at 20 ms, about ten seconds in all; the result is false if no hook has
    // written its id by then.
    for (int i = 0; i < 500 && pids_.pids().empty(); ++i) std::this_thread::sleep_for(20ms);
    return !pids_.pids().empty();
  }
  const ChildPids& pids() const { return pids_; }

 private:
  ChildPids pids_;
  fs::path hook_;
  fs::path config_;
  ScopedEnv global_;
};

// Reads the parent's process id from a /proc stat file, or gives 0 if the process has gone or the
// line does not fit.
long parent_of(const fs::path& proc_entry) {
  std::ifstream stat(proc_entry / "stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the last
  // ")" is the one to look for. In "42 (a) b) S 7" the text after it is "S 7", which gives the
  // state S and the parent 7.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  long ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// Our own "git clone", by its command line: started by us, or by the guard process the
// runner puts between us and a run that can be stopped.
std::optional<pid_t> clone_child() {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Entries of /proc that are not plain numbers are not processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const long ppid = parent_of(e.path());
    // Accepts a child or a grandchild of this process. A process that ended in between reads as
    // parent 0, which is not our id, so it is passed over.
    if (ppid != ::getpid() && parent_of(fs::path("/proc") / std::to_string(ppid)) != ::getpid()) {
      continue;
    }
    const std::string cmdline = korvane::testing::read_text(e.path() / "cmdline");
    // /proc separates arguments with zero bytes, so this looks for "clone" directly followed by
    // "--progress". The length is given because a plain literal would end at the zero: 5 + 1 + 10
    // = 16.
    if (cmdline.find(std::string("clone\0--progress", 16)) != std::string::npos) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return std::nullopt;
}

TEST(CloneRepository, AKilledCloneReportsItsSignalAndLeavesNoRepository) {
  Origin origin;
  Scratch s;
  StalledServer server(s);
  Recorder events;
  Commands c;
  // The call blocks until the clone is over, so it runs on its own thread while this one waits for
  // the hook and sends the signal.
  auto pending = std::async(std::launch::async, [&] {
    return c.call("clone_repository", clone_args(origin.url, s / "work"));
  });
  ASSERT_TRUE(server.reached());
  ASSERT_TRUE(looks_like_a_repository(s / "work"));  // git has begun
  const auto child = clone_child();
  ASSERT_TRUE(child);
  ::kill(*child, SIGKILL);
  // Its helpers hold the pipe until they notice; here they would wait out the hook.
  std::this_thread::sleep_for(100ms);
  server.release();
  const auto a = pending.get();
  // A git that died from a signal is reported with exit code -1, and here no text follows the
  // code.
  EXPECT_EQ(a.value, (json{{"code", "GIT_FAILURE"},
                           {"message", "git clone failed (exit code -1)"},
                           {"operation", "clone"}}));
  EXPECT_FALSE(fs::exists(s / "work"));
  const auto seen = events.events();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<std::string, json>{
                             "clone-error", {{"error", "git clone exited with code -1"}, {"url", origin.url}}}));
}

TEST(CloneRepository, CancelStopsGitAndItsHelpersAndEmptiesTheDestinationAgain) {
  Origin origin;
  Scratch s;
  // The directory exists before the clone, so cancelling has to empty it but must not remove it.
  fs::create_directories(s / "chosen");
  StalledServer server(s);
  Commands c;
  auto pending = std::async(std::launch::async, [&] {
    return c.call("clone_repository", clone_args(origin.url, s / "chosen"));
  });
  ASSERT_TRUE(server.reached());
  // A second clone into the same directory, however spelled, would write into the first.
  const auto twice = c.call("clone_repository", clone_args(origin.url, s / "x" / ".." / "chosen/"));
  EXPECT_EQ(twice.value, (json{{"code", "INTERNAL"},
                               {"message", "A clone into " + (s / "x" / ".." / "chosen/").string() +
                                               " is already running"}}));
  // The answer tells whether a clone was running for that destination: false for another folder,
  // true for the running one, and false again at the end because a finished clone is no longer
  // listed.
  EXPECT_EQ(c.call("cancel_clone", {{"destination", (s / "elsewhere").string()}}).value, false);
  EXPECT_EQ(c.call("cancel_clone", {{"destination", (s / "chosen").string()}}).value, true);
  const auto a = pending.get();
  EXPECT_EQ(a.value["message"], "git clone failed (exit code -1)");
  // The hook must be gone once the clone has answered. A helper that lived on could hold files
  // open or write into the directory after it was emptied.
  EXPECT_TRUE(server.pids().all_gone()) << server.pids().describe();
  ASSERT_TRUE(fs::is_directory(s / "chosen"));
  EXPECT_TRUE(fs::is_empty(s / "chosen"));
  EXPECT_EQ(c.call("cancel_clone", {{"destination", (s / "chosen").string()}}).value, false);
}

TEST(CloneRepository, TheApplicationsExitStopsRunningClones) {
  Origin origin;
  Scratch s;
  StalledServer server(s);
  Commands c;
  auto pending = std::async(std::launch::async, [&] {
    return c.call("clone_repository", clone_args(origin.url, s / "work"));
  });
  ASSERT_TRUE(server.reached());
  // The checks below come before pending.get(), so they show that on_exit itself waited for the
  // clean-up and did not merely ask for it.
  on_exit();
  // The clean-up is done by the time the exit steps return.
  EXPECT_FALSE(fs::exists(s / "work"));
  EXPECT_TRUE(server.pids().all_gone()) << server.pids().describe();
  EXPECT_EQ(pending.get().value["message"], "git clone failed (exit code -1)");
}

TEST(CloneRepository, SkippingLfsLeavesPointersNowAndOnLaterCheckouts) {
  TempRepo repo;
  // The filter is set up in this repository alone, so the commit stores a pointer for big.bin and
  // the content goes to LFS.
  repo.git({"lfs", "install", "--local"});
  repo.write(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  // The length is given because of the zero byte inside: 6 + 1 + 4 = 11.
  repo.write("big.bin", std::string("binary\0data", 11));
  repo.commit("add big.bin");
  repo.bare_remote();
  Scratch s;
  // A clone does not take over the local configuration of its origin, so the filter has to come
  // from the global one. Without it both clones would show the pointer and the comparison would
  // prove nothing.
  korvane::testing::write_text(
      s / "global.gitconfig",
      "[include]\n\tpath = " + (fs::path(std::getenv("HOME")) / ".gitconfig").string() +
          "\n[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- %f\n"
          "\tprocess = git-lfs filter-process\n\trequired = true\n");
  ScopedEnv global("GIT_CONFIG_GLOBAL", (s / "global.gitconfig").string());
  Commands c;
  const std::string url = file_url(repo.remote_path());

  json with = clone_args(url, s / "with");
  ASSERT_TRUE(c.call("clone_repository", with).ok);
  EXPECT_EQ(korvane::testing::read_text(s / "with" / "big.bin"), std::string("binary\0data", 11));

  json without = clone_args(url, s / "without");
  without["skipLfs"] = true;
  ASSERT_TRUE(c.call("clone_repository", without).ok);
  // The position 0 makes rfind a test for a prefix: the file has to begin with the header of an
  // LFS pointer.
  EXPECT_EQ(korvane::testing::read_text(s / "without" / "big.bin").rfind("version https://git-lfs", 0), 0u);
  // The setting is in the clone's own configuration, where it takes precedence over the global
  // filter. Later checkouts therefore leave pointers too, not just the first one.
  EXPECT_NE(git_in(s / "without", "config --local filter.lfs.process").find("--skip"), std::string::npos);
}

// A URL the check accepts is one the clone may use, and one it refuses never starts anything
// in the clone either: "ext::" runs a command, "fd::" waits on a descriptor for ever, and a
// "<name>::" URL runs a helper program of that name.
TEST(CloneRepository, ClonesOverExactlyTheTransportsTheUrlCheckAccepts) {
  Origin origin;
  Scratch s;
  const fs::path ran = s / "ran";
  fs::create_directories(s / "bin");
  korvane::testing::write_text(s / "bin" / "git-remote-korvanetest",
                               "#!/bin/sh\necho helper >> '" + ran.string() + "'\nexec sleep 60\n");
  fs::permissions(s / "bin" / "git-remote-korvanetest", fs::perms::owner_all);
  // The directory comes first in PATH, so git would find the helper if it were allowed to use that
  // transport.
  ScopedEnv path("PATH", ((s / "bin").string() + ":" + std::getenv("PATH")).c_str());
  // Without the policy a transport that never answers would hold the clone this long.
  git::NetworkStallForTests stall(5s);
  struct Case {
    const char* name;
    std::string url;
    bool allowed;
    std::string transport;  // named in git's refusal
  };
  // In an ext:: address "% " stands for a space inside an argument, so "echo command" reaches sh
  // as one piece. Both the command and the helper would write to the same file, which is checked
  // once at the end.
  const Case cases[] = {
      {"a file URL", origin.url, true, ""},
      // as git clone takes it: the path goes after "--", so it cannot be read as an option
      {"a plain absolute path", origin.repo.remote_path().string(), true, ""},
      {"a command", "ext::sh -c echo% command>>" + ran.string(), false, "ext"},
      {"a descriptor", "fd::3", false, "fd"},
      {"a helper program", "korvanetest::somewhere/r.git", false, "korvanetest"},
  };
  Commands c;
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The check and the clone get the same URL and are held to the same expectation, so a rule
    // changed in only one of them fails here.
    const auto checked = c.call("validate_git_url", {{"url", k.url}});
    EXPECT_EQ(checked.ok, k.allowed) << checked;
    const fs::path dest = s / ("c" + std::to_string(n++));
    const auto cloned = c.call("clone_repository", clone_args(k.url, dest));
    EXPECT_EQ(cloned.ok, k.allowed) << cloned;
    EXPECT_EQ(looks_like_a_repository(dest), k.allowed);
    if (!k.allowed) {
      EXPECT_EQ(cloned.value, (json{{"code", "GIT_FAILURE"},
                                    {"message", "git clone failed (exit code 128): fatal: "
                                                "transport '" + k.transport + "' not allowed"},
                                    {"operation", "clone"}}));
    }
  }
  EXPECT_FALSE(fs::exists(ran)) << korvane::testing::read_text(ran);
}

// An address with credentials in it: they must not reach events, answers or the log. The
// transport stands in for ssh, which repeats its host argument ("user:token@host") when it
// cannot reach it; otherwise it runs what git asks for on the "server" here.
TEST(CloneRepository, KeepsTheCredentialsOfTheAddressOutOfEventsAnswersAndTheLog) {
  constexpr std::string_view kToken = "s3cr3tT0KENvalue";
  Origin origin(40);
  Scratch s;
  const fs::path transport = s / "transport";
  // Git passes the host as $1 and the remote command as $2. Running $2 in a local shell makes an
  // ssh address work without a network, and a host containing "unreachable" fails with its
  // credentials in the message.
  korvane::testing::write_text(
      transport,
      "#!/bin/sh\ncase \"$1\" in\n*unreachable*) echo \"ssh: Could not resolve hostname $1\" >&2; "
      "exit 255 ;;\nesac\nexec sh -c \"$2\"\n");
  fs::permissions(transport, fs::perms::owner_all);
  ScopedEnv ssh("GIT_SSH_COMMAND", transport.c_str());
  ScopedEnv variant("GIT_SSH_VARIANT", "simple");
  // The log checked at the end is the ordinary one, so dev is off. Detail logging is on so that as
  // much as possible gets written, and the file is emptied to keep out entries of earlier tests.
  debug::set_dev(false);
  debug::set_enabled(true);
  (void)debug::clear_log(false);
  // Turns the global switch off again even when a failed assertion leaves the test early.
  struct LogOff {
    ~LogOff() { debug::set_enabled(false); }
  } log_off;

  // The repository path is absolute and starts with a slash, so it can follow the host directly.
  const std::string reachable =
      "ssh://ada:" + std::string(kToken) + "@git.invalid" + origin.repo.remote_path().string();
  const std::string unreachable = "ssh://ada:" + std::string(kToken) + "@unreachable.invalid/r.git";
  Recorder events;
  Commands c;
  const auto cloned = c.call("clone_repository", clone_args(reachable, s / "ok"));
  ASSERT_TRUE(cloned.ok) << cloned;
  const auto failed = c.call("clone_repository", clone_args(unreachable, s / "failed"));
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.message().find(kToken), std::string::npos) << failed;
  for (const char* command : {"validate_git_url", "ls_remote_refs"}) {
    const auto a = c.call(command, {{"url", unreachable}});
    ASSERT_FALSE(a.ok) << command;
    // What the transport said is still shown, without the credentials.
    EXPECT_NE(a.message().find("Could not resolve hostname"), std::string::npos) << a;
    EXPECT_EQ(a.message().find(kToken), std::string::npos) << a;
  }

  const auto seen = events.events();
  // At least one progress event, the completion of the first clone and the error of the second.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back().first, "clone-error");
  bool progress = false;
  for (const auto& [name, payload] : seen) {
    progress = progress || name == "clone-progress";
    EXPECT_EQ(payload.dump().find(kToken), std::string::npos) << name << " " << payload.dump();
  }
  EXPECT_TRUE(progress);
  // The user name and the token are both replaced by "***", while host and path stay, so the
  // address can still be recognised.
  const std::string shown = "ssh://***@git.invalid" + origin.repo.remote_path().string();
  // The completion is searched for because the failed clone adds its events after it.
  EXPECT_NE(std::find(seen.begin(), seen.end(),
                      std::pair<std::string, json>{
                          "clone-complete", {{"path", cloned.value}, {"url", shown}}}),
            seen.end());

  const std::string log = korvane::testing::read_text(debug::log_file_path(false));
  // This shows that the log was written to at all; in an empty log the missing token would prove
  // nothing.
  EXPECT_NE(log.find("git clone"), std::string::npos) << "the failed clone was logged";
  EXPECT_EQ(log.find(kToken), std::string::npos) << log;
}

// ---- destination checks and URLs ----

TEST(DestinationCommands, AnswerStatusWords) {
  Scratch s;
  fs::create_directories(s / "repo" / ".git");
  korvane::testing::write_text(s / "file", "x");
  Commands c;
  // A path that does not exist is fine for a clone and answers "ok", but the init check calls it
  // "not_found". An empty .git directory is enough to count as a repository.
  EXPECT_EQ(c.call("check_clone_destination", {{"path", (s / "new").string()}}).value, "ok");
  EXPECT_EQ(c.call("check_clone_destination", {{"path", (s / "file").string()}}).value, "file_exists");
  EXPECT_EQ(c.call("check_init_destination", {{"path", (s / "repo").string()}}).value, "already_git_repo");
  EXPECT_EQ(c.call("check_init_destination", {{"path", (s / "new").string()}}).value, "not_found");
}

TEST(ValidateGitUrl, NamesAReachableRepositoryAndSaysWhyOthersFail) {
  Origin origin;
  Scratch s;
  const fs::path marker = s / "pwned";
  Commands c;
  EXPECT_EQ(c.call("validate_git_url", {{"url", origin.url}}).value, "origin");
  const std::string project = (s / "project.git").string();
  // The name is taken from the last part of the address without its ".git", so a copy under
  // another name shows that it does not come from the contents.
  fs::copy(origin.repo.remote_path(), project, fs::copy_options::recursive);
  EXPECT_EQ(c.call("validate_git_url", {{"url", "file://" + project}}).value, "project");
  // A plain absolute path, as git clone takes it; an option-like text never reaches git.
  EXPECT_EQ(c.call("validate_git_url", {{"url", project}}).value, "project");

  struct Case {
    std::string url;
    std::string code;
    std::string message_start;
  };
  // The code tells two kinds of failure apart: INTERNAL for a text the command itself turns down,
  // GIT_FAILURE when git was asked and could not reach the repository. A trailing slash leaves no
  // last part to take a name from.
  const Case cases[] = {
      {"project", "INTERNAL", "Could not extract repository name from URL"},
      {"https://example.invalid/owner/", "INTERNAL", "Could not extract repository name from URL"},
      {file_url(s / "missing.git"), "GIT_FAILURE", "Could not reach repository: fatal: "},
      {"--upload-pack=touch " + marker.string() + ":x", "INTERNAL", "Invalid repository URL: "},
  };
  for (const auto& k : cases) {
    const auto a = c.call("validate_git_url", {{"url", k.url}});
    ASSERT_FALSE(a.ok) << k.url;
    EXPECT_EQ(a.code(), k.code) << k.url << ": " << a;
    EXPECT_EQ(a.message().rfind(k.message_start, 0), 0u) << k.url << ": " << a;
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST(LsRemoteRefs, ListsSortedBranchesAndTagsWithoutPeeledEntries) {
  TempRepo repo;
  // The tag 1.0 is annotated, so git also lists a peeled entry for it, ending in "^{}", which must
  // not show up as a second tag. The order is that of plain text, which puts 1.10 before 1.2.
  repo.commit("a.txt", "a\n").branch("dev").branch("feature/x").tag("1.0", "annotated");
  repo.tag("1.10").tag("1.2");
  repo.bare_remote();
  repo.git({"push", "-q", "origin", "--tags"});
  const TempRepo empty = TempRepo::bare();
  Scratch s;
  Commands c;

  EXPECT_EQ(c.call("ls_remote_refs", {{"url", file_url(repo.remote_path())}}).value,
            (json{{"branches", {"dev", "feature/x", "main"}}, {"tags", {"1.0", "1.10", "1.2"}}}));
  // A repository without any refs is a success with two empty lists, not an error.
  EXPECT_EQ(c.call("ls_remote_refs", {{"url", file_url(empty.path())}}).value,
            (json{{"branches", json::array()}, {"tags", json::array()}}));
  // A local address must name a directory that is there; git is not asked about others.
  const auto missing = c.call("ls_remote_refs", {{"url", file_url(s / "missing.git")}});
  EXPECT_EQ(missing.value,
            (json{{"code", "INTERNAL"},
                  {"message", "Invalid repository URL: use https://, ssh://, git@host:path or an existing local directory"}}));
  const auto option = c.call("ls_remote_refs", {{"url", "--upload-pack=touch " + (s / "pwned").string()}});
  EXPECT_EQ(option.value, (json{{"code", "INTERNAL"},
                                {"message", "Invalid repository URL: it must not begin with \"-\""}}));
  EXPECT_FALSE(fs::exists(s / "pwned"));
}

// ---- shallow clones ----

struct ShallowClone {
  // The order of the members matters: the path is built from `s`, and the constructor needs both
  // the origin's URL and the path.
  Origin origin{6};
  Scratch s;
  std::string dir = (s / "shallow").string();
  // Uses git directly, so the tests below do not depend on the clone command. The result has one
  // of the origin's six commits.
  ShallowClone() {
    const std::string cmd = "git clone -q --depth 1 '" + origin.url + "' '" + dir + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
};

// Registers the commands with a pool the tests can look into. The pool is declared before the
// registry, so it is built first and destroyed last and outlives the handlers registered with it.
class PoolCommands {
 public:
  PoolCommands() { register_clone_commands(registry_, pool_); }
  CommandAnswer call(const std::string& command, const json& payload) const {
    return korvane::testing::dispatch_and_wait(registry_, command, payload);
  }
  RepoPool& pool() { return pool_; }

 private:
  RepoPool pool_;
  Registry registry_;
};

TEST(ShallowClones, DeepenKeepsTheRepositoryShallowWithTheRightCounts) {
  ShallowClone clone;
  PoolCommands c;
  struct Step {
    std::uint32_t depth;
    json want;
  };
  // The steps build on each other in the same clone. The depth is the total counted from the tip
  // and not an addition: 3 and then 4 gives four commits, not seven. A depth of 100 exceeds the
  // six commits there are, so nothing is cut off and shallowDepth is null.
  const Step steps[] = {
      {3, {{"isShallow", true}, {"shallowCommitCount", 3}, {"shallowDepth", 3}}},
      {4, {{"isShallow", true}, {"shallowCommitCount", 4}, {"shallowDepth", 4}}},
      // deep enough for all of it: git no longer calls it shallow; the depth is not asked
      {100, {{"isShallow", false}, {"shallowCommitCount", 6}, {"shallowDepth", nullptr}}},
  };
  for (const auto& step : steps) {
    const auto a = c.call("deepen_repository", {{"repoPath", clone.dir}, {"depth", step.depth}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, step.want) << step.depth;
  }
}

TEST(ShallowClones, ASuccessfulFetchRefreshesThePoolEntryAndAFailedOneKeepsIt) {
  ShallowClone clone;
  PoolCommands c;
  // get opens the repository and keeps it in the pool, while find only looks and gives nullptr
  // when there is no entry. The tests use find after a command so that looking does not itself
  // create the entry.
  auto before = c.pool().get(clone.dir);
  ASSERT_TRUE(before);

  // depth 0 is git's to refuse; the entry stays
  const auto refused = c.call("deepen_repository", {{"repoPath", clone.dir}, {"depth", 0}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(c.pool().find(clone.dir), *before);

  ASSERT_TRUE(c.call("deepen_repository", {{"repoPath", clone.dir}, {"depth", 2}}).ok);
  // The fetch changed which commits are present, and a backend opened earlier may still work from
  // the old boundary. Success therefore drops the entry, and the next get opens a new one.
  EXPECT_EQ(c.pool().find(clone.dir), nullptr);

  auto reopened = c.pool().get(clone.dir);
  ASSERT_TRUE(reopened);
  const auto a = c.call("unshallow_repository", {{"repoPath", clone.dir}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(c.pool().find(clone.dir), nullptr);
  EXPECT_EQ(git_in(clone.dir, "rev-parse --is-shallow-repository"), "false");
  EXPECT_EQ(git_in(clone.dir, "rev-list --count HEAD"), "6");
  // The next command sees the whole history through a newly opened backend.
  auto fresh = c.pool().get(clone.dir);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *reopened);

  // A complete repository cannot be unshallowed: git's refusal, entry kept.
  const auto again = c.call("unshallow_repository", {{"repoPath", clone.dir}});
  ASSERT_FALSE(again.ok);
  // A refused fetch changed nothing, so the backend opened above is still good and has to be the
  // very same one.
  EXPECT_EQ(c.pool().find(clone.dir), *fresh);
}

}  // namespace clone_commands_test
}  // namespace
}  // namespace korvane::app
