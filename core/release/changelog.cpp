/*
 * Adds a release section to CHANGELOG.md above the older ones, creating the file when it is
 * missing. write_changelog checks the version, builds the section, resolves where the file really
 * lives, reads the old text, and replaces the file with the merged text. Each check comes before
 * the single write at the end, so a refused version, link or encoding leaves the file untouched.
 * The text functions touch no files and can be used on their own.
 */
#include "core/release/changelog.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/base/atomic_file.hpp"
#include "core/base/text.hpp"
#include "core/git/process.hpp"
#include "core/release/release_flow.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "CHANGELOG.md";
constexpr std::string_view kTitle = "# Changelog";
constexpr std::string_view kIntroduction = "All notable changes";
// The leading line break ties the match to the start of a line, and the blank after "##" keeps
// "### " subheadings from matching.
constexpr std::string_view kVersionHeading = "\n## ";

// `err` is the errno value behind the failure (0: none), which decides its kind.
ServiceError read_failure(int err, std::string_view cause) {
  return ServiceError::file(err, "Failed to read CHANGELOG.md: " + std::string(cause));
}
ServiceError write_failure(int err, std::string_view cause) {
  return ServiceError::file(err, "Failed to write CHANGELOG.md: " + std::string(cause));
}

// Text after the header that is not a version section stays, below the new section and
// apart from it as an older section would be. White space alone is nothing to keep.
void append_remainder(std::string& out, std::string_view rest) {
  if (text::trim(rest).empty()) return;
  out += '\n';
  // `out` already ends with a line break here, so the one added above makes exactly one blank
  // line. Only line breaks are stripped from the rest, which keeps the indentation of its first
  // line.
  out.append(rest.substr(rest.find_first_not_of("\r\n")));
}

// Where CHANGELOG.md is read and written: the file itself, or the target of a symbolic link
// that stays inside the repository.
struct Target {
  fs::path path;
  bool exists = false;
  mode_t mode = 0644;
};

// Compares whole path components, not characters: /work/repo2 is not within /work/repo, though the
// strings share a prefix. Both paths must be canonical, or a ".." or a link could hide where they
// lead.
bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Where a chain of symbolic links ends, also when it ends at nothing: a dangling link
// would create its target.
fs::path link_target(const fs::path& link, std::error_code& ec) {
  fs::path at = link;
  for (int hops = 0;; ++hops) {
    // A separate error code, because a missing entry just ends the chain and must not reach the
    // caller as a failure.
    std::error_code missing;
    if (!fs::is_symlink(fs::symlink_status(at, missing))) break;
    // Links that point at each other would otherwise loop forever.
    if (hops == 40) {
      ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return {};
    }
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return {};
    // A relative link counts from the directory that holds the link, not from the working
    // directory.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  // weakly_canonical accepts a tail that does not exist yet, which a dangling link needs.
  return fs::weakly_canonical(at, ec);
}

Expected<Target, ServiceError> resolve_target(const std::string& repo_path) {
  const fs::path file = fs::path(repo_path) / kFileName;
  Target target;
  target.path = file;
  struct stat link {};
  if (::lstat(file.c_str(), &link) != 0) return target;  // nothing there: a new file
  if (S_ISLNK(link.st_mode)) {
    std::error_code ec;
    // The root is made canonical as well, since the repository may itself be reached through a
    // link and the comparison would then fail.
    const fs::path root = fs::canonical(repo_path, ec);
    if (ec) return unexpected(read_failure(ec.value(), process::os_error_text(ec.value())));
    const fs::path resolved = link_target(file, ec);
    if (ec) return unexpected(read_failure(ec.value(), process::os_error_text(ec.value())));
    if (!lies_within(resolved, root)) {
      return unexpected(write_failure(0, "it is a symbolic link to " + resolved.string() +
                                      ", outside the repository"));
    }
    target.path = resolved;
  }
  struct stat st {};
  // When this fails, as for a dangling link inside the repository, `exists` stays false and the
  // default mode applies, so the link's target is created as a new file.
  if (::stat(target.path.c_str(), &st) == 0) {
    target.exists = true;
    // Drops the file type bits and keeps the permission bits.
    target.mode = st.st_mode & 07777;
  }
  return target;
}

}  // namespace

std::string_view default_changelog_header() {
  return "# Changelog\n\nAll notable changes to this project are documented here.\n";
}

std::string release_date(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Days are counted in UTC, so near midnight the date can differ from the local one. A clock set
  // before 1970 gives 1970-01-01.
  const sys_days day = floor<days>(now);
  const year_month_day ymd(day < sys_days{} ? sys_days{} : day);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// The section ends where the notes end, without a line break of its own; insert_changelog_section
// adds it.
std::string changelog_section(std::string_view version, std::string_view date,
                              std::string_view notes) {
  std::string section = "## [";
  section.append(version).append("] - ").append(date).append("\n\n").append(notes);
  return section;
}

// Three cases: above the first version heading, below a recognised title, or below a fresh default
// header when the file is missing or has no such title.
std::string insert_changelog_section(const std::optional<std::string>& existing,
                                     std::string_view section) {
  std::string out;
  if (!existing) {
    out.append(default_changelog_header()).append("\n").append(section).append("\n");
    return out;
  }
  const std::string_view text = *existing;
  if (const std::size_t at = text.find(kVersionHeading); at != std::string_view::npos) {
    // `at` points at the line break before the heading, which therefore stays with the old text.
    // For "# Changelog\n\n## [1.0.0]" it is 12: the first part keeps one line break, the added one
    // makes the blank line above the new section, and the kept one makes the blank line below it.
    out.append(text.substr(0, at)).append("\n").append(section).append("\n").append(text.substr(at));
    return out;
  }
  if (text.starts_with(kTitle)) {
    // Without a blank line the whole text counts as header. Otherwise the header ends at the first
    // blank line, or after the introduction line if one follows directly.
    std::size_t header_end = text.size();
    if (const std::size_t blank = text.find("\n\n"); blank != std::string_view::npos) {
      header_end = blank;
      if (text.substr(blank + 2).starts_with(kIntroduction)) {
        const std::size_t line_end = text.find('\n', blank + 2);
        header_end = line_end == std::string_view::npos ? text.size() : line_end;
      }
    }
    out.append(text.substr(0, header_end)).append("\n\n").append(section).append("\n");
    append_remainder(out, text.substr(header_end));
    return out;
  }
  out.append(default_changelog_header()).append("\n").append(section).append("\n");
  append_remainder(out, text);
  return out;
}

Expected<void, ServiceError> write_changelog(const std::string& repo_path, std::string_view version,
                                            std::string_view notes,
                                            std::chrono::system_clock::time_point now) {
  // The version becomes a heading line: an empty one or one holding a line break would
  // write a heading of no release, or headings of its own.
  if (!is_release_version(version)) {
    return unexpected(ServiceError("Invalid version: " + std::string(version)));
  }
  const std::string section = changelog_section(version, release_date(now), notes);
  auto target = resolve_target(repo_path);
  if (!target) return unexpected(std::move(target).error());

  std::optional<std::string> existing;
  if (target->exists) {
    auto bytes = fs_atomic::read_file(target->path);
    if (!bytes) return unexpected(read_failure(bytes.error(), process::os_error_text(bytes.error())));
    // Checked before the merge, so a file in another encoding is refused and not rewritten.
    if (!text::is_valid_utf8(*bytes)) {
      return unexpected(read_failure(0, "stream did not contain valid UTF-8"));
    }
    existing = std::move(*bytes);
  }
  const std::string content = insert_changelog_section(existing, section);
  // Writing to the resolved path leaves a symbolic link in place, and the mode read earlier is
  // passed along for the new content.
  auto written = fs_atomic::replace_file(target->path, content, target->mode);
  if (!written) return unexpected(write_failure(written.error(), process::os_error_text(written.error())));
  return {};
}

}  // namespace korvane::release
