#pragma once
// Starting work on an issue: a local branch named after the issue's number and title,
// created where the user starts it (the current commit unless told) and optionally checked out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::issues {

// The longest slug, in UTF-8 bytes.
inline constexpr std::size_t kBranchSlugMaxBytes = 50;

// "issue-{number}-{slug}": the title lower-cased, every run of characters that are neither
// letters nor digits (of any script) made one hyphen, no hyphen at either end, cut to at most
// kBranchSlugMaxBytes bytes of whole characters. The slug may be empty ("issue-5-").
std::string slugify_for_branch(std::uint64_t number, std::string_view title);

// Creates `name` at `start` (a commit id the caller resolved), or without one at what HEAD
// names (the text "HEAD" when HEAD cannot be read), and checks it out when asked. A name git
// would not take as a branch is refused before anything runs; an existing branch fails and
// nothing is checked out. Messages are the Git errors' texts.
Expected<void, ServiceError> create_issue_branch(const GitBackend& backend, const std::string& name,
                                                bool checkout,
                                                const std::optional<std::string>& start = {});

}  // namespace korvane::issues
