#pragma once
// Checks for texts that callers hand to git as names and revisions. A ref name, revision
// or remote that a user, a remote or a fork chose must never be read as an option:
// names are validated here, revisions may not start with "-", and argument lists put
// "--end-of-options" before revisions and "--" before paths.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::git {

inline constexpr std::string_view kEndOfOptions = "--end-of-options";

// The rules of `git check-ref-format` for a full reference name ("refs/heads/x").
bool is_valid_ref_name(std::string_view full_name);

// Each returns the refusal message ("Invalid branch name: {}") or nothing when the text
// is acceptable.
std::optional<std::string> check_branch_name(std::string_view name);
std::optional<std::string> check_tag_name(std::string_view name);
std::optional<std::string> check_remote_name(std::string_view name);
// A revision expression: anything git accepts, but never empty, never starting with "-"
// and never holding a NUL or line break.
std::optional<std::string> check_revision(std::string_view rev);
// A configuration key ("section.name", "section.sub.name").
std::optional<std::string> check_config_key(std::string_view key);

// Whether `name` is one of the remotes in `remote_listing`, the output of `git remote`
// (one name per line). A remote read from configuration or sent by the page is only
// handed to git once it is listed: git reads anything else as a URL or a path.
bool lists_remote(std::string_view remote_listing, std::string_view name);

}  // namespace korvane::git
