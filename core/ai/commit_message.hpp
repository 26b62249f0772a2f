#pragma once
// AI commit messages for what is staged: the staged diff, the branch and the five latest
// subjects go to the AI service with the commit system prompt (a configured
// `commitSystemPrompt`, else the built-in one); the answer comes back without code fences.

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::operations {

// The built-in commit system prompt (989 bytes, no final line feed).
const std::string& default_commit_system_prompt();

// The cleaned answer, or the error that tells the user why there is none (no key: Auth;
// nothing staged: Other; the AI call's own error). Runs git up to three times in
// `repo_path` and makes at most one AI request (feature "commit").
Expected<std::string, ServiceError> generate_commit_message(const std::string& repo_path);

// "Branch: {branch}\n\n[Recent commits for style reference:\n{subjects}\n\n]Staged diff:\n\n{diff}"
// with the section left out when the trimmed subjects are empty.
std::string build_commit_user_prompt(std::string_view branch, std::string_view recent_subjects,
                                     std::string_view diff);

// The user prompt for `diff` in `repo_path`: the current branch ("HEAD" when the query
// fails), the five latest subjects and the diff cut by truncate_large_diff. Two git runs.
std::string commit_user_prompt_for(const std::string& repo_path, std::string_view diff);

// At most 100000 bytes of the diff, cut at a character boundary and followed by a note
// when anything was cut.
std::string truncate_large_diff(std::string_view diff);

// Removes every "```markdown", then "```md", then "```", then surrounding white space.
std::string clean_commit_message(std::string_view answer);

}  // namespace korvane::operations
