#pragma once
// Trial runs of a system prompt the user wrote, before it is saved: one AI request built
// like the real generator's (commit message, pull-request text, release notes) with the
// prompt under trial as its system prompt. Usage is filed under the feature "test"; nothing
// else is written.

#include <string>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::operations {

// Each answers the AI's text or the error that says why there is none. Common to all:
// "No Anthropic API key configured." (Auth) when there is no key (asked first), and the AI
// call's own errors.

// Against the staged diff, else the last commit's. Also "No diff available to test with.
// Stage some changes or ensure the repo has commits." (Other). The answer comes cleaned like a
// generated commit message.
Expected<std::string, ServiceError> test_commit_prompt(const std::string& repo_path,
                                                      const std::string& prompt_text);
// Against the current branch and the default base branch. Also "Could not gather PR
// context: {}" (of collect_pr_context's kind). The answer comes as it arrived, fences, "TITLE:" and "BODY:" included.
Expected<std::string, ServiceError> test_pr_prompt(const std::string& repo_path,
                                                  const std::string& prompt_text);
// Against the commits since the newest tag, for the version "X.Y.Z".
Expected<std::string, ServiceError> test_release_prompt(const std::string& repo_path,
                                                       const std::string& prompt_text);

}  // namespace korvane::operations
