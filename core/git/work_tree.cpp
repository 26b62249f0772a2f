#include "core/git/work_tree.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::work_tree {

GitResult<std::string> top(std::string_view repo) {
  auto out = git::output(repo, git::Command{"rev-parse"}.flag("--show-toplevel"));
  if (!out) return unexpected(std::move(out).error());
  // Only the line end goes: a directory name may end in blanks.
  if (!out->empty() && out->back() == '\n') out->pop_back();
  if (out->empty()) return unexpected(GitError::other("Not a work tree: " + std::string(repo)));
  return std::move(*out);
}

GitResult<bool> inside(const GitBackend& backend) {
  auto out = backend.output(git::Command{"rev-parse"}.flag("--is-inside-work-tree"));
  if (!out) return unexpected(std::move(out).error());
  return text::trim(*out) == "true";
}

// ---- The index lock ----

namespace fs = std::filesystem;

fs::path index_lock_path(std::string_view repo_path) {
  const fs::path repo{std::string(repo_path)};
  const fs::path dot_git = repo / ".git";
  std::error_code ec;
  if (fs::is_regular_file(dot_git, ec)) {
    std::ifstream in(dot_git);
    std::string line;
    constexpr std::string_view kPrefix = "gitdir: ";
    if (std::getline(in, line) && line.rfind(kPrefix, 0) == 0) {
      std::string dir = line.substr(kPrefix.size());
      while (!dir.empty() && (dir.back() == '\r' || dir.back() == ' ')) dir.pop_back();
      if (!dir.empty()) {
        const fs::path git_dir(dir);
        return (git_dir.is_absolute() ? git_dir : repo / git_dir) / "index.lock";
      }
    }
  }
  return dot_git / "index.lock";
}

StaleLockTest detect_stale_index_lock(std::string_view repo_path) {
  struct stat st {};
  if (::stat(index_lock_path(repo_path).c_str(), &st) != 0) return {};
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  if (mtime > now) return {};
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
  const auto seconds = static_cast<std::uint64_t>(age);
  return {seconds >= kStaleLockSeconds, seconds};
}

Expected<void, std::string> remove_index_lock(std::string_view repo_path) {
  const fs::path path = index_lock_path(repo_path);
  std::error_code ec;
  if (!fs::remove(path, ec) || ec) {
    const std::string reason = ec ? ec.message() : std::strerror(ENOENT);
    return unexpected("Failed to remove " + text::utf8_lossy(path.string()) + ": " + reason);
  }
  return {};
}

}  // namespace korvane::work_tree
