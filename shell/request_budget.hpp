#pragma once
// The bytes of call arguments a shell holds at once. Each call's arguments stay in memory
// (and are copied and parsed) until its command answers, so a bound on each body alone lets
// a page, or any client of browser mode, fill memory with many large calls at once. Both
// shells take a call's bytes from one budget before keeping them and give them back once it
// has answered; a call that does not fit is refused at once rather than kept waiting.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace korvane::shell {

// Four calls of the largest body browser mode takes (kMaxBodyBytes): far above what the
// page sends at once (a merged file, a merge state: a few megabytes).
inline constexpr std::size_t kMaxBodyBytesInFlight = 256 * 1024 * 1024;

// What a refused call hears.
inline constexpr std::string_view kBudgetRefusal =
    "Too much call data is being handled at once; try again when the other calls have finished";

class RequestBudget {
 public:
  explicit RequestBudget(std::size_t limit = kMaxBodyBytesInFlight) : limit_(limit) {}

  // Takes `bytes` when they fit beside what is held; false, taking nothing, when not.
  bool take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > limit_ - held_) return false;
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    return true;
  }

  void give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ -= std::min(bytes, held_);
  }

  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // The most ever held at once.
  std::size_t peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  mutable std::mutex mutex_;
  const std::size_t limit_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
};

}  // namespace korvane::shell
