#pragma once
// The drawing rows of the commit graph beside the history view: for each commit of a page
// (newest first) the lane of its node, the lane's colour number, and the line segments that
// cross or join within the row. The page draws the graph from these rows alone.
//
// Pure and self-contained: no I/O, no state between calls, no failure. Lanes are matched by
// exact text equality of full hashes, so a commit whose children are not in the list starts
// a lane of its own, and a parent that never appears keeps its lane open to the bottom.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvane::app {

// One commit of the list. Both views must outlive the call.
struct GraphCommit {
  std::string_view hash;
  std::span<const std::string> parents;  // first parent first; may be empty
};

struct GraphSegment {
  std::uint32_t from_lane = 0;
  std::uint32_t to_lane = 0;  // equal to from_lane for a line passing straight through
  std::uint32_t color = 0;
  friend bool operator==(const GraphSegment&, const GraphSegment&) = default;
};

struct CommitGraphRow {
  std::uint32_t lane = 0;
  std::uint32_t color = 0;
  // Joining lines first, then lines passing through, then lines to further parents. The
  // node's own vertical lines are not segments: see has_line_above and has_line_below.
  std::vector<GraphSegment> segments;
  // The larger of `lane` and the highest lane still open after this row.
  std::uint32_t max_lane = 0;
  bool has_line_above = false;  // some lane was waiting for this commit
  bool has_line_below = false;  // the commit has a parent
  friend bool operator==(const CommitGraphRow&, const CommitGraphRow&) = default;
};

// One row per commit, in the same order. Linear in the number of open lanes per row.
std::vector<CommitGraphRow> compute_graph_layout(std::span<const GraphCommit> commits);

// {"color", "fromLane", "toLane"} and {"color", "hasLineAbove", "hasLineBelow", "lane",
// "maxLane", "segments"}.
void to_json(nlohmann::json& out, const GraphSegment& segment);
void to_json(nlohmann::json& out, const CommitGraphRow& row);

}  // namespace korvane::app
