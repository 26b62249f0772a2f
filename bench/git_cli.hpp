#pragma once
// The git CLI as the benchmarks' reference: the same program, options and environment the
// runner gives git, started directly, so a ratio measures our work and not the runner's.

#include <string>
#include <vector>

#include "core/git/git.hpp"
#include "core/git/process.hpp"

namespace korvane::bench {

inline process::Spec git_cli_spec(const std::string& repo, const std::vector<std::string>& args) {
  process::Spec spec;
  spec.program = git::git_binary();
  spec.args = {"-c", "core.quotePath=false"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = repo;
  spec.env = {{"PATH", git::enriched_path()},
              {"GIT_OPTIONAL_LOCKS", "0"},
              {"LC_ALL", "C.UTF-8"},
              {"LANGUAGE", std::nullopt},
              {"GIT_TERMINAL_PROMPT", "0"}};
  return spec;
}

}  // namespace korvane::bench
