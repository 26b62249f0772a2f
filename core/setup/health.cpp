#include "core/setup/health.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/process.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/lfs.hpp"

namespace korvane::health {

ToolVersion probe_git(const std::string& git_program, const std::string& search_path) {
  process::Spec spec;
  spec.program = git_program;
  spec.args = {"--version"};
  spec.env = {{"PATH", search_path}};
  const auto ran = process::run(spec);
  if (!ran || !ran->success()) return {};
  const std::string decoded = text::utf8_lossy(ran->out);
  std::string said(text::trim(decoded));
  constexpr std::string_view kPrefix = "git version ";
  if (said.starts_with(kPrefix)) said.erase(0, kPrefix.size());
  return {true, std::move(said)};
}

LocalFacts local_facts() {
  LocalFacts facts;
  facts.git = probe_git(git::git_binary(), git::enriched_path());
  // The process's own directory, not a repository the user has open.
  facts.github_token = config::github_token(".");
  facts.anthropic_key = config::anthropic_api_key(".");
  if (auto lfs = lfs::is_lfs_installed()) facts.lfs = {true, std::move(*lfs)};
  return facts;
}

}  // namespace korvane::health
