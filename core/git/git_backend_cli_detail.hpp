#pragma once
// What the files of CliBackend share; not for use elsewhere.

#include <string>

#include "core/git/git.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::cli_detail {

GitResult<void> done(GitResult<git::Output> r);
GitResult<std::string> trimmed(GitResult<std::string> r);
// A refusal of our own, before git runs.
Unexpected<GitError> refuse(std::string message);
// The error the runner gives for a failed run, for a run whose failing exit code was
// accepted so that its output could be read first.
GitError failure_of(const git::Output& output);

}  // namespace korvane::cli_detail
