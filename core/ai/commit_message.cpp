/*
 * Turns the staged diff of a repository into a commit message by asking the model for one. The
 * diff, the branch name and recent commit subjects are read through git, the diff is shortened if
 * it is too long, and the parts are joined into the user prompt. The answer is then stripped of
 * code fences and trimmed. A missing key, an empty diff or a failed service call ends the work
 * with an error.
 */
#include "core/ai/commit_message.hpp"

#include <cstddef>
#include <cstdint>

#include "core/ai/ai_client.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/settings/config.hpp"

namespace korvane::operations {

namespace {

constexpr std::size_t kDiffLimit = 100000;
constexpr std::uint32_t kCommitMaxTokens = 1024;

// `what` must not be empty: find would match an empty string at the same place again and again,
// and the loop would not end.
void remove_all(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) {
    s.erase(at, what.size());
  }
}

// A failed run reads as `fallback`: the generator reports only what it cannot go on
// without.
std::string git_or(const std::string& repo, const git::Command& command, std::string fallback) {
  auto out = git::output(repo, command);
  // The fallback stands in only for a failed run; a successful run that prints nothing gives an
  // empty string.
  return out ? std::string(text::trim(text::utf8_lossy(*out))) : std::move(fallback);
}

}  // namespace

const std::string& default_commit_system_prompt() {
  static const std::string prompt =
      "You are generating a git commit message for staged changes.\n"
      "\n"
      "Write a commit message following the Conventional Commits format:\n"
      "\n"
      "<type>(<optional scope>): <short summary>\n"
      "\n"
      "<optional body \u2014 every line max 72 chars>\n"
      "\n"
      "Rules:\n"
      "- The type must be one of: feat, fix, refactor, docs, test, chore, style, perf, build, "
      "ci\n"
      "- The summary line MUST be 72 characters or fewer \u2014 no exceptions. Aim for 50 "
      "characters. Lowercase, imperative mood, no period at the end\n"
      "- If the change is simple, omit the body entirely \u2014 output only the summary line\n"
      "- If the change is complex, add a body separated by a blank line explaining WHY the "
      "change was made, not WHAT (the diff shows what)\n"
      "- Every body line MUST be 72 characters or fewer \u2014 hard-wrap at 72 columns, no "
      "exceptions\n"
      "- Do not include markdown formatting, code fences, or any decoration \u2014 output ONLY "
      "the raw commit message text\n"
      "- Match the tone and style of the recent commit messages shown above\n"
      "- Be concise \u2014 developers read these quickly";
  return prompt;
}

std::string build_commit_user_prompt(std::string_view branch, std::string_view recent_subjects,
                                     std::string_view diff) {
  const std::string_view subjects = text::trim(recent_subjects);
  std::string prompt = "Branch: ";
  prompt.append(branch).append("\n\n");
  // Without subjects the heading is left out too, as in a repository with no commits yet, where
  // git log fails and reads as empty.
  if (!subjects.empty()) {
    prompt.append("Recent commits for style reference:\n").append(subjects).append("\n\n");
  }
  prompt.append("Staged diff:\n\n").append(diff);
  return prompt;
}

std::string truncate_large_diff(std::string_view diff) {
  if (diff.size() <= kDiffLimit) return std::string(diff);
  // Reading diff[end] is in range because the diff is longer than the limit here. If a three-byte
  // character starts at byte 99999, byte 100000 is a continuation byte, so end steps back to 99999
  // and the whole character is dropped. The note is added after the cut, so the result can be
  // slightly longer than the limit.
  std::size_t end = kDiffLimit;
  // Back over continuation bytes so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(diff[end]) & 0xC0) == 0x80) --end;
  std::string cut(diff.substr(0, end));
  cut += "\n\n[diff truncated \u2014 exceeded 100k characters]";
  return cut;
}

std::string clean_commit_message(std::string_view answer) {
  std::string s(answer);
  // The longer markers go first: removing the bare fence first would leave the word "markdown" or
  // "md" in the message.
  remove_all(s, "```markdown");
  remove_all(s, "```md");
  remove_all(s, "```");
  return std::string(text::trim(s));
}

std::string commit_user_prompt_for(const std::string& repo_path, std::string_view diff) {
  const std::string branch =
      git_or(repo_path, git::Command{"branch"}.flag("--show-current"), "HEAD");
  const std::string subjects =
      git_or(repo_path, git::Command{"log"}.flags({"-5", "--pretty=format:%s"}), "");
  return build_commit_user_prompt(branch, subjects, truncate_large_diff(diff));
}

Expected<std::string, ServiceError> generate_commit_message(const std::string& repo_path) {
  // Checked before any git command for the diff or prompt is run, and the key is dereferenced
  // below only because of this return.
  const auto api_key = config::anthropic_api_key(repo_path);
  if (!api_key) {
    return unexpected(ServiceError::auth(
        "No Anthropic API key configured. Run `korvane config anthropicApiKey <key>` to set "
        "one."));
  }
  const std::string diff = git_or(repo_path, git::Command{"diff"}.flag("--cached"), "");
  if (diff.empty()) return unexpected(ServiceError("No staged files"));

  const std::string model = config::anthropic_model(repo_path);
  const std::string prompt = commit_user_prompt_for(repo_path, diff);
  // A configured prompt replaces the default entirely; the two are not combined.
  const std::string system = config::config_value_unmasked(repo_path, "commitSystemPrompt")
                                 .value_or(default_commit_system_prompt());

  auto answer = call_anthropic_text_cached(*api_key, model, system, prompt, kCommitMaxTokens,
                                           "commit");
  if (!answer) return unexpected(std::move(answer.error()));
  return clean_commit_message(*answer);
}

}  // namespace korvane::operations
