/*
 * Tries out a user's system prompt on the repository's own data: look up key and model, gather the
 * material, send one request with the text under trial as the system prompt. The commit and
 * pull-request trials share their prompt builders with the real generators, so a change to those
 * builders changes the trials as well. The release trial passes its credentials and text on to the
 * release module.
 */
#include "core/ai/prompts.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/ai/ai_client.hpp"
#include "core/ai/commit_message.hpp"
#include "core/ai/pr_text.hpp"
#include "core/base/text.hpp"
#include "core/branches/branch_cleanup.hpp"
#include "core/git/git.hpp"
#include "core/release/release_notes.hpp"
#include "core/settings/config.hpp"

namespace korvane::operations {

namespace {

constexpr std::uint32_t kCommitTrialTokens = 1024;
// Equal to kPrMaxTokens in pr_text.cpp but defined separately; change both together, or a trial
// gets a different token limit from the real request.
constexpr std::uint32_t kPrTrialTokens = 2048;
constexpr std::string_view kTrialFeature = "test";

struct Credentials {
  std::string key;
  std::string model;
};

// An empty result means exactly that the key is absent, which is why callers can turn it straight
// into no_key().
std::optional<Credentials> credentials(const std::string& repo_path) {
  auto key = config::anthropic_api_key(repo_path);
  if (!key) return std::nullopt;
  return Credentials{std::move(*key), config::anthropic_model(repo_path)};
}

ServiceError no_key() { return ServiceError::auth("No Anthropic API key configured."); }

// The trimmed text of a diff run; a failed run is no diff.
std::string diff_text(const std::string& repo_path, const git::Command& command) {
  // Treating failure as empty lets test_commit_prompt move on to its next source of changes.
  auto out = git::output(repo_path, command);
  return out ? std::string(text::trim(text::utf8_lossy(*out))) : std::string();
}

}  // namespace

Expected<std::string, ServiceError> test_commit_prompt(const std::string& repo_path,
                                                      const std::string& prompt_text) {
  const auto cred = credentials(repo_path);
  if (!cred) return unexpected(no_key());
  std::string diff = diff_text(repo_path, git::Command{"diff"}.flag("--cached"));
  // Nothing staged: the last commit's changes stand in.
  if (diff.empty()) diff = diff_text(repo_path, git::Command{"diff"}.arg("HEAD~1..HEAD"));
  // A repository with a single commit and nothing staged also ends here: HEAD~1 does not resolve,
  // the run fails, and diff_text answers empty.
  if (diff.empty()) {
    return unexpected(ServiceError(
        "No diff available to test with. Stage some changes or ensure the repo has commits."));
  }
  // The diff is passed whole, since commit_user_prompt_for does the cutting to size.
  const std::string prompt = commit_user_prompt_for(repo_path, diff);
  auto answer = call_anthropic_text_cached(cred->key, cred->model, prompt_text, prompt,
                                           kCommitTrialTokens, kTrialFeature);
  if (!answer) return unexpected(std::move(answer).error());
  return clean_commit_message(*answer);
}

Expected<std::string, ServiceError> test_pr_prompt(const std::string& repo_path,
                                                  const std::string& prompt_text) {
  const auto cred = credentials(repo_path);
  if (!cred) return unexpected(no_key());
  // No base is passed in for a trial, so the detected default takes the place of the one
  // generate_pr receives.
  const std::string base = branch_cleanup::detect_default_base_branch(repo_path);
  auto ctx = collect_pr_context(repo_path, base);
  if (!ctx) return unexpected(std::move(ctx).error().in_context("Could not gather PR context"));
  const std::string prompt = build_pr_user_prompt(ctx->head_branch, ctx->base_branch,
                                                  ctx->commit_log, ctx->diff_stat, ctx->files);
  // Skipping split_pr_answer lets the user see a reply that lacks the required markers, where the
  // real generator would answer with an error.
  return call_anthropic_text_cached(cred->key, cred->model, prompt_text, prompt, kPrTrialTokens,
                                    kTrialFeature);
}

Expected<std::string, ServiceError> test_release_prompt(const std::string& repo_path,
                                                       const std::string& prompt_text) {
  const auto cred = credentials(repo_path);
  if (!cred) return unexpected(no_key());
  // Neither a token limit nor kTrialFeature is passed, so changing the constants above does not
  // affect this trial.
  return release::test_release_prompt_with(repo_path, cred->key, cred->model, prompt_text);
}

}  // namespace korvane::operations
