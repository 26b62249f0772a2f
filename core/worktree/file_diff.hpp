#pragma once
// The diff of one file for the diff viewer: of a commit against its first parent, of the
// index against HEAD, or of the work tree against the index, as git's unified diff text.
// A rename or copy ("old → new") shows git's section for the pair; an untracked file, or
// the files of a root commit, show as wholly new.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::file_diff {

struct Request {
  // The repository's path as the caller named it: untracked files are read below it.
  std::string repo_path;
  std::string file;  // a path below the work tree, or "old → new"
  bool staged = false;
  std::optional<std::string> commit;  // a revision; the commit's own change
  std::uint32_t context_lines = 3;
  bool ignore_whitespace = false;
  bool ignore_blank_lines = false;
};

// The diff text, as text (invalid UTF-8 from git replaced). A path that leaves the work
// tree or a revision that could be read as an option is refused (GitErrorKind::Other,
// "Invalid path: …", "Invalid revision: …"); a failing git run is git's failure.
GitResult<std::string> diff_text(const GitBackend& backend, const Request& request);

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

}  // namespace korvane::file_diff
