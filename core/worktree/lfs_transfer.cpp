#include "core/worktree/lfs_transfer.hpp"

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
                                                    const std::vector<std::string>& args,
                                                    const ProgressSink& on_progress) {
  process::Spec spec;
  spec.program = git::git_binary();
  spec.args.reserve(args.size() + 1);
  spec.args.emplace_back("lfs");
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = std::string(repo);
  // git-lfs draws its progress only onto a terminal unless told otherwise, and this
  // version draws it onto standard output, so both streams are read for it.
  spec.env = {{"PATH", git::enriched_path()},
              {"GIT_OPTIONAL_LOCKS", "0"},
              {"GIT_LFS_FORCE_PROGRESS", "1"}};
  ProgressLines error_lines(on_progress);
  ProgressLines output_lines(on_progress);
  std::string out;
  spec.on_error = [&error_lines](std::string_view piece) { error_lines.feed(piece); };
  spec.on_output = [&output_lines, &out](std::string_view piece) {
    output_lines.feed(piece);
    out.append(piece);
    return true;
  };

  auto ran = process::run(spec);
  if (!ran) {
    const bool started = ran.error().stage != process::Stage::Spawn;
    return unexpected(TransferFailure{
        started ? TransferFailure::Stage::Wait : TransferFailure::Stage::Start,
        LfsErrorKind::Unknown,
        (started ? "Failed to wait for git lfs: " : "Failed to start git lfs: ") +
            ran.error().os_text});
  }
  if (!ran->success()) {
    const std::string err = text::utf8_lossy(ran->err);
    return unexpected(TransferFailure{TransferFailure::Stage::Failed, classify_lfs_error(err),
                                      std::string(text::trim(err))});
  }
  return without_progress_lines(text::utf8_lossy(out));
}

std::vector<std::string> fetch_args() { return {"fetch"}; }

std::vector<std::string> pull_args(const std::vector<std::string>& include) {
  std::vector<std::string> args{"pull"};
  if (!include.empty()) {
    std::string joined = "--include=";
    for (std::size_t i = 0; i < include.size(); ++i) {
      if (i > 0) joined += ',';
      joined += include[i];
    }
    args.push_back(std::move(joined));
  }
  return args;
}

Expected<std::vector<std::string>, TransferFailure> push_args(std::string_view remote) {
  // After "--" git-lfs takes the text as a remote, but it hands remotes on to git runs of
  // its own, where a leading "-" could still read as an option.
  if (!remote.empty() && remote.front() == '-') {
    return unexpected(TransferFailure{TransferFailure::Stage::Refused, LfsErrorKind::Unknown,
                                      "Invalid remote name: " + std::string(remote)});
  }
  return std::vector<std::string>{"push", "--all", "--", std::string(remote)};
}

}  // namespace korvane::lfs
