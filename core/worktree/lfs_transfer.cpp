#include "core/worktree/lfs_transfer.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/process.hpp"

namespace korvane::lfs {

void ProgressLines::feed(std::string_view piece) {
  lines_.feed(piece, [this](std::string_view line) {
    if (auto progress = parse_lfs_progress(line); progress && sink_) sink_(*progress);
  });
}

std::string without_progress_lines(std::string_view output) {
  std::string kept;
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    if (!text::trim(line).empty() && !parse_lfs_progress(line)) {
      if (!kept.empty()) kept += '\n';
      kept.append(line);
    }
    start = end + 1;
  }
  return kept;
}

Expected<std::string, TransferFailure> run_transfer(std::string_view repo,
                                                    const git::Command& command,
                                                    const ProgressSink& on_progress) {
  // A directory git cannot start in is told apart from a transfer that failed.
  const std::string dir(repo);
  struct stat st {};
  int unusable = 0;
  if (::stat(dir.c_str(), &st) != 0) {
    unusable = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    unusable = ENOTDIR;
  }
  if (unusable != 0) {
    return unexpected(TransferFailure{TransferFailure::Stage::Start, LfsErrorKind::Unknown,
                                      "Failed to start git lfs: " +
                                          process::os_error_text(unusable)});
  }
  const auto words = command.argv();
  git::RunOptions options =
      git::network_options(repo, words.size() > 1 ? "lfs " + words[1] : std::string("lfs"));
  // git-lfs draws its progress only onto a terminal unless told otherwise, and this
  // version draws it onto standard output, so both streams are read for it.
  options.env = {{"GIT_LFS_FORCE_PROGRESS", "1"}};
  // git-lfs's own failure is read with its own classes below.
  options.accept = git::every_exit_code();
  ProgressLines output_lines(on_progress);
  std::string out;
  options.on_stdout = [&output_lines, &out](std::string_view piece) {
    output_lines.feed(piece);
    out.append(piece);
    return true;
  };
  options.on_stderr_line = [&on_progress](std::string_view line) {
    if (auto progress = parse_lfs_progress(line); progress && on_progress) on_progress(*progress);
  };

  auto ran = git::run(repo, command, options);
  if (!ran) {
    // The runner ended it (a server that stopped answering, a signal) or could not start it.
    const GitError& error = ran.error();
    const LfsErrorKind kind = error.kind() == GitErrorKind::Network
                                  ? LfsErrorKind::Network
                                  : classify_lfs_error(error.message());
    return unexpected(TransferFailure{TransferFailure::Stage::Failed, kind, error.message()});
  }
  if (ran->exit_code != 0) {
    const std::string err = text::utf8_lossy(ran->err);
    return unexpected(TransferFailure{TransferFailure::Stage::Failed, classify_lfs_error(err),
                                      std::string(text::trim(err))});
  }
  return without_progress_lines(text::utf8_lossy(out));
}

git::Command fetch_args() { return git::Command{"lfs", "fetch"}; }

git::Command pull_args(const std::vector<std::string>& include) {
  git::Command command{"lfs", "pull"};
  if (!include.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < include.size(); ++i) {
      if (i > 0) joined += ',';
      joined += include[i];
    }
    command.option("--include", joined);
  }
  return command;
}

Expected<git::Command, TransferFailure> push_args(std::string_view remote) {
  // After "--" git-lfs takes the text as a remote, but it hands remotes on to git runs of
  // its own, where a leading "-" could still read as an option.
  if (!remote.empty() && remote.front() == '-') {
    return unexpected(TransferFailure{TransferFailure::Stage::Refused, LfsErrorKind::Unknown,
                                      "Invalid remote name: " + std::string(remote)});
  }
  git::Command command{"lfs", "push"};
  command.flag("--all").end_of_options_dashdash().arg(remote);
  return command;
}

}  // namespace korvane::lfs
