#pragma once
// How a repository uses git-flow: which branch collects finished work, which one carries
// releases, and which name prefixes mark feature, hotfix, bugfix, release and support
// branches. The user's own choice in Korvane's settings wins; otherwise the answer is
// read from the git-flow tool's settings in the Git configuration, then guessed from the
// local branch names. Detection never fails: whatever cannot be read counts as absent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::gitflow {

struct GitflowPrefixes {
  std::string feature = "feature/";
  std::string hotfix = "hotfix/";
  std::string bugfix = "bugfix/";
  std::string release = "release/";
  std::string support = "support/";
  friend bool operator==(const GitflowPrefixes&, const GitflowPrefixes&) = default;
};

struct GitflowConfig {
  bool detected = false;
  std::string source = "none";  // "none", "config" or "auto"
  std::string develop_branch = "develop";
  std::string production_branch;
  GitflowPrefixes prefixes;
  friend bool operator==(const GitflowConfig&, const GitflowConfig&) = default;
};

GitflowConfig detect_gitflow(std::string_view repo_path);
// `branches`: the local branch names the caller already listed, so none are listed again.
GitflowConfig detect_gitflow_with_branches(std::string_view repo_path,
                                           const std::vector<std::string>& branches);
// Lists the local branches itself, and only when a step needs them, when `branches` is
// absent.
GitflowConfig detect_gitflow_inner(std::string_view repo_path,
                                   const std::optional<std::vector<std::string>>& branches);

// Local branch names in git's order; empty when git fails.
std::vector<std::string> list_local_branches(std::string_view repo_path);
// "main" when present, else "master" when present, else "main".
std::string detect_production_branch(const std::vector<std::string>& branches);

// The kind ("feature", "hotfix", "bugfix", "release", "support") of the first prefix, in
// that order, that `name` starts with; none when none does. Callers ask only when
// git-flow is detected.
std::optional<std::string> branch_type(const GitflowConfig& config, std::string_view name);

// Stores the settings in the repository's own Korvane settings (git-flow switched on)
// and, with `create_develop`, creates the develop branch from the production branch when
// it is missing. A failure carries its message as the text says it ("git failed: …",
// "Invalid branch name: …", the settings file's own error); the settings stay written when
// only the branch creation fails.
GitResult<void> init_gitflow(std::string_view repo_path, const GitflowConfig& config,
                             bool create_develop);

}  // namespace korvane::gitflow
