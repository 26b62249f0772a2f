#pragma once
// One shared repository backend per repository path for the life of the process. The
// first get for a path opens it in-process with libgit2 and, when that cannot open it,
// falls back to the git-executable backend; every later get returns the same handle. A
// folder that does not exist, or that git finds no repository in, gets no backend: get
// answers REPO_NOT_FOUND and remembers nothing, so the path works once a repository is there.
// Called from task-pool threads (never from the shell's main thread: the open blocks).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::app {

class RepoPool {
 public:
  using Backend = std::shared_ptr<GitBackend>;
  // The in-process open; a failure (or a throw) makes the pool use CliBackend.
  using Opener = std::function<GitResult<Backend>(const std::string& repo_path)>;

  // Opens with libgit2 (open_git2_backend).
  RepoPool();
  // Opens with `open_in_process` instead, for tests.
  explicit RepoPool(Opener open_in_process);
  ~RepoPool();
  RepoPool(const RepoPool&) = delete;
  RepoPool& operator=(const RepoPool&) = delete;

  // The key is `repo_path` exactly as given, byte for byte: "/r" and "/r/" are two
  // entries with two backends. The pool lock is held across the open of a new path, so a
  // path is opened once however many threads ask for it at the same time (and other new
  // paths wait for that open). The error side exists for the command calling convention;
  // the pool itself always finds a backend.
  Expected<Backend, CommandError> get(const std::string& repo_path);

  // Drops the entry, so the next get opens the repository afresh (after a change libgit2
  // caches, such as its shallow state). Handles already given out stay valid.
  void invalidate(const std::string& repo_path);

  // The backend already in the pool for exactly `repo_path`, or null. Never opens one (it
  // may wait for another path's open in progress, which holds the pool lock).
  Backend find(const std::string& repo_path) const;

  // Every path text the pool holds a backend for, unordered.
  std::vector<std::string> paths() const;

  // Whether `canonical` (absolute, symbolic links resolved) lies below the real location of
  // an absolute path this pool has a backend for, where git finds itself inside a working
  // tree. A pooled path that is no repository (the fallback backend takes any directory)
  // does not count. Runs git for the pooled paths `canonical` lies below: never call it on
  // the main thread.
  bool inside_open_work_tree(const std::filesystem::path& canonical) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide pool that the commands share (libgit2 first, the git executable as the
// fallback). Created on first use and never destroyed.
RepoPool& repo_pool();

}  // namespace korvane::app
