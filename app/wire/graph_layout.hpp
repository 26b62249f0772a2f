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

// The same layout in the form sent to the page, whose size grows with the rows only: a full
// row repeats one pass-through segment per open lane, which the page derives from the lanes
// still open. A compact row keeps what the lane table cannot tell:
//   lane, color, the flags, the lanes that join the node (each in the colour its lane had,
//   then closed), and per further parent its lane and colour (possibly the node's own lane).
// Every lane other than the node's that is open after the joins passes through in its
// colour; the node's lane then waits for the first parent in the node's colour, or closes
// for a root; each further parent's lane opens (or stays open) in its colour; trailing
// closed lanes go; maxLane is the larger of lane and the highest open lane.
struct CompactGraphRow {
  std::uint32_t lane = 0;
  std::uint32_t color = 0;
  bool has_line_above = false;
  bool has_line_below = false;
  std::vector<std::uint32_t> joins;          // lanes joining the node, ascending
  std::vector<GraphSegment> parent_segments;  // from the node's lane, in parent order
  friend bool operator==(const CompactGraphRow&, const CompactGraphRow&) = default;
};

// Lays out a list one commit at a time, so a long history can be laid out as it is read and
// sent in chunks: the layout keeps only its open lanes (with the hashes they wait for), never
// the rows.
class CompactGraphLayout {
 public:
  CompactGraphRow next(const GraphCommit& commit);

 private:
  struct Lane {
    std::string waiting_for;
    std::uint32_t color = 0;
    bool open = false;
  };
  std::vector<Lane> lanes_;
  std::uint32_t counter_ = 0;
};

// Appends the row as the page reads it: [lane,color,flags,joins...,toLane,color,...] with
// flags = above | below << 1 | joins.size() << 2.
void append_compact_row(std::string& out, const CompactGraphRow& row);

// The full rows the page rebuilds from compact rows (by the rule above), for tests and checks.
std::vector<CommitGraphRow> expand_compact_rows(std::span<const CompactGraphRow> rows);

// {"color", "fromLane", "toLane"} and {"color", "hasLineAbove", "hasLineBelow", "lane",
// "maxLane", "segments"}.
void to_json(nlohmann::json& out, const GraphSegment& segment);
void to_json(nlohmann::json& out, const CommitGraphRow& row);

}  // namespace korvane::app
