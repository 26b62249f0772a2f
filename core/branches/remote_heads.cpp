#include "core/branches/remote_heads.hpp"

#include <atomic>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/branch_reads.hpp"
#include "core/git/git_args.hpp"

namespace korvane::branch_safety {
namespace {

std::atomic<std::uint64_t> g_ls_remote_runs{0};

std::string key_of(std::string_view repo_path, std::string_view remote) {
  return std::string(repo_path) + ":" + std::string(remote);
}

}  // namespace

GitResult<std::optional<std::string>> configured_remote(std::string_view repo_path,
                                                        std::string_view remote) {
  if (git::check_remote_name(remote)) return std::optional<std::string>();
  const auto listed = reads::read(repo_path, git::Command{"remote"});
  if (!listed) return unexpected(listed.error());
  if (git::lists_remote(*listed, remote)) return std::optional<std::string>(remote);
  return std::optional<std::string>();
}

RemoteHeadsCache::RemoteHeadsCache(Clock now) : now_(std::move(now)) {}

const GitResult<RemoteHeads>* RemoteHeadsCache::fresh(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end() || now_() - it->second.fetched_at >= kLifetime) return nullptr;
  return &it->second.refs;
}

RemoteHeads RemoteHeadsCache::get(std::string_view repo_path, std::string_view remote) {
  {
    std::lock_guard lock(mutex_);
    if (const auto* kept = fresh(key_of(repo_path, remote))) return kept->value_or(RemoteHeads{});
  }
  // A `git remote` that fails leaves no remote to list, as one it does not name.
  const auto checked = configured_remote(repo_path, remote);
  if (!checked || !*checked) return {};
  return list(repo_path, **checked);
}

RemoteHeads RemoteHeadsCache::list(std::string_view repo_path, std::string_view configured) {
  // An unreachable remote is answered as one without heads: every check of that minute then
  // judges the branches by their local facts instead of waiting on it again.
  return listing(repo_path, configured).value_or(RemoteHeads{});
}

GitResult<RemoteHeads> RemoteHeadsCache::listing(std::string_view repo_path,
                                                 std::string_view configured) {
  std::string key = key_of(repo_path, configured);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (const auto* kept = fresh(key)) return *kept;
    generation = generation_;
  }
  ++g_ls_remote_runs;
  const auto run = reads::read(
      repo_path, git::Command{"ls-remote"}.flag("--heads").end_of_options().arg(configured),
      git::network_options(repo_path, "ls-remote"));
  // A failed listing is kept too, so that minute does not wait on the remote again.
  GitResult<RemoteHeads> refs = RemoteHeads{};
  if (run) {
    for (const auto line : text::lines(*run)) {
      const auto fields = text::split_whitespace(line);
      if (fields.size() >= 2) (*refs)[std::string(fields[1])] = std::string(fields[0]);
    }
  } else {
    refs = unexpected(run.error());
  }
  {
    std::lock_guard lock(mutex_);
    if (generation_ == generation) entries_[std::move(key)] = Entry{refs, now_()};
  }
  return refs;
}

void RemoteHeadsCache::invalidate(std::string_view repo_path) {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (std::string_view(it->first).substr(0, repo_path.size()) == repo_path) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

RemoteHeadsCache& remote_heads_cache() {
  static auto* instance = new RemoteHeadsCache();  // never destroyed: used from pool threads at exit
  return *instance;
}

RemoteHeads get_remote_refs(std::string_view repo_path, std::string_view remote) {
  return remote_heads_cache().get(repo_path, remote);
}

void invalidate_ls_remote_cache(std::string_view repo_path) {
  remote_heads_cache().invalidate(repo_path);
}

std::uint64_t ls_remote_run_count() { return g_ls_remote_runs.load(); }

}  // namespace korvane::branch_safety
