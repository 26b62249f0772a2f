#pragma once
// Turns the unified diff of one file, as git prints it, into what the diff viewer draws.
// Pure functions: no I/O, no state, never fail.
//
// The page gets the raw text with an outline (`outline_diff`): the status, the gutter hint and
// one entry per hunk header, located by its line index in the raw text. It rebuilds every
// display row itself, and must end up with exactly what `parse_diff` produces. The rule:
//
//  1. Only a diff whose status is "ok" has rows.
//  2. Split `raw` at "\n". A line that was followed by "\n" loses one "\r" at its end (a last
//     line without "\n" keeps it). The split leaves an empty last piece after a final "\n";
//     it, and every other empty line at the very end, is dropped.
//  3. The body begins at the first line that begins with "@@", which need not be a hunk
//     header of the outline ("@@no blank" or "@@ -1 @@" are not headers). Lines before it
//     (the "diff --git", "index", "---" and "+++" lines) make no row.
//  4. Two counters, old and new, start at 0. Each body line makes exactly one row:
//     - its index is the `rawLine` of a hunk: a "hunk" row with that hunk's values; old is
//       set to its `oldStart`, new to its `newStart`;
//     - it begins with "\ " (backslash, blank): "no-newline", counters unchanged;
//     - it begins with "-": "del" with the old counter, which then advances;
//     - it begins with "+": "add" with the new counter, which then advances;
//     - anything else (a blank-prefixed line, an empty line, a "@@" line that is no header,
//       a "diff --git" line after the first hunk, any line it does not recognise): "ctx" with
//       both counters, which both advance.
//     The counters are unsigned 32-bit and wrap from 4294967295 to 0.
//  5. A hunk's rows run until the next hunk header or the end of the body; the counts in its
//     header never end it early or late.
// A row's `line` is the body line itself, first character included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvane::app {

// Wire names: "empty", "binary", "lfs-pointer", "no-hunks", "ok".
enum class DiffStatus { Empty, Binary, LfsPointer, NoHunks, Ok };
const char* to_string(DiffStatus status);

// Wire names (the "type" key): "hunk", "add", "del", "ctx", "no-newline".
enum class LineKind { Hunk, Add, Del, Ctx, NoNewline };
const char* to_string(LineKind kind);

// One display line. Which members mean something depends on `type`:
//   Hunk       hunk_num, start_line, end_line, context, raw_header
//   Add        line, new_num
//   Del        line, old_num
//   Ctx        line, old_num, new_num
//   NoNewline  nothing
struct ParsedLine {
  LineKind type = LineKind::Ctx;
  std::string line;  // the whole input line with its first character, without line end
  std::uint32_t old_num = 0;
  std::uint32_t new_num = 0;
  std::uint32_t hunk_num = 0;    // from 1 within one diff
  std::uint32_t start_line = 0;  // old side start
  std::uint32_t end_line = 0;    // old start + old count - 1 (saturating, never below 0)
  std::string context;           // text after the closing " @@", trimmed
  std::string raw_header;        // the header up to and including its first " @@"

  friend bool operator==(const ParsedLine&, const ParsedLine&) = default;
};

struct ParsedDiff {
  DiffStatus status = DiffStatus::Empty;
  std::vector<ParsedLine> parsed;  // empty unless status is Ok
  bool show_both_gutters = false;  // an old and a new line-number column are needed
  std::string raw;                 // the input, unchanged
};

// One hunk header: the values of its "hunk" row, the starts of both sides, and where it is.
struct DiffHunk {
  std::uint32_t hunk_num = 0;
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  std::string context;
  std::string raw_header;
  std::uint32_t old_start = 0;
  std::uint32_t new_start = 0;
  std::size_t raw_line = 0;  // 0-based index of the header among the lines of the raw text

  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// What parse_diff would say, without the rows: those the page rebuilds from the raw text.
struct DiffOutline {
  DiffStatus status = DiffStatus::Empty;
  bool show_both_gutters = false;
  std::vector<DiffHunk> hunks;  // empty unless status is Ok
};

// One side of a hunk range ("12,5" or "12", without its "-" or "+").
struct HunkRange {
  std::uint32_t start = 0;
  std::uint32_t count = 1;
  friend bool operator==(const HunkRange&, const HunkRange&) = default;
};

ParsedDiff parse_diff(std::string text);
DiffOutline outline_diff(std::string_view text);
// The outline of one page of a diff's text, whose lines are all body lines (a page after
// the first begins inside the body): its hunk headers, numbered from 1 and located among
// the page's own lines; the status is always Ok.
DiffOutline outline_page(std::string_view text);
// Start 0 when the start is not a decimal number; count 1 when absent or not a number.
HunkRange parse_range(std::string_view text);

// Turns `text`, the raw diff that `outline` was made from, into the answer of the file-diff
// command, JSON text with sorted keys: {"hunks":[{context, endLine, hunkNum, newStart,
// oldStart, rawHeader, rawLine, startLine}...], "raw", "showBothGutters", "status"}. The
// text is escaped once, in its own buffer: the diff of a large file is tens of megabytes, and
// every copy of it costs more than the parsing. False, and `text` unchanged, when it is not
// valid UTF-8, which JSON text cannot carry.
bool make_file_diff_json(std::string& text, const DiffOutline& outline);
// The same for one page of a diff's text, with "nextOffset": where the next page begins,
// null after the last.
bool make_file_page_json(std::string& text, const DiffOutline& outline,
                         std::optional<std::uint64_t> next);
// The same answer as a JSON value (dumping it throws where make_file_diff_json refuses).
void to_json(nlohmann::json& out, const DiffHunk& hunk);
nlohmann::json file_diff_value(std::string_view raw, const DiffOutline& outline);

// A ParsedLine with its "type" and the keys of its kind ("oldNum" null on added lines,
// "newNum" null on removed ones).
void to_json(nlohmann::json& out, const ParsedLine& line);

}  // namespace korvane::app
