#pragma once
// The repository's CHANGELOG.md: a title, an introduction line and one "## " section per
// version, newest first. A release adds its section above the newest one, or creates the
// file. The file is replaced through a temporary file and a rename; a CHANGELOG.md that is
// a symbolic link is written at its target only while that target lies inside the
// repository (a cloned repository must not steer the write to a file of the user's).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::release {

// "# Changelog\n\nAll notable changes to this project are documented here.\n"
std::string_view default_changelog_header();

// The UTC day of `now` as "YYYY-MM-DD"; a time before 1970 gives "1970-01-01".
std::string release_date(std::chrono::system_clock::time_point now);

// "## [{version}] - {date}\n\n{notes}", the notes unchanged.
std::string changelog_section(std::string_view version, std::string_view date,
                              std::string_view notes);

// The changelog with `section` added: above the first "## " heading when there is one,
// else after the title and its introduction line, else below a default header. Text that
// is neither header nor section follows the new section, so nothing is lost. No existing
// text: the default header and the section.
std::string insert_changelog_section(const std::optional<std::string>& existing,
                                     std::string_view section);

// Adds the section of `version` dated `now` to {repo_path}/CHANGELOG.md. Errors:
// "Invalid version: {}" for a version is_release_version refuses (nothing is read or
// written), "Failed to read CHANGELOG.md: {}" (the file is left as it was) and
// "Failed to write CHANGELOG.md: {}"; a refusal for lack of rights is a Permission failure.
Expected<void, ServiceError> write_changelog(
    const std::string& repo_path, std::string_view version, std::string_view notes,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace korvane::release
