/*
 * Runs clones and the checks around them, and changes the depth of shallow repositories. A clone
 * request is gathered from the arguments, then `clone_repository` runs it while progress lines
 * pass through `ProgressEvents` to the page. Progress is closed before the complete or error event
 * goes out, so those events come last. The two depth commands work on a pooled backend instead and
 * drop it from the pool after a success.
 */
#include "app/commands/setup/clone.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/dispatch/runtime.hpp"
#include "core/git/git.hpp"
#include "core/github/github_repo.hpp"
#include "core/history/shallow.hpp"
#include "core/setup/clone.hpp"
#include "core/setup/destination.hpp"
#include "core/setup/remote_refs.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;
using Clock = std::chrono::steady_clock;

// git redraws its progress line whenever a percentage changes; on a fast clone that is
// hundreds of redraws a second, more than a page can draw.
constexpr std::chrono::milliseconds kProgressInterval{50};

// The "clone-progress" events of one clone, thinned by a ProgressThrottle. A held record is
// sent by a timer when no newer line comes to push it out; finish() sends what is still
// held, so the last state of every phase reaches the page before the clone's end event.
class ProgressEvents : public std::enable_shared_from_this<ProgressEvents> {
 public:
  explicit ProgressEvents(std::string url) : url_(std::move(url)) {}

  // Takes one progress line from the running clone. The throttle decides what goes out now, which
  // may be nothing or more than one record, and what it holds back gets a timer.
  void offer(const clone::CloneProgress& p) {
    std::lock_guard lock(mutex_);
    // After `finish` a late line is dropped, so it cannot follow the clone's end event.
    if (ended_) return;
    const auto now = Clock::now();
    for (const auto& out : throttle_.offer(p, now)) send(out);
    arm(now);
  }

  // To be called once the clone has ended and before its end event is sent. Setting the flag,
  // cancelling the timer and flushing happen under one lock, so no other progress record can slip
  // in between.
  void finish() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    if (timer_) timer_->cancel();
    timer_.reset();
    if (auto held = throttle_.flush()) send(*held);
  }

 private:
  // With mutex_ held.
  void send(const clone::CloneProgress& p) const {
    emit("clone-progress", json{{"current", p.current},
                                {"percent", p.percent},
                                {"phase", p.phase},
                                {"total", p.total},
                                {"url", url_}});
  }

  // With mutex_ held: a timer for the held record, unless one is already waiting.
  void arm(Clock::time_point now) {
    // One waiting timer is enough: when it fires, `on_timer` asks the throttle again and arms a
    // new one if a record is still held.
    if (timer_) return;
    const auto until = throttle_.held_until();
    if (!until) return;
    // The cast cuts off the fraction of a millisecond, so one is added to keep the timer from
    // firing too early. With 20.4 ms left the cast gives 20 and the delay becomes 21 ms; at 20 ms
    // the record would not be due yet.
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now) +
                       std::chrono::milliseconds(1);
    // The timer holds only a weak pointer, so a waiting callback does not keep this object alive
    // and does nothing once it is gone. `weak_from_this` needs an object owned by a `shared_ptr`,
    // which is why `clone_repository` uses `make_shared`.
    std::weak_ptr<ProgressEvents> self = weak_from_this();
    timer_ = Runtime::instance().after(delay, [self] {
      if (auto events = self.lock()) events->on_timer();
    });
  }

  void on_timer() {
    std::lock_guard lock(mutex_);
    // The timer that fired is cleared first; otherwise `arm` below would take it for a waiting one
    // and return without setting another.
    timer_.reset();
    // This callback may already have been waiting for the lock when `finish` cancelled the timer,
    // so the flag is checked again here.
    if (ended_) return;
    const auto now = Clock::now();
    if (auto held = throttle_.due(now)) send(*held);
    arm(now);
  }

  const std::string url_;
  // Guards the throttle, the timer and the ended flag, which are reached both from the clone's
  // progress callback and from the timer's. `url_` is const and needs no lock.
  std::mutex mutex_;
  clone::ProgressThrottle throttle_{kProgressInterval};
  std::shared_ptr<Runtime::Timer> timer_;
  bool ended_ = false;
};

// Runs one clone from start to end and answers with the path of the new repository. The request
// keeps the full address for git, while the events carry only the redacted one.
Answer clone_repository(const clone::CloneRequest& request) {
  // Events reach pages and their logs: the address goes out without its credentials.
  const std::string url = git::redact_secrets(request.url);
  auto events = std::make_shared<ProgressEvents>(url);
  // The callback borrows `events` by reference, so it may be called only while `run_clone` is
  // running.
  auto end = clone::run_clone(request, [&](const clone::CloneProgress& p) { events->offer(p); });
  // Comes before the result is looked at, so the held progress goes out whether the clone worked
  // or not.
  events->finish();
  if (!end) return unexpected(CommandError::from_service_error(std::move(end).error()));
  if (!end->success && end->error) {
    emit("clone-error", json{{"error", end->error->message()}, {"url", url}});
    return unexpected(CommandError::from_git_error(*end->error));
  }
  // Without a git error only the exit code and perhaps a reason are known. For code 128 and reason
  // "x" the event says "git clone exited with code 128" and the answer "git clone failed (exit
  // code 128): x".
  if (!end->success) {
    const std::string code = std::to_string(end->exit_code);
    emit("clone-error", json{{"error", "git clone exited with code " + code}, {"url", url}});
    std::string message = "git clone failed (exit code " + code + ")";
    if (!end->reason.empty()) message += ": " + end->reason;
    return unexpected(CommandError::git_failure(std::move(message), "clone"));
  }
  // A clone fetched every ref of the remote just now: the new repository is as fresh as after
  // a fetch, and its status should not ask for one first.
  write_fetch_timestamp(end->path);
  emit("clone-complete", json{{"path", end->path}, {"url", url}});
  return json(end->path);
}

Answer validate_git_url(const std::string& url) {
  auto name = github::validate_git_url_sync(url);
  if (!name) return unexpected(CommandError::from_service_error(std::move(name).error()));
  return json(std::move(*name));
}

Answer ls_remote_refs(const std::string& url) {
  auto refs = remote_refs::ls_remote_refs(url);
  if (!refs) return unexpected(CommandError::from_git_error(refs.error()));
  return json{{"branches", refs->branches}, {"tags", refs->tags}};
}

}  // namespace

void register_clone_commands(Registry& registry) { register_clone_commands(registry, repo_pool()); }

void register_clone_commands(Registry& registry, RepoPool& pool) {
  // The depth handlers keep a copy of this pointer, so the pool must outlive the registered
  // commands.
  RepoPool* const pp = &pool;
  registry.add_async("clone_repository", [](const Args& args) -> CommandResult {
    KORVANE_ARG(url, std::string, "url");
    KORVANE_ARG(destination, std::string, "destination");
    KORVANE_ARG(shallow, bool, "shallow");
    // Two layers: the outer result fails when the argument is refused, the inner optional is empty
    // when it was not given. Only the outer one is checked here; the inner one goes into the
    // request as it is.
    auto depth = args.optional<std::uint32_t>("depth");
    if (!depth) return unexpected(depth.error());
    auto branch = args.optional<std::string>("branch");
    if (!branch) return unexpected(branch.error());
    auto skip_lfs = args.optional<bool>("skipLfs");
    if (!skip_lfs) return unexpected(skip_lfs.error());
    clone::CloneRequest request;
    request.url = std::move(*url);
    request.destination = std::move(*destination);
    request.shallow = *shallow;
    request.depth = *depth;
    request.branch = std::move(*branch);
    request.skip_lfs = skip_lfs->value_or(false);
    // The lambda owns the request, so the work does not depend on `args` or on the locals of this
    // handler.
    return off_main_cmd([request = std::move(request)] { return clone_repository(request); });
  });
  registry.add_async("cancel_clone", [](const Args& args) -> CommandResult {
    KORVANE_ARG(destination, std::string, "destination");
    // A running clone is named by its destination, so the page must pass the same one it gave to
    // `clone_repository`.
    return json(clone::cancel_clone(*destination));
  });
  registry.add_async("check_clone_destination", [](const Args& args) -> CommandResult {
    KORVANE_ARG(path, std::string, "path");
    return json(destination::check_clone_destination(*path));
  });
  registry.add_async("check_init_destination", [](const Args& args) -> CommandResult {
    KORVANE_ARG(path, std::string, "path");
    return json(destination::check_init_destination(*path));
  });
  registry.add_async("validate_git_url", [](const Args& args) -> CommandResult {
    KORVANE_ARG(url, std::string, "url");
    return off_main_cmd([url = std::move(*url)] { return validate_git_url(url); });
  });
  registry.add_async("ls_remote_refs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(url, std::string, "url");
    return off_main_cmd([url = std::move(*url)] { return ls_remote_refs(url); });
  });
  registry.add_async("deepen_repository", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(depth, std::uint32_t, "depth");
    auto answer = off_main_on_backend(*pp, *repo, [depth = *depth](const Backend& backend,
                                                                   const std::string&) -> Answer {
      auto state = shallow::deepen(*backend, depth);
      if (!state) return unexpected(CommandError::from_git_error(state.error()));
      // A count or depth that is not known goes out as null, so the page can tell it from 0.
      return json{{"isShallow", state->is_shallow},
                  {"shallowCommitCount", state->commit_count ? json(*state->commit_count) : json()},
                  {"shallowDepth", state->depth ? json(*state->depth) : json()}};
    });
    // The fetch changed what an open backend remembers (libgit2 keeps the shallow state).
    if (answer) pp->invalidate(*repo);
    return answer;
  });
  registry.add_async("unshallow_repository", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto answer = off_main_on_backend(*pp, *repo, [](const Backend& backend,
                                                     const std::string&) -> Answer {
      if (auto done = shallow::unshallow(*backend); !done) {
        return unexpected(CommandError::from_git_error(done.error()));
      }
      return json(nullptr);
    });
    // Removing the shallow boundary makes an open backend stale in the same way as deepening.
    // After a failure the pool is left as it is.
    if (answer) pp->invalidate(*repo);
    return answer;
  });
}

}  // namespace korvane::app::commands
