#pragma once
// Turns the unified diff of one file, as git prints it, into what the diff viewer draws:
// a classification, display lines with the line numbers of both sides, and the text
// itself. A pure function: no I/O, no state, never fails.

#include <cstdint>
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

// One side of a hunk range ("12,5" or "12", without its "-" or "+").
struct HunkRange {
  std::uint32_t start = 0;
  std::uint32_t count = 1;
  friend bool operator==(const HunkRange&, const HunkRange&) = default;
};

ParsedDiff parse_diff(std::string text);
// Start 0 when the start is not a decimal number; count 1 when absent or not a number.
HunkRange parse_range(std::string_view text);

// JSON forms: ParsedDiff as {parsed, raw, showBothGutters, status}; ParsedLine with its
// "type" and the keys of its kind ("oldNum" null on added lines, "newNum" null on removed
// ones).
void to_json(nlohmann::json& out, const ParsedLine& line);
void to_json(nlohmann::json& out, const ParsedDiff& diff);

}  // namespace korvane::app
