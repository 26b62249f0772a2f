#pragma once
// Moving LFS content between a repository and its LFS server: `git lfs fetch`, `pull` and
// `push` as a child process whose progress lines are handed to the caller as they arrive.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/git/git_command.hpp"
#include "core/worktree/lfs.hpp"

namespace korvane::lfs {

struct TransferFailure {
  enum class Stage {
    Refused,  // an argument that git-lfs would have read as an option
    Start,    // the repository directory is missing or no directory
    // git lfs ran and failed, or the runner ended or could not start it: a server that
    // stopped answering for the network stall limit is kind Network.
    Failed,
  };
  Stage stage = Stage::Failed;
  // Failed: the class of the child's standard error, and that text trimmed. Otherwise the
  // whole message, ready to show.
  LfsErrorKind kind = LfsErrorKind::Unknown;
  std::string message;
};

using ProgressSink = std::function<void(const LfsProgress&)>;

// One of the three transfers below, built here; callers only hand it back to run_transfer.
using Transfer = git::Command;

// Runs `command` (one of the three below) in `repo` through the git runner, with the stall
// limit of network runs, and answers its standard output without the progress lines
// (invalid UTF-8 replaced). Every progress line the child writes, on either stream,
// goes to `on_progress` while the child runs; a line counts as ended by "\r" as well as
// "\n", so each redraw of git-lfs's progress line is one call, and a last line without
// its end is never reported. A failure's message is the whole standard error, trimmed.
Expected<std::string, TransferFailure> run_transfer(std::string_view repo,
                                                    const Transfer& command,
                                                    const ProgressSink& on_progress);

// The commands of the three transfers. A remote is positional after "--"; one starting
// with "-" is refused before anything runs.
Transfer fetch_args();
Transfer pull_args(const std::vector<std::string>& include);
Expected<Transfer, TransferFailure> push_args(std::string_view remote);

// The lines of `output` that state no progress, joined by "\n".
std::string without_progress_lines(std::string_view output);

// Cuts complete lines out of the pieces of a stream and hands each progress line on.
class ProgressLines {
 public:
  explicit ProgressLines(ProgressSink sink) : sink_(std::move(sink)) {}
  void feed(std::string_view piece);

 private:
  ProgressSink sink_;
  text::LineCutter lines_;
};

}  // namespace korvane::lfs
