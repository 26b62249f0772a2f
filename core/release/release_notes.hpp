#pragma once
// Release notes of the coming version: the subjects of the commits since the highest tag,
// as a plain list, or polished by the AI service from those subjects and the source diff.
// Merges and the release commits of earlier finishes ("release: v…") are left out. Only
// reads the repository; nothing here fails as a call, a failing git run counts as no
// output and a failing AI request gives the plain notes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::release {

struct ReleaseNotes {
  std::uint64_t commit_count = 0;
  std::string notes;
  std::string source;  // "ai" or "commits"
  friend bool operator==(const ReleaseNotes&, const ReleaseNotes&) = default;
};

// The built-in release-notes system prompt (709 bytes, no final line feed).
const std::string& default_release_system_prompt();

// The highest tag in version order ("tag --sort=-v:refname"), whatever its name and
// whether or not HEAD contains it; empty when there is none.
std::string last_release_tag(const std::string& repo_path);

// What the notes call the project: the `name` of the top-level package.json, else of
// composer.json, else the repository folder's name.
std::string project_display_name(const std::string& repo_path);

// The AI request's user prompt. `previous_version` is the last tag or "unknown".
std::string build_changelog_user_prompt(std::string_view project_name, std::string_view version,
                                        std::string_view previous_version,
                                        std::string_view subjects, std::string_view diff_stat,
                                        std::string_view diff);

// The notes for `version`. With `use_ai` and an AI key, one request (feature "release");
// without a key or when it fails, the plain list "- {subject} ({short id})".
ReleaseNotes generate_changelog(const std::string& repo_path, std::string_view version,
                                bool use_ai);

// Tries a release system prompt on the repository (feature "test"): the AI's text, or
// "No commits found to generate release notes from." (Other) for an empty range, or the AI
// request's own error. The caller has resolved key and model.
Expected<std::string, ServiceError> test_release_prompt_with(const std::string& repo_path,
                                                            std::string_view api_key,
                                                            std::string_view model,
                                                            std::string_view system_prompt);

}  // namespace korvane::release
