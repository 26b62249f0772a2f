#pragma once
// Cloning a remote into a new local directory with the git executable, turning git's
// progress redraws into records as they arrive. A clone that fails or is stopped leaves
// nothing behind that could be taken for a repository, and every running clone can be
// stopped by its destination or all at once when the application closes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::clone {

struct CloneProgress {
  // "enumerating", "counting", "compressing" (the server's), "receiving", "resolving",
  // "updating" (the checkout's); total 0 while git reports a bare running count
  std::string phase;
  std::uint32_t percent = 0;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  friend bool operator==(const CloneProgress&, const CloneProgress&) = default;
};

// One redraw of git's progress line, e.g. "Receiving objects:  45% (450/1000), 1.20 MiB" or
// the server's "remote: Enumerating objects: 1234"; nothing for any other line.
std::optional<CloneProgress> parse_git_clone_progress(std::string_view line);

// git's standard error cut into its progress redraws and lines.
using ProgressLines = text::LineCutter;

// Thins a stream of progress records to a rate a page can draw: a record goes out at once
// when the phase changes (after the held last record of the old phase, so every phase shows
// where it ended) or when `interval` has passed since the last one sent; otherwise it is
// held, replacing any held one, until due() or flush() lets it out. A record equal to the
// last one sent is dropped. Not synchronised: the caller serialises its calls.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

  // The records to send now, in order (none, one, or the held one and this one).
  std::vector<CloneProgress> offer(const CloneProgress& p, Clock::time_point now);
  // When a record is held: the moment it becomes due.
  std::optional<Clock::time_point> held_until() const;
  // The held record once its moment has come.
  std::optional<CloneProgress> due(Clock::time_point now);
  // The held record, whatever the time (the run has ended).
  std::optional<CloneProgress> flush();

 private:
  std::chrono::milliseconds interval_;
  std::optional<CloneProgress> last_sent_;
  std::optional<Clock::time_point> last_time_;
  std::optional<CloneProgress> held_;
};

struct CloneRequest {
  std::string url;
  std::string destination;
  bool shallow = false;
  std::optional<std::uint32_t> depth;  // 50 when absent; only with shallow
  std::optional<std::string> branch;   // passed whenever present, also when empty
  bool skip_lfs = false;
};

inline constexpr std::uint32_t kDefaultDepth = 50;

// Why the request must not reach git: a URL, destination or branch that git would read as
// an option, or a destination that is not an absolute path. Nothing when it may run.
std::optional<std::string> check_request(const CloneRequest& request);

// git's arguments after the executable: clone, --progress, the depth and branch options,
// then "--", the URL and the destination.
std::vector<std::string> clone_arguments(const CloneRequest& request);

// How git ended.
struct CloneEnd {
  bool success = false;
  // git's exit code; -1 when git was ended by a signal (also when the clone was stopped).
  int exit_code = 0;
  // A remote that stopped answering for the network stall limit (or another network
  // failure the runner saw before git could answer): the runner's Network error.
  std::optional<GitError> error;
  // When git failed by itself: what it said about why (its error lines, or else what it wrote
  // besides progress), credentials taken out; empty when it said nothing.
  std::string reason;
  // On success: the destination with symbolic links resolved, or the destination text
  // unchanged when it cannot be resolved.
  std::string path;
};

// Runs the clone and waits for it; `on_progress` gets every progress line that parses, on
// the calling thread, while git runs. A clone that does not succeed has its destination
// removed when git created it, or emptied again when it was an empty directory before; a
// destination that held anything is never touched. With skip_lfs a successful clone is
// also set up to leave LFS files as pointers on later checkouts (failures of that step are
// ignored). The clone runs with the stall limit of git::network_options and the transports
// of git::allow_typed_url_protocols, as the URL check does. The error (Other) is a clone
// that never ran: a refused request, a second clone into a destination being cloned.
Expected<CloneEnd, ServiceError> run_clone(const CloneRequest& request,
                                           const std::function<void(const CloneProgress&)>& on_progress);

// Stops the running clone into `destination` (the same directory as the request named,
// however spelled); it then ends as stopped by a signal. False when none runs there.
bool cancel_clone(std::string_view destination);

// Stops every running clone and waits (at most `wait`) until the stopped clones have
// cleaned up after themselves: for the application's exit.
void stop_all_clones(std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace korvane::clone
