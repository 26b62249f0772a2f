#include "core/worktree/ignore_entries.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>
#include <system_error>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/git/process.hpp"

namespace korvane::ignore_entries {

namespace fs = std::filesystem;

namespace {

GitError failure(std::string message) {
  return GitError::described(GitErrorKind::Other, std::move(message));
}

// Git reads relative locations against its working directory, the top of the work tree.
fs::path below_repo(const GitBackend& backend, fs::path p) {
  return p.is_relative() ? backend.repo_path() / p : p;
}

}  // namespace

GitResult<fs::path> global_ignore_file(const GitBackend& backend) {
  git::RunOptions lookup;
  lookup.accept = {0, 1};  // 1: not set
  auto configured = backend.run(
      git::Command{"config"}.flags({"--global", "--path", "--get"}).arg("core.excludesFile"), lookup);
  // A value git cannot read (an unknown "~user") counts as unset, as git then reads none.
  if (configured && configured->exit_code == 0) {
    const auto value = text::trim(configured->out);
    if (!value.empty()) return below_repo(backend, fs::path(std::string(value)));
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return below_repo(backend, fs::path(xdg) / "git" / "ignore");
  }
  auto home = home_dir();
  if (!home) return unexpected(failure("Cannot determine home directory"));
  return *home / ".config" / "git" / "ignore";
}

GitResult<std::size_t> append(const fs::path& file, const std::vector<std::string>& entries) {
  std::vector<std::string_view> wanted;
  for (const auto& entry : entries) {
    const auto trimmed = text::trim(entry);
    if (trimmed.find_first_of("\r\n") != std::string_view::npos) {
      return unexpected(failure("Invalid entry: an ignore pattern cannot hold a line break"));
    }
    if (!trimmed.empty()) wanted.push_back(trimmed);
  }

  // Unreadable counts as empty. Bytes that are not UTF-8 are compared in their lossy form,
  // but the file's own last byte decides whether a line feed must come first: appending
  // straight after a last line without one would change that pattern.
  const auto read = fs_atomic::read_file(file);
  const std::string content = read ? *read : std::string();
  std::set<std::string, std::less<>> existing;
  const std::string decoded = text::utf8_lossy(content);
  for (std::string_view line : text::lines(decoded)) {
    existing.emplace(text::trim(line));
  }

  std::string appended;
  if (!content.empty() && content.back() != '\n') appended.push_back('\n');
  std::size_t count = 0;
  for (std::string_view entry : wanted) {
    if (existing.count(entry)) continue;
    appended.append(entry);
    appended.push_back('\n');
    ++count;
  }
  if (count == 0) return std::size_t{0};

  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return unexpected(failure("Failed to create directory: " + process::os_error_text(ec.value())));
  }
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.ok()) return unexpected(failure("Failed to open .gitignore: " + process::os_error_text(errno)));
  std::string_view rest = appended;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return unexpected(failure("Failed to write .gitignore: " + process::os_error_text(errno)));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!fd.close()) return unexpected(failure("Failed to write .gitignore: " + process::os_error_text(errno)));
  return count;
}

}  // namespace korvane::ignore_entries
