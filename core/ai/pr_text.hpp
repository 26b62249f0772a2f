#pragma once
// What a pull request of the current branch would hold (its commits the base lacks, the
// changed files and line totals, where the branch stands on its remote) and the AI title
// and body written from it.
//
// The base branch comes from the page. It only ever reaches git as a revision after
// --end-of-options, and one that starts with "-" is refused: "--output=x..HEAD" must never
// make log or diff write a file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::operations {

// One changed file of the range. The path is git's raw path (no C quoting), so it names the
// file itself; a rename or copy is "{old} → {new}".
struct DiffFileStat {
  std::string path;
  std::uint64_t added = 0;    // 0 for a binary file
  std::uint64_t removed = 0;  // 0 for a binary file
  bool binary = false;
  friend bool operator==(const DiffFileStat&, const DiffFileStat&) = default;
};

struct PrContextData {
  std::string head_branch;
  std::string base_branch;
  std::vector<std::string> commits;  // full ids the base lacks, newest first
  std::string commit_log;            // "{short id} {subject}" per commit, newest first
  std::string diff_stat;             // git's --stat text, for the AI prompt only
  std::vector<DiffFileStat> files;
  std::uint64_t total_added = 0;
  std::uint64_t total_removed = 0;
  std::uint32_t ahead_count = 0;  // commits to push
  bool on_remote = false;
  bool up_to_date = false;
};

struct PrText {
  std::string title;
  std::string body;
  friend bool operator==(const PrText&, const PrText&) = default;
};

// The built-in pull-request system prompt (763 bytes, no final line feed).
const std::string& default_pr_system_prompt();

// The current branch against `base` ("{base}..HEAD"). Errors, in the order they are checked:
// the branch query's own message (Git, e.g. not a repository), "Cannot create a PR from a
// detached HEAD." (Git: a state of the repository), "Invalid revision: {base}" for a base
// starting with "-" (Other), "No commits found between {base} and {head}." (Other, also when
// the base does not resolve). The later git runs answer empty texts when they fail.
Expected<PrContextData, ServiceError> collect_pr_context(const std::string& repo_path,
                                                        const std::string& base);

// The rows of `git diff --numstat -z`.
std::vector<DiffFileStat> parse_pr_numstat(std::string_view text);

std::string build_pr_user_prompt(std::string_view head, std::string_view base,
                                 std::string_view commit_log, std::string_view diff_stat,
                                 const std::vector<DiffFileStat>& files);

inline constexpr std::string_view kNoPrTitle = "Failed to generate PR title.";
inline constexpr std::string_view kPrAnswerNotInForm =
    "The AI service's answer was not in the expected form (a TITLE: line and a BODY: "
    "section).";

// The title and body of an AI answer: code fences removed, then the first "TITLE:" line
// gives the title and the first "BODY:" (anywhere) starts the body, which may be empty.
// Errors (Parse): kNoPrTitle for an empty answer or an empty "TITLE:", kPrAnswerNotInForm
// for an answer without a "TITLE:" line or without "BODY:".
Expected<PrText, ServiceError> split_pr_answer(std::string_view answer);

// One AI request (feature "pr", 2048 tokens) with the configured `prSystemPrompt` or the
// built-in one. Errors: "No Anthropic API key configured. Run `korvane config
// anthropicApiKey <key>`." (Auth, checked first), collect_pr_context's, the AI call's, and
// split_pr_answer's.
Expected<PrText, ServiceError> generate_pr(const std::string& repo_path, const std::string& base);

}  // namespace korvane::operations
