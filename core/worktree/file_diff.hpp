#pragma once
// The diff of one file for the diff viewer: of a commit against its first parent, of the
// index against HEAD, or of the work tree against the index, as git's unified diff text.
// A rename or copy ("old → new") shows git's section for the pair; an untracked file, or
// the files of a root commit, show as wholly new.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"
#include "core/git/git_command.hpp"

namespace korvane::file_diff {

class SpoolStore;  // core/worktree/diff_spool.hpp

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

// How much a diff or a blame of one file may read and answer. A file larger than
// `file_bytes` is never read whole: a blame of it answers that it is too large, and a diff
// of it is streamed. A diff whose text passes `answer_bytes` is not answered at once: its
// answer is the large form (LargeDiff: its header and its counts, git's output counted as it
// streams past and never held), and its text comes in pages of about `page_bytes` each
// (diff_page).
struct Limits {
  std::uint64_t file_bytes = 4u << 20;
  std::size_t answer_bytes = 4u << 20;
  std::size_t page_bytes = 4u << 20;
};
Limits limits();

// For tests only: while one lives, limits() answers `limits`, so a test can pass them with
// a small file. Not nested; not for product code.
class LimitsForTests {
 public:
  explicit LimitsForTests(Limits limits);
  ~LimitsForTests();
  LimitsForTests(const LimitsForTests&) = delete;
  LimitsForTests& operator=(const LimitsForTests&) = delete;
};

// The short form of a diff too large to show: git's own words for a file it will not diff
// as text, which the viewer already presents as a file card.
std::string too_large_diff(std::string_view path, bool new_file, std::string_view mode = "100644");

// The size of the object `spec` names ("rev:path"); none when git cannot tell (no such
// object). The object itself is not read.
std::optional<std::uint64_t> object_size(const GitBackend& backend, const std::string& spec);

// Standard output of `command`, read as git writes it; none once it passes `cap` bytes, and
// git is stopped then, so no more than that is ever held.
GitResult<std::optional<std::string>> capped_output(const GitBackend& backend,
                                                    const git::Command& command,
                                                    std::size_t cap);

// The diff text, as text (invalid UTF-8 from git replaced). A path that leaves the work
// tree or a revision that could be read as an option is refused (GitErrorKind::Other,
// "Invalid path: …", "Invalid revision: …"); a failing git run is git's failure. A diff
// past the answer limit comes back as its header alone; diff() tells it apart.
GitResult<std::string> diff_text(const GitBackend& backend, const Request& request);

// What a diff too large to answer at once holds, counted the way the viewer counts its
// rows: every line from the first hunk header to the last line that is not empty.
struct LargeDiff {
  std::optional<std::uint64_t> old_bytes;  // the file's size on each side; none where it
  std::optional<std::uint64_t> new_bytes;  // does not exist or git cannot tell
  std::uint64_t diff_bytes = 0;            // the whole diff text, as git printed it
  std::uint64_t rows = 0;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t hunks = 0;
  bool show_both_gutters = false;  // a context line, or both an added and a removed one
};

struct Diff {
  std::string text;  // the whole diff; with `large`, only the lines before its first hunk
  std::optional<LargeDiff> large;
};
GitResult<Diff> diff(const GitBackend& backend, const Request& request);
// The same, with git's output kept in `spools` when the answer is the large form: the text
// was read whole once to be counted, and the load of its pages that follows (diff_page with
// the same store, from offset 0) reads it from there instead of running git again, as long
// as nothing its text depends on changed.
GitResult<Diff> diff(const GitBackend& backend, const Request& request, SpoolStore& spools);

// One page of a diff's text: the lines that begin at byte `offset` of it (an offset a
// previous page gave as `next`, or 0), about Limits::page_bytes of them and always whole
// lines; `next` is where the following page begins, none after the last. The pages of a
// diff, put end to end, are its whole text. Each page runs the diff afresh, so memory
// stays that of one page whatever the diff's size.
struct Page {
  std::string text;
  std::optional<std::uint64_t> next;
};
GitResult<Page> diff_page(const GitBackend& backend, const Request& request, std::uint64_t offset);
// The same page, with git's output kept in `spools` between the pages of one load: a page
// at offset 0 reads the spool a large answer (diff with the same store) just kept, once, and
// otherwise runs git and, when more pages follow, keeps its whole output; a later page
// reads from that spool while nothing its text depends on has changed (the file, the index,
// HEAD and its branch), and otherwise runs git again. The answers are those of the form
// above; memory stays that of one page.
GitResult<Page> diff_page(const GitBackend& backend, const Request& request, std::uint64_t offset,
                          SpoolStore& spools);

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
