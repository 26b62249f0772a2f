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
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here to the exec: another thread may hold any lock.
    const auto die = [&](int err) {
      [[maybe_unused]] const ssize_t put = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    };
    if (::setsid() < 0) die(errno);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) die(errno);
    if (grandchild > 0) ::_exit(0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP}) ::sigaction(sig, &dfl, nullptr);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) die(errno);
    if (::chdir(cwd.c_str()) != 0) die(errno);
    const unsigned keep = static_cast<unsigned>(report[1]);
    if (keep > 3) ::close_range(3, keep - 1, 0);
    ::close_range(keep + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path.c_str(), argv.data(), environ);
    die(errno);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_error;
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without a word when the exec succeeded.
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

struct Launch {
  std::string program;
  std::vector<std::string> args;
};

// The canonical path of an existing directory.
Expected<std::string, std::string> existing_folder(std::string_view path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return unexpected("Folder not found: " + text::utf8_lossy(path));
  if (!fs::is_directory(canonical, ec)) return unexpected("Not a folder: " + text::utf8_lossy(path));
  return canonical.string();
}

// Starts the first of `launches` that can be started.
Expected<void, std::string> start_first(const std::vector<Launch>& launches, const std::string& cwd,
                                        const std::string& search_path, std::string_view failure) {
  int last_error = ENOENT;
  for (const auto& launch : launches) {
    const auto found = process::search_path(launch.program, search_path).found;
    if (found.empty()) continue;
    const int err = spawn_detached(found.front(), launch.args, cwd);
    if (err == 0) return {};
    last_error = err;
  }
  return unexpected(std::string(failure) + process::os_error_text(last_error));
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

Expected<void, std::string> open_folder(std::string_view path, const std::string& search_path) {
  auto folder = existing_folder(path);
  if (!folder) return unexpected(std::move(folder.error()));
  const std::string uri = file_uri(*folder);
  return start_first({{"xdg-open", {uri}}, {"gio", {"open", uri}}}, *folder, search_path,
                     "Failed to open the file manager: ");
}

Expected<void, std::string> open_terminal(std::string_view path, const std::string& search_path) {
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
