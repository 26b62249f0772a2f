#include "core/release/release_push.hpp"

#include <optional>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"

namespace korvane::release {

ReleaseBranches release_branches(const gitflow::GitflowConfig& config) {
  ReleaseBranches out{"master", "develop", "release/"};
  if (!config.detected) return out;
  if (!config.production_branch.empty()) out.production = config.production_branch;
  if (!config.develop_branch.empty()) out.develop = config.develop_branch;
  out.release_prefix = config.prefixes.release;
  return out;
}

ReleaseBranches release_branches(std::string_view repo_path) {
  return release_branches(gitflow::detect_gitflow_inner(repo_path, std::nullopt));
}

namespace {

// "refs/heads/x:refs/heads/x": a branch called "+x" or one holding a ":" can neither force
// a push nor name a different destination.
std::string same_name_refspec(const std::string& branch) {
  return "refs/heads/" + branch + ":refs/heads/" + branch;
}

// A refused remote or branch name: the text is the refusal's own, never read for git's
// phrases (a remote called "origin.git" is no git failure).
GitError refusal(std::string text) {
  return GitError::described(GitErrorKind::Other, std::move(text));
}

// Whether `branch` tracks nothing yet. A branch that cannot be read counts as tracking
// something, so its configuration is never touched on a guess.
bool lacks_upstream(const std::string& repo_path, const std::string& branch) {
  auto upstream = git::output(repo_path, git::Command{"for-each-ref"}
                                             .flag("--format=%(upstream)")
                                             .arg("refs/heads/" + branch));
  return upstream && text::trim(*upstream).empty();
}

// Pushes `refspec` to `remote`, or every tag when there is none; `track` makes the pushed
// branch follow its copy on the remote, as a first push from the toolbar does.
std::optional<GitError> push(const std::string& repo_path, const std::string& remote,
                                const std::optional<std::string>& refspec, bool track = false) {
  git::Command command{"push"};
  if (!refspec) command.flag("--tags");
  if (track) command.flag("--set-upstream");
  command.end_of_options().arg(remote);
  if (refspec) command.arg(*refspec);
  auto out = git::output(repo_path, command, git::network_options(repo_path, "release push"));
  if (!out) return std::move(out).error();
  return std::nullopt;
}

}  // namespace

GitResult<PushResult> push_release(const std::string& repo_path, const std::string& remote) {
  if (auto bad = git::check_remote_name(remote)) return unexpected(refusal(std::move(*bad)));
  auto listed = git::output(repo_path, git::Command{"remote"});
  if (!listed) return unexpected(std::move(listed).error());
  if (!git::lists_remote(*listed, remote)) return unexpected(refusal("Unknown remote: " + remote));

  const ReleaseBranches names = release_branches(repo_path);
  for (const std::string* branch : {&names.production, &names.develop}) {
    if (auto bad = git::check_branch_name(*branch)) return unexpected(refusal(std::move(*bad)));
  }
  for (const std::string* branch : {&names.production, &names.develop}) {
    // A develop branch made here and never pushed would otherwise stay without an upstream
    // after the release published it; a branch that tracks something keeps what it tracks.
    const bool track = lacks_upstream(repo_path, *branch);
    if (auto failed = push(repo_path, remote, same_name_refspec(*branch), track)) {
      return unexpected(std::move(*failed));
    }
  }
  if (auto failed = push(repo_path, remote, std::nullopt)) return unexpected(std::move(*failed));
  return PushResult{{names.production, names.develop, "tags"}, remote};
}

}  // namespace korvane::release
