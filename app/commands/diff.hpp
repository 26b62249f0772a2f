#pragma once
// `get_file_diff`: the diff of one file for the diff viewer, of a commit, of the index
// against HEAD, or of the work tree against the index: the raw text with the outline of its
// hunks (app/diff_parser.hpp), from which the page builds its rows.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers get_file_diff, taking repositories from the process-wide pool.
void register_diff_commands(Registry& registry);
// The same with another pool (tests); `pool` must outlive `registry`.
void register_diff_commands(Registry& registry, RepoPool& pool);

// The section of `diff_output` that begins with "diff --git a/{old} b/{new}" (else the one
// for new_path alone, "diff --git a/{new} b/{new}") and runs to the next file header,
// trailing white space removed; none when neither header occurs or nothing is left.
std::optional<std::string> extract_diff_section(std::string_view diff_output,
                                                std::string_view old_path,
                                                std::string_view new_path);

// A diff that shows `content` as a whole new file at `path` (every line added; "\r\n"
// line ends become "\n"). `mode` is the file mode git would record ("120000" for a
// symbolic link, whose content is its target text).
std::string synthetic_new_file_diff(std::string_view path, std::string_view content,
                                    std::string_view mode = "100644");

}  // namespace korvane::app::commands
