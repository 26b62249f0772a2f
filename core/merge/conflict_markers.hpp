#pragma once
// Takes apart the working-tree text of a conflicted file, as git leaves it with conflict
// markers (two-way, or diff3 with a base section), into a sequence of regions: runs of
// clean text and conflicts with their sides.
//
// Every line of the input lands in exactly one region. A conflict that is never closed is
// not a conflict: its lines stay clean text, so nothing the user wrote is lost.
//
// The line model here is shared with the merged-text validator: the text is cut at every
// LF, each piece loses one CR at its end, and the piece after the last LF is always a line
// (so a text ending in LF has an empty last line, and the empty text has one empty line).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::conflict_markers {

// The lines of `text` under the model above, as views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

enum class RegionType { Clean, Conflict };

// One region. Line numbers are 0-based and the range is half-open; a conflict's range
// covers its marker lines. `id` equals the region's position in the result.
struct ConflictRegion {
  std::uint32_t id = 0;
  RegionType type = RegionType::Clean;
  std::size_t start_line = 0;
  std::size_t end_line = 0;
  // Clean regions only: the region's lines.
  std::vector<std::string> lines;
  // Conflict regions only. `base_lines` is none for a two-way conflict (no base marker);
  // `base_label` is none without a base section or when its label is blank.
  std::vector<std::string> ours_lines;
  std::optional<std::vector<std::string>> base_lines;
  std::vector<std::string> theirs_lines;
  std::string ours_label;
  std::optional<std::string> base_label;
  std::string theirs_label;

  friend bool operator==(const ConflictRegion&, const ConflictRegion&) = default;
};

struct ConflictParseResult {
  std::vector<ConflictRegion> regions;
  std::uint32_t conflict_count = 0;
  // A base marker was met in the ours section of a conflict (closed or not).
  bool has_diff3 = false;

  friend bool operator==(const ConflictParseResult&, const ConflictParseResult&) = default;
};

// Never fails; linear in the size of the text.
ConflictParseResult parse_conflict_markers(std::string_view text);

}  // namespace korvane::conflict_markers
