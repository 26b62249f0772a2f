/*
 * Opens a folder in the desktop's file manager or in a terminal through external programs that run
 * on after the call. Both entry points resolve the path to a canonical directory, then try a fixed
 * list of programs in order until one starts. A pipe carries a start failure back from the new
 * process, so success means the program was launched, not that a window appeared.
 */
#include "core/platform/openers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/process.hpp"

extern char** environ;

namespace korvane::openers {

namespace {

namespace fs = std::filesystem;

// Starts `path` with `args` in `cwd`, in a session of its own, and does not wait for it: a
// short-lived child starts it and exits at once, so it is nobody's child of ours and never
// a zombie. Gives 0 or the errno of what failed, up to and including the exec.
int spawn_detached(const std::string& path, const std::vector<std::string>& args,
                   const std::string& cwd) {
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, so it must be complete first; growing it later could move the
  // strings.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int report[2];
  // Close-on-exec is what signals success: a working exec closes the child's end, and the reader
  // finds end of file instead of an errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  static constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP};
  const pid_t starter = process::child::fork_blocked([&] {
    if (::setsid() < 0) process::child::fail(report[1], errno);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) process::child::fail(report[1], errno);
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (grandchild > 0) ::_exit(0);
    process::child::set_up({.default_signals = kDefaultSignals, .cwd = cwd.c_str()}, report[1]);
    process::child::exec(path.c_str(), argv.data(), environ, report[1]);
  });
  // Saved before close can change errno. The write end must close here too, or the read below
  // would never see end of file.
  const int fork_error = errno;
  ::close(report[1]);
  if (starter < 0) {
    ::close(report[0]);
    return fork_error;
  }
  while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
  }
  return process::child::read_report(report[0]);
}

struct Launch {
  std::string program;
  std::vector<std::string> args;
};

// The canonical path of an existing directory.
Expected<std::string, ServiceError> existing_folder(std::string_view path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return unexpected(ServiceError::file(ec.value(), "Folder not found: " + text::utf8_lossy(path)));
  if (!fs::is_directory(canonical, ec)) {
    return unexpected(ServiceError("Not a folder: " + text::utf8_lossy(path)));
  }
  return canonical.string();
}

// Starts the first of `launches` that can be started.
Expected<void, ServiceError> start_first(const std::vector<Launch>& launches, const std::string& cwd,
                                         const std::string& search_path, std::string_view failure) {
  // Stays ENOENT when none of the programs is on the search path; otherwise the error of the last
  // failed start is reported.
  int last_error = ENOENT;
  for (const auto& launch : launches) {
    const auto found = process::search_path(launch.program, search_path).found;
    if (found.empty()) continue;
    const int err = spawn_detached(found.front(), launch.args, cwd);
    if (err == 0) return {};
    last_error = err;
  }
  return unexpected(
      ServiceError::file(last_error, std::string(failure) + process::os_error_text(last_error)));
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute_path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Expected<void, ServiceError> open_folder(std::string_view path, const std::string& search_path) {
  auto folder = existing_folder(path);
  if (!folder) return unexpected(std::move(folder.error()));
  const std::string uri = file_uri(*folder);
  // gio is tried only if xdg-open is missing or cannot be started; the exit status of a started
  // program is not looked at.
  return start_first({{"xdg-open", {uri}}, {"gio", {"open", uri}}}, *folder, search_path,
                     "Failed to open the file manager: ");
}

Expected<void, ServiceError> open_terminal(std::string_view path, const std::string& search_path) {
  auto folder = existing_folder(path);
  if (!folder) return unexpected(std::move(folder.error()));
  // The terminal's shell starts in the working directory it was given.
  return start_first({{"x-terminal-emulator", {}},
                      {"gnome-terminal", {}},
                      {"konsole", {}},
                      {"xfce4-terminal", {}},
                      {"xterm", {}}},
                     *folder, search_path, "Failed to open a terminal: ");
}

}  // namespace korvane::openers
