#pragma once
// The process runner for the git executable: one place that sets git's environment,
// turns failures into one message and logs slow or failed runs.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"
#include "core/git/git_command.hpp"
#include "core/git/process.hpp"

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
};

// What git printed, as bytes: decoding and trimming are the caller's choice, so paths
// reach the parsers exactly as git wrote them.
struct Output {
  int exit_code = 0;
  std::string out;
  std::string err;
};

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

using Args = std::vector<std::string>;
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The git executable, resolved once per process.
const std::string& git_binary();
// "/usr/local/bin" followed by the inherited PATH, computed at every call.
std::string enriched_path();

// The prepared child for a git run in `repo` (program, arguments, working directory,
// environment). Callers that stream output start it themselves.
process::Spec build_git_command(std::string_view repo, const Args& args);

std::string strip_ansi(std::string_view s);

// True when git can run "rev-parse --is-inside-work-tree" in `path`; positive answers are
// remembered for the exact path text.
bool is_git_repo(std::string_view path);

// Replaces the userinfo of URLs ("https://user:token@host") and the values of
// Authorization headers in a text, so arguments and errors can be logged.
std::string redact_secrets(std::string_view s);

}  // namespace korvane::git
