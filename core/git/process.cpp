#include "core/git/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace korvane::process {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
};

int make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return 0;
}

// The child's environment: the parent's, with the requested changes applied in order.
std::vector<std::string> build_env(const Spec& spec) {
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    const auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  for (const auto& [name, value] : spec.env) {
    bool found = false;
    for (auto it = vars.begin(); it != vars.end();) {
      if (it->first == name) {
        if (value && !found) {
          it->second = *value;
          found = true;
          ++it;
        } else {
          it = vars.erase(it);
        }
      } else {
        ++it;
      }
    }
    if (value && !found) vars.emplace_back(name, *value);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() { if (ok_) posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }
 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() { if (ok_) posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }
  bool ok() const { return ok_; }
 private:
  posix_spawn_file_actions_t fa_{};
  bool ok_ = false;
};

void ignore_sigpipe_once() {
  // A child that exits before reading all its input would otherwise kill us with
  // SIGPIPE; the write then fails with EPIPE instead, which we handle.
  static const bool done = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
    return true;
  }();
  (void)done;
}

// The children running now, so that none outlives the program: at exit each is killed,
// with its process group when it has one of its own (a hung fetch and the ssh or remote
// helper it started). A child started with limits also dies with this process when it is
// killed outright, helpers included (see spawn_forked).
class LiveChildren {
 public:
  static LiveChildren& instance() {
    static LiveChildren* live = [] {
      auto* made = new LiveChildren();  // never destroyed: used from the exit handler
      std::atexit([] { LiveChildren::instance().kill_all(); });
      return made;
    }();
    return *live;
  }
  void add(pid_t pid, bool own_group) {
    std::lock_guard lock(mutex_);
    children_[pid] = own_group;
  }
  void remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    children_.erase(pid);
  }

 private:
  void kill_all() {
    std::lock_guard lock(mutex_);
    for (const auto& [pid, own_group] : children_) ::kill(own_group ? -pid : pid, SIGKILL);
  }
  std::mutex mutex_;
  std::map<pid_t, bool> children_;
};

// Starts a child that dies with this process, together with everything it started, even
// when this process is killed outright (SIGKILL runs no exit handler). posix_spawn cannot
// ask for the parent-death signal, so this forks, twice:
//
//   us ── guard (group leader, no exec) ── the program ── its helpers (ssh, remote helpers)
//
// The program gets SIGKILL when the guard dies. The guard has its own process group, which
// the program and its helpers inherit; it waits for the program and ends as the program
// ended (exit code or signal), so the caller sees the program's status. When we die first,
// the guard is told (SIGTERM, blocked and taken with sigwaitinfo) and kills the whole group:
// a helper would otherwise hang on a remote for good, its pipes orphaned.
//
// The parent-death signal is sent when the *thread* that forked exits, not the process. The
// forking thread is the one in run(), which waits for the guard before it returns, so a pool
// thread that ends (normally or not) never takes a running child with it; only the death of
// this process can fire the signal while the guard lives.
//
// Between fork and exec only system calls run. The program gets its standard streams, no
// other descriptor, default signal handling and an empty mask. Returns 0 or the errno of
// what failed (also in the children, reported through a pipe that closes on exec); `pid` is
// the guard's, which is also the group's.
int spawn_forked(pid_t& pid, const char* path, char* const argv[], char* const envp[],
                 int in_fd, int out_fd, int err_fd, const char* cwd) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  static constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGCHLD};
  // The guard keeps every signal blocked for good and takes the two it waits for with
  // sigwaitinfo.
  const pid_t guard_pid = child::fork_blocked([&] {
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) child::fail(report[1], errno);
    if (::getppid() != parent) ::_exit(127);  // the parent is gone already
    child::set_up({.default_signals = kDefaultSignals,
                   .in = in_fd,
                   .out = out_fd,
                   .err = err_fd,
                   .cwd = cwd},
                  report[1]);

    const pid_t guard = ::getpid();
    const pid_t program = ::fork();
    if (program < 0) child::fail(report[1], errno);
    if (program == 0) {
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child::fail(report[1], errno);
      if (::getppid() != guard) ::_exit(127);
      child::exec(path, argv, envp, report[1]);
    }
    // The pipes' ends are the program's alone: end of file comes when it and its helpers
    // are done, and a failed exec is reported by the program itself.
    ::close_range(0, ~0U, 0);
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGTERM);
    for (;;) {
      const int sig = ::sigwaitinfo(&wanted, nullptr);
      if (sig == SIGTERM) {
        ::kill(0, SIGKILL);  // the group, this guard included
        ::_exit(128 + SIGKILL);
      }
      if (sig != SIGCHLD) continue;
      int status = 0;
      if (::waitpid(program, &status, WNOHANG) != program) continue;
      if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
      if (!WIFSIGNALED(status)) continue;
      // End by the same signal, without a core file of the guard.
      const int term = WTERMSIG(status);
      const struct rlimit no_core {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(term, &dfl, nullptr);
      ::kill(::getpid(), term);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, term);
      ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
      ::_exit(128 + term);
    }
  });
  const int fork_error = errno;
  ::close(report[1]);
  if (guard_pid < 0) {
    ::close(report[0]);
    return fork_error;
  }
  ::setpgid(guard_pid, guard_pid);  // also here, so a kill of the group right away cannot miss
  if (const int err = child::read_report(report[0]); err != 0) {
    while (::waitpid(guard_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  pid = guard_pid;
  return 0;
}

Unexpected<Failure> fail(Stage stage, int err) { return unexpected(Failure{stage, os_error_text(err)}); }

// Collects what a child writes. Past a megabyte the text is kept in pieces, each as large as
// all before it, and joined once at the end: one growing string would be copied into a fresh
// buffer at every doubling, and on a large output (the diff of a big file, tens of
// megabytes) those copies and the page faults of each new buffer cost more than the child.
class OutputSink {
 public:
  void append(const char* data, std::size_t n) {
    if (tail_.size() + n > tail_.capacity() && tail_.size() >= kPiece) {
      before_ += tail_.size();
      pieces_.push_back(std::move(tail_));
      tail_ = std::string();
      tail_.reserve(before_);
    }
    tail_.append(data, n);
  }
  std::string take() {
    if (pieces_.empty()) return std::move(tail_);
    std::string all;
    // Room past the end is only address space until it is written, and lets a caller that
    // wraps the text (a large answer escaping it for JSON) grow it where it lies.
    const std::size_t size = before_ + tail_.size();
    all.reserve(size + size / 8);
    for (const std::string& piece : pieces_) all += piece;
    all += tail_;
    return all;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::string> pieces_;
  std::size_t before_ = 0;  // bytes in pieces_
  std::string tail_;
};

}  // namespace

PathSearch search_path(std::string_view program, std::string_view path_value) {
  PathSearch result;
  result.error = ENOENT;
  while (true) {
    const auto colon = path_value.find(':');
    std::string dir(path_value.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(program);
    struct stat st {};
    if (::access(candidate.c_str(), X_OK) == 0) {
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        result.found.push_back(std::move(candidate));
      }
    } else if (errno != ENOENT && errno != ENOTDIR) {
      result.error = errno;
    }
    if (colon == std::string_view::npos) return result;
    path_value.remove_prefix(colon + 1);
  }
}

Expected<Output, Failure> run(const Spec& spec) {
  ignore_sigpipe_once();

  Pipe out_pipe, err_pipe, in_pipe;
  if (int e = make_pipe(out_pipe)) return fail(Stage::Spawn, e);
  if (int e = make_pipe(err_pipe)) return fail(Stage::Spawn, e);
  const bool feed = spec.input.has_value();
  if (feed) {
    if (int e = make_pipe(in_pipe)) return fail(Stage::Spawn, e);
  }

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok()) return fail(Stage::Spawn, ENOMEM);
  if (feed) {
    posix_spawn_file_actions_adddup2(fa.get(), in_pipe.read.fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(fa.get(), out_pipe.write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(fa.get(), err_pipe.write.fd, STDERR_FILENO);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(fa.get(), spec.cwd->c_str());
  // Whatever else this process has open (a client's connection, a libgit2 pack, a file
  // another thread opened without close-on-exec) stays here: git and its hooks see only
  // their standard streams.
  posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);

  // The child starts with default signal handling and an empty mask, whatever this
  // process (or the thread calling us) has set.
  sigset_t def, empty;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  sigaddset(&def, SIGCHLD);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(attr.get(), &def);
  posix_spawnattr_setsigmask(attr.get(), &empty);
  const bool limited = spec.timeout || spec.stall || spec.cancel;
  const bool own_group = limited || static_cast<bool>(spec.on_output);
  short spawn_flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    posix_spawnattr_setpgroup(attr.get(), 0);
    spawn_flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(attr.get(), spawn_flags);

  std::vector<std::string> env_strings = build_env(spec);
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings;
  argv_strings.reserve(spec.args.size() + 1);
  argv_strings.push_back(spec.program);
  for (const auto& a : spec.args) argv_strings.push_back(a);
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A bare name is looked up through the child's PATH, as an exec of the name would.
  const bool bare = spec.program.find('/') == std::string::npos;
  pid_t pid = -1;
  int rc;
  // A run with limits can hang (a fetch waiting on a remote): it must not outlive us.
  const bool guarded = limited && !spec.local_only;
  const auto spawn = [&](const char* path) {
    if (!guarded) return posix_spawn(&pid, path, fa.get(), attr.get(), argv.data(), envp.data());
    return spawn_forked(pid, path, argv.data(), envp.data(), feed ? in_pipe.read.fd : -1,
                        out_pipe.write.fd, err_pipe.write.fd,
                        spec.cwd ? spec.cwd->c_str() : nullptr);
  };
  if (bare) {
    // posix_spawnp searches the PATH of *this* process; search the child's instead.
    std::string path_value;
    bool have_path = false;
    for (const auto& s : env_strings) {
      if (s.rfind("PATH=", 0) == 0) { path_value = s.substr(5); have_path = true; break; }
    }
    if (!have_path) path_value = "/usr/local/bin:/usr/bin:/bin";
    const PathSearch search = process::search_path(spec.program, path_value);
    rc = search.error;
    for (const auto& candidate : search.found) {
      rc = spawn(candidate.c_str());
      if (rc == 0) break;
    }
  } else {
    rc = spawn(spec.program.c_str());
  }
  if (rc != 0) return fail(Stage::Spawn, rc);
  LiveChildren::instance().add(pid, own_group);
  struct Forget {
    pid_t pid;
    ~Forget() { LiveChildren::instance().remove(pid); }
  } forget{pid};

  // Our copies of the child's ends must close, or we would never see end of file.
  out_pipe.write.reset();
  err_pipe.write.reset();
  in_pipe.read.reset();

  Output result;
  OutputSink out_sink, err_sink;
  std::string_view pending = feed ? *spec.input : std::string_view{};
  if (feed) {
    const int flags = ::fcntl(in_pipe.write.fd, F_GETFL);
    ::fcntl(in_pipe.write.fd, F_SETFL, flags | O_NONBLOCK);
    if (pending.empty()) in_pipe.write.reset();
  }

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto last_output = started;
  std::optional<Stage> stopped;  // the limit that ended the run
  bool reader_done = false;      // on_output asked to stop
  // Without a cancel flag nothing needs looking at between events.
  const auto next_wait_ms = [&]() -> int {
    if (!limited) return -1;
    auto wait = std::chrono::milliseconds(spec.cancel ? 100 : 60'000);
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    };
    if (spec.timeout) until(started + *spec.timeout);
    if (spec.stall) until(last_output + *spec.stall);
    return static_cast<int>(wait.count()) + 1;
  };
  const auto limit_reached = [&]() -> std::optional<Stage> {
    const auto now = Clock::now();
    if (spec.cancel && spec.cancel->load()) return Stage::Cancelled;
    if (spec.timeout && now - started >= *spec.timeout) return Stage::TimedOut;
    if (spec.stall && now - last_output >= *spec.stall) return Stage::Stalled;
    return std::nullopt;
  };

  int write_error = 0;
  int read_error = 0;
  char buf[65536];
  while (out_pipe.read.fd >= 0 || err_pipe.read.fd >= 0) {
    if (limited) {
      if ((stopped = limit_reached())) {
        ::kill(-pid, SIGKILL);
        break;
      }
    }
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out_pipe.read.fd >= 0) { idx_out = n; fds[n++] = {out_pipe.read.fd, POLLIN, 0}; }
    if (err_pipe.read.fd >= 0) { idx_err = n; fds[n++] = {err_pipe.read.fd, POLLIN, 0}; }
    if (in_pipe.write.fd >= 0) { idx_in = n; fds[n++] = {in_pipe.write.fd, POLLOUT, 0}; }
    const int pr = ::poll(fds, static_cast<nfds_t>(n), next_wait_ms());
    if (pr < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    auto drain = [&](int idx, Fd& fd, OutputSink& sink, bool is_out) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got > 0) {
        if (is_out && spec.on_output) {
          if (!spec.on_output(std::string_view(buf, static_cast<std::size_t>(got)))) {
            reader_done = true;
          }
        } else {
          if (!is_out && spec.on_error) {
            spec.on_error(std::string_view(buf, static_cast<std::size_t>(got)));
          }
          sink.append(buf, static_cast<std::size_t>(got));
        }
        last_output = Clock::now();
      } else if (got == 0) {
        fd.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        read_error = errno;
        fd.reset();
      }
    };
    drain(idx_out, out_pipe.read, out_sink, true);
    if (reader_done) {
      ::kill(-pid, SIGKILL);
      break;
    }
    drain(idx_err, err_pipe.read, err_sink, false);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(in_pipe.write.fd, pending.data(), pending.size());
      if (put >= 0) {
        pending.remove_prefix(static_cast<std::size_t>(put));
        if (pending.empty()) in_pipe.write.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        write_error = errno;
        in_pipe.write.reset();
      }
    }
  }
  in_pipe.write.reset();
  if (stopped) {
    // Our ends close first, so a helper still writing gets EPIPE rather than blocking.
    out_pipe.read.reset();
    err_pipe.read.reset();
    pid_t w;
    do {
      w = ::waitpid(pid, nullptr, 0);
    } while (w < 0 && errno == EINTR);
    return unexpected(Failure{*stopped, {}});
  }
  if (reader_done) {
    out_pipe.read.reset();
    err_pipe.read.reset();
  }
  result.stopped = reader_done;
  result.out = out_sink.take();
  result.err = err_sink.take();

  int status = 0;
  pid_t w;
  do {
    w = ::waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return fail(Stage::Wait, errno);

  // A child that exits without reading all of its input is not an error of ours when it
  // succeeded; when it failed, the write error explains the failure.
  if (write_error && !reader_done && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    if (write_error != EPIPE || result.err.empty()) return fail(Stage::Write, write_error);
  }
  if (read_error && !reader_done) return fail(Stage::Wait, read_error);

  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

namespace child {

pid_t fork_blocked(const std::function<void()>& body) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(127);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = fork_error;
  return pid;
}

void fail(int report_fd, int err) {
  [[maybe_unused]] const ssize_t put = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

void set_up(const Setup& setup, int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (const int sig : setup.default_signals) ::sigaction(sig, &dfl, nullptr);
  int in = setup.in;
  if (in < 0 && (in = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) fail(report_fd, errno);
  if (::dup2(in, STDIN_FILENO) < 0 || (setup.out >= 0 && ::dup2(setup.out, STDOUT_FILENO) < 0) ||
      (setup.err >= 0 && ::dup2(setup.err, STDERR_FILENO) < 0)) {
    fail(report_fd, errno);
  }
  if (setup.cwd != nullptr && ::chdir(setup.cwd) != 0) fail(report_fd, errno);
  const unsigned keep = static_cast<unsigned>(report_fd);
  if (keep > 3) ::close_range(3, keep - 1, 0);
  ::close_range(keep + 1, ~0U, 0);
}

void exec(const char* path, char* const argv[], char* const envp[], int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  fail(report_fd, errno);
}

int read_report(int report_fd) {
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report_fd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report_fd);
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace child

}  // namespace korvane::process
