/*
 * Runs git log on a background thread and keeps the listing open between pages, so the next page
 * continues where the last one ended instead of walking the history again. LogWalk cuts git's
 * output into commits and pushes them to a sink; KeptWalk supplies that sink and buffers the rows
 * under its mutex until a reader peeks at them and drops those it used. KeptWalks lends a walk to
 * one request at a time through take and stores it again, within limits, through give_back. A
 * stored walk is reused only if its position equals the requested skip and its refs witness still
 * matches.
 */
#include "core/history/log_walk.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_parsers.hpp"

namespace korvane::history {

namespace {

using Clock = std::chrono::steady_clock;

git::Command walk_command(std::uint64_t skip) {
  git::Command command{"log"};
  // --exclude affects only the --all that follows it, so their order matters; without it the stash
  // commits would be listed as log rows.
  command.flags({"--exclude=refs/stash", "--all", "--date-order", "-z"}).flag(cli_parse::kLogFormat);
  if (skip) command.option("--skip", std::to_string(skip));
  return command;
}

// Cuts git's output into whole records: git ends each commit with a NUL, and a read may end
// inside one.
class RecordCutter {
 public:
  std::vector<CommitInfo> take(std::string_view piece) {
    tail_.append(piece);
    // Everything up to the last NUL is complete: with "A\0B\0C" held, A and B are parsed and C
    // stays in the tail until a later piece ends it.
    const std::size_t end = tail_.rfind('\0');
    if (end == std::string::npos) return {};
    auto rows = cli_parse::parse_log_output(std::string_view(tail_).substr(0, end + 1));
    tail_.erase(0, end + 1);
    return rows;
  }
  // Parses what is left once the output is over, for a last record that no NUL closed.
  std::vector<CommitInfo> finish() {
    auto rows = cli_parse::parse_log_output(tail_);
    tail_.clear();
    return rows;
  }

 private:
  std::string tail_;
};

}  // namespace

LogWalk::LogWalk(std::shared_ptr<const GitBackend> backend, std::uint64_t skip, Sink sink, Done done) {
  thread_ = std::thread([this, backend = std::move(backend), skip, sink = std::move(sink),
                         done = std::move(done)]() {
    RecordCutter cutter;
    bool ended = false;  // the sink answered false
    git::RunOptions options;
    options.name = "log (history walk)";
    options.cancel = cancel_;
    options.local_only = true;
    options.on_stdout = [&](std::string_view piece) {
      auto rows = cutter.take(piece);
      if (rows.empty()) return true;
      if (!sink(std::move(rows))) ended = true;
      return !ended;
    };
    auto run = backend->run(walk_command(skip), options);
    // A sink that answered false ended the listing on purpose, so a run that then reports an error
    // still counts as finished without failure.
    if (!run) {
      // The page has always reported a failing log run as a failure of our own.
      done(ended ? std::nullopt : std::optional<GitError>(GitError::other(run.error().message())));
      return;
    }
    // After an early stop the tail may hold half a commit, so it is parsed only when git's output
    // ran to its end.
    if (!ended && !run->stopped) {
      auto rest = cutter.finish();
      if (!rest.empty()) sink(std::move(rest));
    }
    done(std::nullopt);
  });
}

LogWalk::~LogWalk() {
  // The thread's callbacks use the owner's state, so it must have ended before that state goes;
  // destroying a joinable std::thread would also terminate the program.
  stop();
  if (thread_.joinable()) thread_.join();
}

void release_later(std::shared_ptr<void> object) {
  if (!object) return;
  // Destroying a walk joins its thread, which can wait on git; a detached thread takes that wait
  // so the caller does not.
  std::thread([object = std::move(object)]() mutable { object.reset(); }).detach();
}

// ---------------------------------------------------------------------------------------

namespace {

// Identity and time of change of a file: a ref is rewritten by renaming a new file over it.
void stamp(std::vector<std::string>& out, const std::filesystem::path& file) {
  struct stat st {};
  std::string entry = file.native();
  if (::lstat(file.c_str(), &st) == 0) {
    entry += ' ' + std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) + ' ' +
             std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
  } else {
    // A missing file gets an entry too, so its later creation changes the witness.
    entry += " -";
  }
  out.push_back(std::move(entry));
}

}  // namespace

std::optional<RefsWitness> refs_witness(const std::filesystem::path& git_dir,
                                        const std::filesystem::path& common_dir) {
  RefsWitness w;
  stamp(w.entries, git_dir / "HEAD");
  stamp(w.entries, common_dir / "packed-refs");
  stamp(w.entries, common_dir / "reftable" / "tables.list");
  std::error_code ec;
  const std::filesystem::path refs = common_dir / "refs";
  const std::filesystem::path stash = refs / "stash";
  std::vector<std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(refs, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The walk excludes refs/stash, so a new stash need not invalidate a kept listing.
    if (it->path() == stash || it->is_directory(ec)) continue;
    stamp(files, it->path());
  }
  if (ec) return std::nullopt;
  // Other work trees' HEADs are walked too.
  for (auto it = std::filesystem::directory_iterator(common_dir / "worktrees", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    stamp(files, it->path() / "HEAD");
  }
  // Directory iteration order is unspecified; sorting makes two witnesses of unchanged refs
  // compare equal.
  std::sort(files.begin(), files.end());
  w.entries.insert(w.entries.end(), files.begin(), files.end());
  return w;
}

// ---------------------------------------------------------------------------------------

KeptWalk::KeptWalk(std::shared_ptr<const GitBackend> backend, std::uint64_t skip,
                   std::size_t read_ahead, Clock::duration idle_life)
    : read_ahead_(std::max<std::size_t>(read_ahead, 1)),
      idle_life_(idle_life),
      last_use_(Clock::now()),
      position_(skip) {
  walk_ = std::make_unique<LogWalk>(
      std::move(backend), skip, [this](std::vector<CommitInfo>&& rows) { return sink(std::move(rows)); },
      [this](std::optional<GitError> failure) {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
        cv_.notify_all();
      });
}

KeptWalk::~KeptWalk() {
  {
    // Set before the join in walk_.reset(), so a sink waiting for a reader wakes and returns
    // false. The lock must be released by then, because the callbacks take the same mutex.
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    cv_.notify_all();
  }
  walk_.reset();
}

bool KeptWalk::sink(std::vector<CommitInfo>&& rows) {
  std::unique_lock lock(mutex_);
  // Read ahead, then wait for a reader; a listing nobody reads for long is given up, so an
  // abandoned history holds neither a thread nor a git process.
  for (;;) {
    if (abandoned_) return false;
    // The limit is checked before a whole batch is appended, so the buffer can pass read_ahead_ by
    // up to one batch.
    if (rows_.size() < read_ahead_) break;
    if (Clock::now() - last_use_ >= idle_life_) {
      abandoned_ = true;
      rows_.clear();
      cv_.notify_all();
      return false;
    }
    // The wait is timed because nothing notifies when idle_life_ runs out; the loop has to look at
    // the clock itself.
    cv_.wait_for(lock, std::chrono::seconds(2));
  }
  for (auto& r : rows) rows_.push_back(std::move(r));
  cv_.notify_all();
  return true;
}

GitResult<std::vector<CommitInfo>> KeptWalk::peek(std::size_t n) {
  std::unique_lock lock(mutex_);
  last_use_ = Clock::now();
  // Reading ahead must reach the rows asked for.
  read_ahead_ = std::max(read_ahead_, n + 1);
  cv_.notify_all();
  cv_.wait(lock, [&] { return rows_.size() >= n || finished_ || abandoned_; });
  // A failure is reported only when it leaves the request short; rows read before it are still
  // served. A listing that finished normally returns fewer than n rows, possibly none.
  if (rows_.size() < n && failure_) return unexpected(*failure_);
  if (rows_.size() < n && abandoned_) {
    return unexpected(GitError::other("The history listing was given up"));
  }
  const std::size_t got = std::min(n, rows_.size());
  return std::vector<CommitInfo>(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(got));
}

void KeptWalk::drop(std::size_t n) {
  std::lock_guard lock(mutex_);
  n = std::min(n, rows_.size());
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
  // Keeps position_ equal to the number of log rows before the front of the buffer: a walk begun
  // at skip 0 stands at 300 after drop(300), and so serves a request with skip 300.
  position_ += n;
  last_use_ = Clock::now();
  cv_.notify_all();
}

// A listing that finished without failure stays usable, since its buffered rows can still serve
// pages until it has been idle too long.
bool KeptWalk::usable() const {
  std::lock_guard lock(mutex_);
  if (abandoned_) return false;
  if (finished_ && failure_) return false;
  return Clock::now() - last_use_ < idle_life_;
}

// ---------------------------------------------------------------------------------------

KeptWalks::KeptWalks() : KeptWalks(Limits{}) {}
KeptWalks::KeptWalks(Limits limits) : limits_(limits) {}

KeptWalks::~KeptWalks() {
  std::vector<Entry> all;
  {
    // The entries are moved out under the lock but destroyed after it, and here the caller does
    // wait for their threads.
    std::lock_guard lock(mutex_);
    all.swap(kept_);
  }
}

void KeptWalks::retire(std::vector<std::unique_ptr<KeptWalk>> gone) {
  for (auto& walk : gone) release_later(std::shared_ptr<KeptWalk>(std::move(walk)));
}

// The caller must hold mutex_, and gets the unusable walks back to retire once the lock is
// released.
std::vector<std::unique_ptr<KeptWalk>> KeptWalks::sweep_locked() {
  std::vector<std::unique_ptr<KeptWalk>> gone;
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->walk->usable()) {
      ++it;
    } else {
      gone.push_back(std::move(it->walk));
      it = kept_.erase(it);
    }
  }
  return gone;
}

std::unique_ptr<KeptWalk> KeptWalks::take(const std::shared_ptr<const GitBackend>& backend,
                                          const std::string& repo, std::uint64_t skip) {
  std::vector<std::unique_ptr<KeptWalk>> gone;
  std::unique_ptr<KeptWalk> found;
  {
    std::lock_guard lock(mutex_);
    gone = sweep_locked();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->repo == repo && it->walk->position() == skip) {
        // Removing the entry gives this request sole ownership, so two readers cannot drop rows
        // from the same walk.
        found = std::move(it->walk);
        kept_.erase(it);
        break;
      }
    }
  }
  if (found) {
    // Reads the file system, hence done without the lock. If the refs moved, the buffered rows may
    // no longer match the history, and a new walk replaces this one.
    auto now = refs_witness(found->git_dir, found->common_dir);
    if (now && *now == found->witness) {
      retire(std::move(gone));
      return found;
    }
    gone.push_back(std::move(found));
  }
  retire(std::move(gone));
  auto git_dir = backend->git_dir();
  auto common_dir = backend->git_common_dir();
  std::optional<RefsWitness> witness;
  if (git_dir && common_dir) witness = refs_witness(*git_dir, *common_dir);
  // Taken before git reads the refs: a change in between shows as a change next time.
  auto walk = std::make_unique<KeptWalk>(backend, skip, limits_.read_ahead, limits_.idle_life);
  if (witness) {
    walk->git_dir = std::move(*git_dir);
    walk->common_dir = std::move(*common_dir);
    walk->witness = std::move(*witness);
  } else {
    // Refs that cannot be watched: the listing serves this request only.
    walk->witness.entries.push_back("\n(unwatched)");
  }
  std::lock_guard lock(mutex_);
  ++started_;
  return walk;
}

void KeptWalks::give_back(const std::string& repo, std::unique_ptr<KeptWalk> walk) {
  if (!walk || !walk->usable() || walk->git_dir.empty()) return;
  std::vector<std::unique_ptr<KeptWalk>> gone;
  {
    std::lock_guard lock(mutex_);
    gone = sweep_locked();
    // Numbers grow with each return, so the lowest marks the walk given back longest ago and the
    // one just added is the last to be evicted.
    kept_.push_back(Entry{repo, std::move(walk), next_number_++});
    const auto oldest_where = [&](auto pred) {
      auto oldest = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (pred(*it) && (oldest == kept_.end() || it->number < oldest->number)) oldest = it;
      }
      return oldest;
    };
    for (;;) {
      const auto mine = std::count_if(kept_.begin(), kept_.end(), [&](const Entry& e) { return e.repo == repo; });
      auto drop = kept_.end();
      // The repository's own limit comes first, then the total. With per_repo 2 and this
      // repository's entries numbered 3, 5 and 8, number 3 goes; the loop repeats until both
      // limits hold.
      if (static_cast<std::size_t>(mine) > limits_.per_repo) {
        drop = oldest_where([&](const Entry& e) { return e.repo == repo; });
      } else if (kept_.size() > limits_.total) {
        drop = oldest_where([](const Entry&) { return true; });
      }
      if (drop == kept_.end()) break;
      gone.push_back(std::move(drop->walk));
      kept_.erase(drop);
    }
  }
  retire(std::move(gone));
}

void KeptWalks::forget(const std::string& repo) {
  std::vector<std::unique_ptr<KeptWalk>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->repo == repo) {
        gone.push_back(std::move(it->walk));
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
  }
  retire(std::move(gone));
}

// Counts the walks take had to start; a reused listing does not add to it.
std::uint64_t KeptWalks::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

KeptWalks& kept_walks() {
  static auto* walks = new KeptWalks;  // pool threads may outlive the statics at exit
  return *walks;
}

}  // namespace korvane::history
