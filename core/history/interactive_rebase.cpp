#include "core/history/interactive_rebase.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/git/process.hpp"
#include "core/merge/merge_ops.hpp"

namespace korvane::interactive_rebase {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTodoVariable = "KORVANE_REBASE_TODO";
// git runs an editor through sh with the file to edit appended as "$@".
constexpr std::string_view kSequenceEditor = "cp -- \"$KORVANE_REBASE_TODO\"";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

GitError refused(std::string_view line) {
  return GitError::described(GitErrorKind::Other,
                             "Invalid rebase instruction: " + std::string(line));
}

// The per-run directory, removed with everything in it when the run is over.
class PrivateDir {
 public:
  static GitResult<PrivateDir> make(const fs::path& root) {
    std::string name = (root / "korvane-rebase-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      return unexpected(GitError::described(
          GitErrorKind::Other, "Failed to write rebase todo: " + process::os_error_text(errno)));
    }
    return PrivateDir(fs::path(name));
  }
  PrivateDir(PrivateDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateDir& operator=(PrivateDir&&) = delete;
  ~PrivateDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // tidying up; a leftover is harmless inside a 0700 directory
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

GitResult<void> write_new_file(const fs::path& file, std::string_view content) {
  const auto failed = [](int err) {
    return unexpected(GitError::described(
        GitErrorKind::Other, "Failed to write rebase todo: " + process::os_error_text(err)));
  };
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return failed(errno);
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!fd.close()) return failed(errno);
  return {};
}

}  // namespace

std::optional<std::string> check_instruction(std::string_view line) {
  if (line.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return refused(line).message();
  }
  if (line.starts_with('#')) return std::nullopt;
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return refused(line).message();
  const std::string_view action = line.substr(0, blank);
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
    return refused(line).message();
  }
  std::string_view id = line.substr(blank + 1);
  id = id.substr(0, id.find(' '));
  if (id.size() < 4 || id.size() > 64 || !std::all_of(id.begin(), id.end(), is_hex)) {
    return refused(line).message();
  }
  return std::nullopt;
}

std::string todo_text(const std::vector<std::string>& instructions) {
  std::string text;
  for (const auto& line : instructions) {
    text += line;
    text += '\n';
  }
  return text;
}

namespace {

// `text` as one word of sh: inside single quotes nothing is special, and a quote of the text
// closes the quoting, stands escaped, and opens it again.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// The id of a checked instruction line ("<action> <id>[ <subject>]"), or empty for a comment.
std::string_view line_id(std::string_view line) {
  if (line.starts_with('#')) return {};
  std::string_view id = line.substr(line.find(' ') + 1);
  return id.substr(0, id.find(' '));
}

}  // namespace

GitResult<std::string> amend_message_line(std::string_view message) {
  if (message.find('\0') != std::string_view::npos) {
    return unexpected(GitError::described(GitErrorKind::Other, "Commit message holds a NUL character"));
  }
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = message.find('\n');
    std::string_view line = message.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  while (!lines.empty() && text::trim(lines.back()).empty()) lines.pop_back();
  while (!lines.empty() && text::trim(lines.front()).empty()) lines.erase(lines.begin());
  if (lines.empty()) {
    return unexpected(GitError::described(GitErrorKind::Other, "Commit message cannot be empty"));
  }
  // printf prints each argument on its own line; a carriage return inside a line stays text.
  std::string out = "exec printf '%s\\n'";
  for (const auto line : lines) {
    out += ' ';
    out += single_quoted(line);
  }
  // Like git's own reword: hooks of a pick do not run, the message is kept as written, and a
  // commit that changes no file may still be reworded.
  out += " | git commit --amend --allow-empty --no-verify --cleanup=whitespace -F -";
  return out;
}

GitResult<std::vector<std::string>> expand_rewords(const std::vector<std::string>& instructions,
                                                   const std::map<std::string, std::string>& messages) {
  std::vector<std::string> out;
  std::map<std::string, bool, std::less<>> used;
  for (const auto& line : instructions) {
    const std::string_view id = line_id(line);
    const auto it = line.starts_with("reword ") ? messages.find(std::string(id)) : messages.end();
    if (it == messages.end()) {
      out.push_back(line);
      continue;
    }
    auto amend = amend_message_line(it->second);
    if (!amend) return unexpected(std::move(amend).error());
    out.push_back("pick " + line.substr(std::string_view("reword ").size()));
    out.push_back(std::move(*amend));
    used[it->first] = true;
  }
  for (const auto& [id, message] : messages) {
    if (!used.contains(id)) {
      return unexpected(GitError::described(GitErrorKind::Other, "No reword line for " + id));
    }
  }
  return out;
}

GitResult<std::string> run(const GitBackend& backend, const Request& request) {
  for (const auto& line : request.instructions) {
    if (check_instruction(line)) return unexpected(refused(line));
  }
  auto lines = expand_rewords(request.instructions, request.messages);
  if (!lines) return unexpected(std::move(lines).error());
  auto onto = commit_resolve::resolve_commit(backend, request.onto);
  if (!onto) return unexpected(std::move(onto).error());

  auto dir = PrivateDir::make(request.temp_root);
  if (!dir) return unexpected(std::move(dir).error());
  const fs::path todo = dir->path() / "git-rebase-todo";
  if (auto written = write_new_file(todo, todo_text(*lines)); !written) {
    return unexpected(std::move(written).error());
  }

  git::RunOptions options;
  options.name = "rebase -i";
  options.timeout = request.timeout;
  options.env = {{std::string(kTodoVariable), todo.string()},
                 {"GIT_SEQUENCE_EDITOR", std::string(kSequenceEditor)},
                 {"GIT_EDITOR", "true"}};
  // Our comment lines start with "#", whatever comment character the user configured, and
  // a commit left out as a comment is meant to go, whatever the user's check of missing
  // commits would say about it.
  auto out = backend.output(git::Command{"rebase"}
                                .config("core.commentChar", "#")
                                .config("rebase.missingCommitsCheck", "ignore")
                                .flag("--interactive")
                                .end_of_options()
                                .arg(*onto),
                            options);
  if (!out) return unexpected(std::move(out).error());
  return std::string(text::trim(*out));
}

}  // namespace korvane::interactive_rebase
