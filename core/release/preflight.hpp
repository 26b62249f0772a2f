#pragma once
// The checks before a release is cut (the working tree is clean, the develop branch is
// checked out, the project builds, its tests pass) and the runner of the project's own
// command lines. Nothing here fails as a call: every problem ends up in the report.
//
// A build or test command that the repository's own settings file set runs only when the
// caller says the user approved it: a cloned repository must not choose what runs on the
// user's machine. Without approval its report says so and nothing starts.
//
// Command lines run with "sh -c" in the repository, with standard input closed, the
// enriched search path, no time limit, and only while nobody stops them: a stop kills the
// command's whole process group. Of each output stream only the last kOutputTail bytes
// are kept, so a chatty or endless command cannot fill the memory or the answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git.hpp"

namespace korvane::release {

inline constexpr std::size_t kOutputTail = 256 * 1024;
// Put in front of an output that lost its beginning.
inline constexpr std::string_view kOutputCutNote = "[earlier output cut]\n";

struct CheckReport {
  std::string status;  // "pass" or "fail"
  std::string value;
  friend bool operator==(const CheckReport&, const CheckReport&) = default;
};

struct CommandStep {
  std::string command;
  bool passed = false;
  std::string output;  // the failure text; empty for a passed command
  friend bool operator==(const CommandStep&, const CommandStep&) = default;
};

struct CommandListReport {
  std::string project_type;
  std::string status;                 // "pass", "fail" or "skip"
  std::optional<std::string> reason;  // with "skip": "No {kind} command for {type} project"
  std::string command;                // the lines joined with " && "; empty with "skip"
  std::string output;                 // the first non-empty failure text
  std::vector<CommandStep> steps;     // one per command that ran, in order
  friend bool operator==(const CommandListReport&, const CommandListReport&) = default;
};

// "{n} dirty files" with the lines of "git status --porcelain"; a failing git run fails the
// check with git's message.
CheckReport preflight_check_clean(const std::string& repo_path);
// Passes when the current branch is the develop branch releases start from (git-flow's,
// else "develop"); the value is the current branch, empty on a detached HEAD.
CheckReport preflight_check_branch(const std::string& repo_path);

// `approved`: the user approved the commands of the repository's settings file.
CommandListReport preflight_check_build(const std::string& repo_path, bool approved = false,
                                        const std::optional<git::CancelToken>& cancel = {});
CommandListReport preflight_check_tests(const std::string& repo_path, bool approved = false,
                                        const std::optional<git::CancelToken>& cancel = {});

// Runs every line in order; a failure does not keep the next line from running, a stop
// does. `kind` is "build" or "test".
CommandListReport run_command_list(const std::string& repo_path,
                                   const std::vector<std::string>& lines,
                                   std::string_view project_type, std::string_view kind,
                                   const std::optional<git::CancelToken>& cancel = {});

// The trimmed standard output, or the failure (kind Other, the report shows its text): the
// trimmed standard error, else the trimmed standard output, "Command cancelled" after a
// stop, or "Failed to run command: {}" when the shell cannot start.
Expected<std::string, ServiceError> run_shell_command(
    const std::string& repo_path, std::string_view line,
    const std::optional<git::CancelToken>& cancel = {});

struct CommandReport {
  bool passed = false;
  std::string output;  // the trimmed standard output, or the failure text
  friend bool operator==(const CommandReport&, const CommandReport&) = default;
};

// Runs `line` only when it is one of the project's own install, build or test commands:
// the page may ask for those, and for nothing else; one the repository's settings file set
// only when `approved`.
CommandReport run_preflight_command(const std::string& repo_path, std::string_view line,
                                    bool approved = false,
                                    const std::optional<git::CancelToken>& cancel = {});

// The report of a command of the repository's settings file `file` that was not approved.
std::string not_approved_text(std::string_view file);

}  // namespace korvane::release
