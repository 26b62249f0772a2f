#pragma once
// The process runner for the git executable: one place that sets git's environment,
// turns failures into one message and logs slow or failed runs.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"
#include "core/git/git_command.hpp"

namespace korvane::git {

// A flag any thread may set to stop the runs that were given it.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true); }
  bool cancelled() const { return flag_->load(); }
  std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

struct RunOptions {
  // Names the run in the debug log; the subcommand when empty.
  std::string name;
  std::optional<std::string_view> input;  // standard input; absent: empty
  std::vector<std::pair<std::string, std::string>> env;
  // Exit codes that are answers rather than failures ("diff --quiet" answers 1 for
  // "differs"); the run's exit code is in the Output.
  std::vector<int> accept = {0};
  std::optional<std::chrono::milliseconds> timeout;
  // For runs that talk to a remote: no output for this long ends the run.
  std::optional<std::chrono::milliseconds> stall;
  std::optional<CancelToken> cancel;
  // The run reads only this repository and starts nothing else (a `git log` of the history):
  // see process::Spec::local_only.
  bool local_only = false;

  // Streaming, for outputs too large to hold (grep over a big tree) and for progress
  // shown while git runs. The callbacks run on the calling thread, between reads; any
  // output on either stream counts as progress against `stall`.
  //
  // Set: standard output goes here piece by piece as it arrives and is not kept
  // (Output::out stays empty), so memory stays bounded whatever git prints. Answering
  // false ends the run at once (git's whole process group is killed): a reader that has
  // what it needs does not wait for the rest. Such a run succeeds with Output::stopped set,
  // whatever the exit status the kill left. A failure's message then comes from standard
  // error alone.
  std::function<bool(std::string_view)> on_stdout;
  // Set: each piece of standard error as it arrives. Standard error is still kept in
  // Output::err, because a failure's message and kind are read from it; git writes there
  // only messages and progress redraws, so it stays small.
  std::function<void(std::string_view)> on_stderr;
  // Set: each line of standard error, trimmed and decoded (invalid UTF-8 replaced), with
  // "\r" ending a line as "\n" does, so every redraw of git's progress line is one call;
  // empty lines and a last line without its end are not reported.
  std::function<void(std::string_view)> on_stderr_line;
};

// What git printed, as bytes: decoding and trimming are the caller's choice, so paths
// reach the parsers exactly as git wrote them.
struct Output {
  int exit_code = 0;
  std::string out;  // empty when RunOptions::on_stdout took it
  std::string err;
  bool stopped = false;  // on_stdout ended the run
};

// For callers that read git's own failure themselves (a tool with its own error classes, an
// exit code shown to the user): every exit code is an answer. A run the runner ended (a
// limit, a cancel, a signal) or could not start is still a GitError.
std::vector<int> every_exit_code();

// The one way to run git. A failure (an exit code not accepted, a signal, a limit
// reached, a child that could not start, a refused Command) is a GitError whose kind is
// read once from what git said; its message is "git failed: {stderr}" for a refusal.
GitResult<Output> run(std::string_view repo, const Command& command, const RunOptions& options = {});
// Standard output of a run that must succeed.
GitResult<std::string> output(std::string_view repo, const Command& command,
                              const RunOptions& options = {});

// The options of a run that fetches from or pushes to a remote: a stall limit of
// kNetworkStall, or the seconds in the git configuration value "korvane.networkStallSeconds"
// of `repo` when that is longer (a slow server or a huge first fetch).
inline constexpr std::chrono::seconds kNetworkStall{300};
RunOptions network_options(std::string_view repo, std::string name = {});

// Limits a run to the transports a URL someone typed may use: git's own (https, http, ssh,
// git) and local repositories. "ext::" runs a command, "fd::" talks over a descriptor of
// ours (and waits on it for ever), and any other "<name>::" runs a helper program of that
// name; git refuses them at once. Every run that reaches a typed URL (a check, a listing,
// a clone) takes this one policy, so a URL the check accepts is exactly one the clone can use.
inline constexpr const char* kTypedUrlProtocols = "https:http:ssh:git:file";
void allow_typed_url_protocols(RunOptions& options);

// For tests only: while one lives, network_options starts from `stall` instead of
// kNetworkStall (a configured longer value still wins), so a remote that never answers
// ends a test in moments. Not nested; not for product code.
class NetworkStallForTests {
 public:
  explicit NetworkStallForTests(std::chrono::milliseconds stall);
  ~NetworkStallForTests();
  NetworkStallForTests(const NetworkStallForTests&) = delete;
  NetworkStallForTests& operator=(const NetworkStallForTests&) = delete;
};

// A directory that is no repository (the system's temporary directory), for runs that
// concern no repository: a URL check, a version probe. A repository around the
// application's working directory then has no say.
std::string neutral_directory();

using Args = std::vector<std::string>;
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The git executable, resolved once per process.
const std::string& git_binary();
// "/usr/local/bin" followed by the inherited PATH, computed at every call.
std::string enriched_path();

std::string strip_ansi(std::string_view s);

// True when git can run "rev-parse --is-inside-work-tree" in `path`; positive answers are
// remembered for the exact path text.
bool is_git_repo(std::string_view path);

// Replaces the userinfo of URLs ("https://user:token@host") and the values of
// Authorization headers in a text, so arguments and errors can be logged.
std::string redact_secrets(std::string_view s);

// A remote address the page edited from redact_secrets' form back to what the user means:
// when its user information is the mask "***", the stored address's user information in its
// place, provided both name the same scheme and host (credentials never travel to another
// host). An address without the mask comes back as it is; none when the mask stands for
// nothing (the stored address holds no credentials, or names another host).
std::optional<std::string> restore_masked_userinfo(std::string_view edited,
                                                   std::string_view stored);

}  // namespace korvane::git
