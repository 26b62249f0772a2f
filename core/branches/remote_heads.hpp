#pragma once
// The head listings of remotes (`git ls-remote --heads`), kept per repository path and remote
// for a minute, process-wide: every safety check and remote panel of that minute shares one
// network round trip.
//
// The remote is content of the repository's own settings file, so it is listed only when it
// is one of the names `git remote` lists; any other text counts as an unreachable remote and
// never reaches git.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git.hpp"

namespace korvane::branch_safety {

// Full ref name ("refs/heads/main") to object id text.
using RemoteHeads = std::map<std::string, std::string>;

// The remote when `git remote` in the repository lists it (and it cannot be read as an
// option); none when it does not. A `git remote` that fails is its GitError.
GitResult<std::optional<std::string>> configured_remote(std::string_view repo_path,
                                                        std::string_view remote);

class RemoteHeadsCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long a listing is reused.
  static constexpr std::chrono::seconds kLifetime{60};

  // `now` dates the listings; tests pass a clock they move themselves.
  explicit RemoteHeadsCache(Clock now = &std::chrono::steady_clock::now);
  RemoteHeadsCache(const RemoteHeadsCache&) = delete;
  RemoteHeadsCache& operator=(const RemoteHeadsCache&) = delete;

  // The remote's head listing, kept while younger than kLifetime. A failed listing is kept
  // as an empty map (the remote is unreachable for that minute). A remote that is not a
  // configured remote name gives an empty map without running ls-remote.
  RemoteHeads get(std::string_view repo_path, std::string_view remote);

  // The same for a remote already known to be configured (configured_remote()).
  RemoteHeads list(std::string_view repo_path, std::string_view configured);
  // The same, but a listing that failed (kept for the same minute) is its GitError: for a
  // question whose "no" must not stand for "could not ask".
  GitResult<RemoteHeads> listing(std::string_view repo_path, std::string_view configured);

  // Drops every listing whose key ("{repo path}:{remote}") begins with `repo_path` (a plain
  // text prefix, so other repositories whose path starts the same go too).
  void invalidate(std::string_view repo_path);

 private:
  struct Entry {
    GitResult<RemoteHeads> refs;  // the failure of a listing that failed
    std::chrono::steady_clock::time_point fetched_at;
  };
  // The kept listing under `key` while it is fresh; mutex_ held.
  const GitResult<RemoteHeads>* fresh(const std::string& key) const;

  Clock now_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  // Moved by every invalidation: a listing that began before one (a push racing a reload)
  // answers its caller but is not kept.
  std::uint64_t generation_ = 0;
};

// The process's listings, dated by the steady clock.
RemoteHeadsCache& remote_heads_cache();

// remote_heads_cache().get / .invalidate.
RemoteHeads get_remote_refs(std::string_view repo_path, std::string_view remote);
void invalidate_ls_remote_cache(std::string_view repo_path);

// How many ls-remote runs this process has started (diagnostics and tests).
std::uint64_t ls_remote_run_count();

}  // namespace korvane::branch_safety
