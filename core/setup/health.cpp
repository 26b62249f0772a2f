/*
 * Gathers what the local machine can tell about its tools and credentials, running one probe after
 * the other and filling a single struct; a missing tool leaves its entry at the default, not
 * installed and without a version.
 */
#include "core/setup/health.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/lfs.hpp"

namespace korvane::health {

ToolVersion probe_git() {
  const auto said_raw = git::output(git::neutral_directory(), git::Command{"version"});
  if (!said_raw) return {};
  const std::string decoded = text::utf8_lossy(*said_raw);
  std::string said(text::trim(decoded));
  constexpr std::string_view kPrefix = "git version ";
  // Output "git version N" becomes "N"; text without the prefix is kept whole.
  if (said.starts_with(kPrefix)) said.erase(0, kPrefix.size());
  return {true, std::move(said)};
}

LocalFacts local_facts() {
  LocalFacts facts;
  facts.git = probe_git();
  // The process's own directory, not a repository the user has open.
  facts.github_token = config::github_token(".");
  facts.anthropic_key = config::anthropic_api_key(".");
  if (auto lfs = lfs::is_lfs_installed()) facts.lfs = {true, std::move(*lfs)};
  return facts;
}

}  // namespace korvane::health
