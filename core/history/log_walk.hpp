#pragma once
// The history listing read as git writes it. A long history is not held whole anywhere: the
// walk hands its rows on in batches while git goes on, and a listing kept between pages
// answers the next page from where the last one stopped instead of walking the history again
// from its newest commits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/git/git.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::history {

// git log over every ref but the stash ref, in date order (every parent below all its
// children), from `skip` on: the listing the history view shows. It runs on a thread of its
// own, which ends when git has listed everything, when the sink answers false or when the
// walk is stopped.
class LogWalk {
 public:
  // Each batch of rows, in order, on the walk's thread. It may wait (git then waits on its
  // full pipe); answering false ends the walk and git with it.
  using Sink = std::function<bool(std::vector<CommitInfo>&& rows)>;
  // Once, on the walk's thread, after the last batch: none when git listed everything (or
  // the sink ended the walk), else the failure.
  using Done = std::function<void(std::optional<GitError> failure)>;

  LogWalk(std::shared_ptr<const GitBackend> backend, std::uint64_t skip, Sink sink, Done done);
  // Stops the walk and waits for its thread. A sink that waits must have been woken first.
  ~LogWalk();
  LogWalk(const LogWalk&) = delete;
  LogWalk& operator=(const LogWalk&) = delete;

  // Ends git's run; the thread ends after the batch the sink holds, if any.
  void stop() const { cancel_.cancel(); }

 private:
  git::CancelToken cancel_;
  std::thread thread_;
};

// Lets `object` go on a short-lived thread of its own: a walk that ends waits for its git
// process to go, which the request that dropped it should not wait for.
void release_later(std::shared_ptr<void> object);

// What the listing depends on, read without running git: HEAD, every ref file but the stash
// ref's, packed-refs and the reftable list, by identity and time of change. Equal witnesses
// mean the walk would list the same rows.
struct RefsWitness {
  std::vector<std::string> entries;
  friend bool operator==(const RefsWitness&, const RefsWitness&) = default;
};
// None when the repository's files cannot be read (then nothing is kept).
std::optional<RefsWitness> refs_witness(const std::filesystem::path& git_dir,
                                        const std::filesystem::path& common_dir);

// A listing kept at a position: the rows after it are read ahead (a few pages), and git
// waits for the rest.
class KeptWalk {
 public:
  // Starts the walk at `skip`; `read_ahead` rows are read before git is made to wait.
  KeptWalk(std::shared_ptr<const GitBackend> backend, std::uint64_t skip, std::size_t read_ahead,
           std::chrono::steady_clock::duration idle_life);
  ~KeptWalk();
  KeptWalk(const KeptWalk&) = delete;
  KeptWalk& operator=(const KeptWalk&) = delete;

  // Copies of the next `n` rows (fewer at the end of the history), waiting for git as needed;
  // the failure when git failed before them.
  GitResult<std::vector<CommitInfo>> peek(std::size_t n);
  // Passes over `n` rows already peeked.
  void drop(std::size_t n);
  // The log rows passed over so far, counted from the newest commit.
  std::uint64_t position() const { return position_; }
  // False once the walk ended early (idle too long, stopped): its rows can no longer be
  // trusted to continue the history.
  bool usable() const;

  // Where its refs are, and what they were when it started (set by KeptWalks).
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
  RefsWitness witness;

 private:
  bool sink(std::vector<CommitInfo>&& rows);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<CommitInfo> rows_;
  std::size_t read_ahead_;
  std::chrono::steady_clock::duration idle_life_;
  std::chrono::steady_clock::time_point last_use_;
  std::uint64_t position_;
  bool finished_ = false;   // git listed everything (or failed)
  bool abandoned_ = false;  // ended early: not to be used again
  std::optional<GitError> failure_;
  std::unique_ptr<LogWalk> walk_;  // last: stopped before the members it writes go
};

// The kept listings of the process, found by repository and position. A listing is taken out
// while one request reads it, so two requests never share one.
class KeptWalks {
 public:
  struct Limits {
    std::size_t per_repo = 3;
    std::size_t total = 8;
    std::size_t read_ahead = 1200;
    std::chrono::steady_clock::duration idle_life = std::chrono::seconds(120);
  };
  KeptWalks();
  explicit KeptWalks(Limits limits);
  ~KeptWalks();

  // The listing of `repo` standing at `skip` whose refs are still those it started with, or a
  // new one started there.
  std::unique_ptr<KeptWalk> take(const std::shared_ptr<const GitBackend>& backend,
                                 const std::string& repo, std::uint64_t skip);
  // Keeps a listing for the next page (unless it can no longer be used).
  void give_back(const std::string& repo, std::unique_ptr<KeptWalk> walk);
  // Ends every kept listing of `repo`.
  void forget(const std::string& repo);

  // The walks started so far (a new git run each), for tests.
  std::uint64_t started() const;

 private:
  struct Entry {
    std::string repo;
    std::unique_ptr<KeptWalk> walk;
    std::uint64_t number = 0;  // the most recently kept has the highest
  };
  // Entries removed under the lock; released (their walks ended) after it, by retire().
  std::vector<std::unique_ptr<KeptWalk>> sweep_locked();
  static void retire(std::vector<std::unique_ptr<KeptWalk>> gone);

  Limits limits_;
  mutable std::mutex mutex_;
  std::vector<Entry> kept_;
  std::uint64_t next_number_ = 1;
  std::uint64_t started_ = 0;
};

// The process-wide kept listings.
KeptWalks& kept_walks();

}  // namespace korvane::history
