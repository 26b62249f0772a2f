#pragma once
// The process runner for the git executable: one place that sets git's environment,
// turns failures into one message and logs slow or failed runs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace korvane::git {

using Args = std::vector<std::string>;
using EnvPairs = std::vector<std::pair<std::string, std::string>>;
// Standard output on success; one human-readable message on failure.
using RunResult = Expected<std::string, std::string>;

// The git executable, resolved once per process.
const std::string& git_binary();
// "/usr/local/bin" followed by the inherited PATH, computed at every call.
std::string enriched_path();

// The prepared child for a git run in `repo` (program, arguments, working directory,
// environment). Callers that stream output start it themselves.
process::Spec build_git_command(std::string_view repo, const Args& args);

RunResult run_git(std::string_view repo, const Args& args);
RunResult run_git_trimmed(std::string_view repo, const Args& args);
RunResult run_git_with_env(std::string_view repo, const Args& args, const EnvPairs& env);
RunResult run_git_with_env_trimmed(std::string_view repo, const Args& args, const EnvPairs& env);
RunResult run_git_with_stdin(std::string_view repo, const Args& args, std::string_view input);
RunResult run_git_with_stdin_trimmed(std::string_view repo, const Args& args, std::string_view input);

// A finished run with everything git printed, for the few callers that must read the
// standard output of a failed run. `message` is the runner's failure message (empty on
// success). Only a run that could not be started is an error.
struct Completed {
  bool ok = false;
  std::string out;      // decoded as UTF-8 (lossy)
  std::string err;      // decoded as UTF-8 (lossy)
  std::string message;  // "git failed: {}" when !ok
};
Expected<Completed, std::string> run_git_full(std::string_view repo, const Args& args);

std::string strip_ansi(std::string_view s);

// True when git can run "rev-parse --is-inside-work-tree" in `path`; positive answers are
// remembered for the exact path text.
bool is_git_repo(std::string_view path);

// Replaces the userinfo of URLs ("https://user:token@host") and the values of
// Authorization headers in a text, so arguments and errors can be logged.
std::string redact_secrets(std::string_view s);

}  // namespace korvane::git
