#pragma once
// Starting a child process without a shell and collecting its output. Standard input,
// output and error are served concurrently, so a child that writes much before reading
// all its input cannot deadlock against us.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/os_error.hpp"
#include "core/base/result.hpp"

namespace korvane::process {

struct Spec {
  std::string program;             // a path, or a bare name looked up through the child's PATH
  std::vector<std::string> args;   // without argv[0]
  std::optional<std::string> cwd;  // absent: the parent's working directory
  // Applied in order to a copy of the parent's environment; an absent value removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::string_view> input;  // absent: stdin is /dev/null
  // Limits. With any of them set the child gets a process group of its own, and the whole
  // group is killed when a limit is reached: a helper the child started (ssh, a credential
  // helper) holds our pipes open and would otherwise keep us waiting after the child died.
  // Such a run can hang on a remote, so the group also dies with this process, even when
  // it is killed outright: a small guard process started between us and the child kills
  // the group when we are gone.
  std::optional<std::chrono::milliseconds> timeout;  // the whole run
  std::optional<std::chrono::milliseconds> stall;    // no output on either stream for this long
  std::shared_ptr<const std::atomic<bool>> cancel;   // set from any thread to stop the run
  // The child reads local files only and starts no helper (a `git log` of the history): it
  // cannot hang on a remote, and once we are gone it ends at its next write, on the pipe no
  // one reads. It gets no guard even with a limit set, and so is started without a fork of
  // this process, whose cost grows with our heap and threads (the copy-on-write faults of
  // every thread that goes on writing cost tens of milliseconds in a server that has loaded
  // a large history) where the child itself takes a few.
  bool local_only = false;
  // Set: standard output goes here piece by piece as it arrives instead of into
  // Output::out. Answering false ends the run at once: the child gets a process group of
  // its own and the whole group is killed, so a reader that has what it needs does not
  // wait for (or pay for) the rest. The run then answers with Output::stopped set.
  std::function<bool(std::string_view)> on_output;
  // Set: each piece of standard error is shown here as it arrives (progress lines); it is
  // still collected into Output::err.
  std::function<void(std::string_view)> on_error;
};

struct Output {
  int exit_code = -1;   // valid when term_signal == 0
  int term_signal = 0;  // the signal that ended the child, or 0
  std::string out;
  std::string err;
  bool stopped = false;  // on_output ended the run; the exit status is the kill's
  bool success() const { return term_signal == 0 && exit_code == 0; }
};

enum class Stage { Spawn, Write, Wait, TimedOut, Stalled, Cancelled };

struct Failure {
  Stage stage = Stage::Spawn;
  std::string os_text;  // "{description} (os error {n})"
};

Expected<Output, Failure> run(const Spec& spec);

// "{strerror} (os error {n})"; kept in core/base so that code which starts no process
// need not include this header.
using korvane::os_error_text;

// The executable files named `program` in the directories of `path_value` (a PATH value;
// an empty entry is the working directory), in order, directories left out; and the last
// reason other than "no such file" a candidate could not be used (ENOENT when there was
// none), so a name found but not executable is reported as such.
struct PathSearch {
  std::vector<std::string> found;
  int error = 0;
};
PathSearch search_path(std::string_view program, std::string_view path_value);

// ---- Children forked by hand -------------------------------------------------------------
// For what posix_spawn cannot ask for: a session of its own, a parent-death signal, a process
// of ours between us and the program. Between fork and exec a child runs only system calls:
// another thread may have held any lock (the allocator's too) when it forked. A step that
// fails in the child is reported to the parent as its errno, through a close-on-exec pipe that
// closes without a word when the exec succeeds.
namespace child {

// What a child sets up before its exec.
struct Setup {
  std::span<const int> default_signals;  // given back their default handling
  int in = -1;                           // standard input; -1: /dev/null
  int out = -1;                          // standard output; -1: left as it is
  int err = -1;                          // standard error; -1: left as it is
  const char* cwd = nullptr;             // nullptr: the parent's
};

// fork() with every signal blocked across it, so that no handler of ours runs in the child
// before its exec; the parent gets its mask back. The child runs `body`, which ends in an
// exec or _exit. The child's pid, or -1 with errno set.
pid_t fork_blocked(const std::function<void()>& body);

// In the child: reports `err` through `report_fd` and exits with 127.
[[noreturn]] void fail(int report_fd, int err);
// In the child: signals, standard streams and working directory as `setup` says, then every
// descriptor above the standard ones closed but `report_fd`; a failure ends the child.
void set_up(const Setup& setup, int report_fd);
// In the child: an empty signal mask, then the exec; a failure ends the child.
[[noreturn]] void exec(const char* path, char* const argv[], char* const envp[], int report_fd);

// In the parent, once it has closed its copy of the write end: the errno a child reported,
// or 0 when the pipe closed without a word. Closes `report_fd`.
int read_report(int report_fd);

}  // namespace child

}  // namespace korvane::process
