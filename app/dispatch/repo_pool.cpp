#include "app/dispatch/repo_pool.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/debug.hpp"
#include "core/git/git2_backend.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/work_tree.hpp"

namespace korvane::app {

struct RepoPool::Impl {
  Opener open_in_process;
  std::mutex lock;
  std::unordered_map<std::string, Backend> backends;

  Backend open(const std::string& repo_path) const {
    // Any failure of the in-process open only means the git executable does the work; the
    // reason goes to the debug log, where a slow or odd repository can be explained.
    try {
      auto opened = open_in_process(repo_path);
      if (opened && *opened) return std::move(*opened);
      if (!opened) {
        debug::debug_log("git2", "In-process open failed; the git executable takes over",
                         {{"repo", repo_path}, {"error", opened.error().message()}});
      }
    } catch (const std::exception& e) {
      debug::debug_log("git2", "In-process open failed; the git executable takes over",
                       {{"repo", repo_path}, {"error", e.what()}});
    } catch (...) {
      debug::debug_log("git2", "In-process open failed; the git executable takes over",
                       {{"repo", repo_path}, {"error", "unknown exception"}});
    }
    // A folder that is gone (moved, deleted, an old workspace entry) is reported as such;
    // otherwise every git run would fail with "Failed to run git (…): No such file or
    // directory", which reads as if git itself were missing. Nothing is remembered, so the
    // path works again once the folder is back.
    std::error_code ec;
    if (!std::filesystem::is_directory(repo_path, ec)) return nullptr;
    // The same for a folder git finds no repository in: every command would otherwise meet
    // git's refusal in its own way (as its own failure, as an empty answer, or after having
    // written into the folder). Any other refusal (an ownership check, a repository format
    // libgit2 does not read) is left for the git executable to report in its own words.
    auto cli = std::make_shared<CliBackend>(repo_path);
    if (auto inside = work_tree::inside(*cli);
        !inside && inside.error().kind() == GitErrorKind::NotARepository) {
      return nullptr;
    }
    return cli;
  }
};

RepoPool::RepoPool() : RepoPool(Opener(&open_git2_backend)) {}

RepoPool::RepoPool(Opener open_in_process) : impl_(std::make_unique<Impl>()) {
  impl_->open_in_process = std::move(open_in_process);
}

RepoPool::~RepoPool() = default;

Expected<RepoPool::Backend, CommandError> RepoPool::get(const std::string& repo_path) {
  std::lock_guard guard(impl_->lock);
  auto found = impl_->backends.find(repo_path);
  if (found != impl_->backends.end()) return found->second;
  Backend backend = impl_->open(repo_path);
  if (!backend) {
    // A folder that is gone reads differently from one that is not a repository: the page
    // offers "Repository not found" for the first and keys on the system's own wording.
    std::error_code ec;
    if (!std::filesystem::exists(repo_path, ec) && !ec) {
      return unexpected(CommandError::repo_missing(repo_path));
    }
    return unexpected(CommandError::repo_not_found(repo_path));
  }
  impl_->backends.emplace(repo_path, backend);
  return backend;
}

void RepoPool::invalidate(const std::string& repo_path) {
  Backend dropped;
  {
    std::lock_guard guard(impl_->lock);
    auto found = impl_->backends.find(repo_path);
    if (found == impl_->backends.end()) return;
    dropped = std::move(found->second);
    impl_->backends.erase(found);
  }
  // The last reference, if it is one, goes outside the lock: closing a repository may
  // take a while and nobody else should wait for it.
}

RepoPool::Backend RepoPool::find(const std::string& repo_path) const {
  std::lock_guard guard(impl_->lock);
  auto found = impl_->backends.find(repo_path);
  return found == impl_->backends.end() ? nullptr : found->second;
}

std::vector<std::string> RepoPool::paths() const {
  std::lock_guard guard(impl_->lock);
  std::vector<std::string> out;
  out.reserve(impl_->backends.size());
  for (const auto& entry : impl_->backends) out.push_back(entry.first);
  return out;
}

namespace {

// Strictly below `dir`, compared by whole components ("/r2/x" is not below "/r").
bool lies_below(const std::filesystem::path& p, const std::filesystem::path& dir) {
  const auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
  return d == dir.end() && q != p.end();
}

}  // namespace

bool RepoPool::inside_open_work_tree(const std::filesystem::path& canonical) const {
  std::vector<std::pair<std::string, Backend>> pooled;
  {
    std::lock_guard guard(impl_->lock);
    pooled.assign(impl_->backends.begin(), impl_->backends.end());
  }
  for (const auto& [key, backend] : pooled) {
    // A relative key would be read against the process's working directory, which no
    // page chose; the pages send absolute paths.
    const std::filesystem::path pooled_path(key);
    if (!pooled_path.is_absolute()) continue;
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(pooled_path, ec);
    if (ec || !lies_below(canonical, root)) continue;
    const auto inside = work_tree::inside(*backend);
    if (inside && *inside) return true;
  }
  return false;
}

RepoPool& repo_pool() {
  // Never destroyed: detached command tasks may still hold it while statics are torn down.
  static RepoPool* pool = new RepoPool();
  return *pool;
}

}  // namespace korvane::app
