/*
 * Assigns each commit of a list to a lane by keeping a table of open lanes, each waiting for the
 * hash of a parent still to come. One path builds full rows in a single call; the other takes
 * commits one by one, keeps its table between calls and yields compact rows that can be written as
 * text. A third function replays compact rows with a table of colours alone to recover the full
 * rows. All three must change the table in the same order, or their rows stop matching.
 */
#include "app/wire/graph_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace korvane::app {

namespace {

// A slot of the lane table: while open, it waits for the next commit to be drawn in it.
// A closed slot keeps its colour until it is reused, which always sets a new one.
struct Lane {
  // A view into the parent strings of an earlier commit, so those strings must stay alive until
  // the layout returns.
  std::string_view waiting_for;
  std::uint32_t color = 0;
  bool open = false;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t find_waiting(const std::vector<Lane>& lanes, std::string_view hash,
                         std::size_t from = 0) {
  for (std::size_t i = from; i < lanes.size(); ++i) {
    // The open test is needed because closing a lane leaves its old hash in place.
    if (lanes[i].open && lanes[i].waiting_for == hash) return i;
  }
  return kNone;
}

// The lowest closed slot, or a new one at the end.
std::size_t take_free_slot(std::vector<Lane>& lanes) {
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (!lanes[i].open) return i;
  }
  // The slot handed out is still closed, so the caller must open it before asking for another, or
  // it gets the same one again.
  lanes.emplace_back();
  return lanes.size() - 1;
}

std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// Negative and 64 bits wide, so it differs from every 32-bit colour, 0 included.
constexpr std::int64_t kClosed = -1;  // a free lane in the page's lane table

}  // namespace

// Take M with parents A and B, then B with parent A, then the root A. M gets lane 0 and opens lane
// 1 for B with segment {0,1,2}. B sits in lane 1 while lane 0 passes through, and afterwards both
// lanes wait for A. A takes lane 0, the lowest match, lane 1 joins it as {1,0,2}, and the table
// ends empty.
std::vector<CommitGraphRow> compute_graph_layout(std::span<const GraphCommit> commits) {
  std::vector<CommitGraphRow> rows;
  rows.reserve(commits.size());
  std::vector<Lane> lanes;
  std::uint32_t counter = 0;

  for (const GraphCommit& commit : commits) {
    CommitGraphRow row;
    row.segments.reserve(lanes.size() + commit.parents.size());
    std::size_t node = find_waiting(lanes, commit.hash);
    row.has_line_above = node != kNone;
    if (node != kNone) {
      // Every other lane waiting for this commit joins the node and closes.
      for (std::size_t other = find_waiting(lanes, commit.hash, node + 1); other != kNone;
           other = find_waiting(lanes, commit.hash, other + 1)) {
        row.segments.push_back({u32(other), u32(node), lanes[other].color});
        lanes[other].open = false;
        lanes[other].color = 0;
      }
    } else {
      node = take_free_slot(lanes);
      lanes[node].color = counter++;
    }
    row.lane = u32(node);
    row.color = lanes[node].color;

    // Runs after the joins have closed and before further parents open lanes, so a lane that
    // starts in this row gets no pass-through segment.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (i != node && lanes[i].open) row.segments.push_back({u32(i), u32(i), lanes[i].color});
    }

    if (commit.parents.empty()) {
      lanes[node].open = false;
    } else {
      // Reopened before the further parents are placed; otherwise a new root's or tip's closed
      // slot could be handed to one of them. A parent listed twice may thus find the node's own
      // lane.
      lanes[node].open = true;
      lanes[node].waiting_for = commit.parents.front();
      for (const std::string& parent : commit.parents.subspan(1)) {
        std::size_t target = find_waiting(lanes, parent);
        if (target == kNone) {
          target = take_free_slot(lanes);
          lanes[target] = Lane{parent, ++counter, true};
        }
        row.segments.push_back({u32(node), u32(target), lanes[target].color});
      }
    }

    while (!lanes.empty() && !lanes.back().open) lanes.pop_back();
    // Trimming can cut the table below the node: a root in lane 2 with only lane 0 still open
    // gives 2, not 0.
    row.max_lane = std::max(row.lane, lanes.empty() ? 0u : u32(lanes.size() - 1));
    row.has_line_below = !commit.parents.empty();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Makes the same table changes as compute_graph_layout but records no pass-through lines. Commits
// must arrive in list order, since each call builds on the lanes left by the one before.
CompactGraphRow CompactGraphLayout::next(const GraphCommit& commit) {
  const auto waiting = [this](std::string_view hash, std::size_t from) {
    for (std::size_t i = from; i < lanes_.size(); ++i) {
      if (lanes_[i].open && lanes_[i].waiting_for == hash) return i;
    }
    return kNone;
  };
  const auto free_slot = [this] {
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
      if (!lanes_[i].open) return i;
    }
    lanes_.emplace_back();
    return lanes_.size() - 1;
  };

  CompactGraphRow row;
  std::size_t node = waiting(commit.hash, 0);
  row.has_line_above = node != kNone;
  if (node != kNone) {
    for (std::size_t other = waiting(commit.hash, node + 1); other != kNone;
         other = waiting(commit.hash, other + 1)) {
      // The search starts above the node and moves upward, so the joins come out ascending.
      row.joins.push_back(u32(other));
      lanes_[other].open = false;
      lanes_[other].color = 0;
    }
  } else {
    node = free_slot();
    lanes_[node].color = counter_++;
  }
  row.lane = u32(node);
  row.color = lanes_[node].color;
  if (commit.parents.empty()) {
    lanes_[node].open = false;
  } else {
    lanes_[node].open = true;
    // Copies the hash into the lane, because later calls compare against it when this commit's
    // views may be gone.
    lanes_[node].waiting_for = commit.parents.front();
    for (const std::string& parent : commit.parents.subspan(1)) {
      std::size_t target = waiting(parent, 0);
      if (target == kNone) {
        target = free_slot();
        lanes_[target].waiting_for.assign(parent);
        lanes_[target].color = ++counter_;
        lanes_[target].open = true;
      }
      row.parent_segments.push_back({u32(node), u32(target), lanes_[target].color});
    }
  }
  while (!lanes_.empty() && !lanes_.back().open) lanes_.pop_back();
  row.has_line_below = !commit.parents.empty();
  return row;
}

void append_compact_row(std::string& out, const CompactGraphRow& row) {
  // The join count tells the reader where the joins stop and the lane and colour pairs begin. A
  // root in lane 0, colour 0, joined by lane 1 has flags 1 + 4 = 5 and is written [0,0,5,1].
  const std::uint32_t flags = (row.has_line_above ? 1u : 0u) | (row.has_line_below ? 2u : 0u) |
                              (u32(row.joins.size()) << 2);
  out.push_back('[');
  out += std::to_string(row.lane);
  out.push_back(',');
  out += std::to_string(row.color);
  out.push_back(',');
  out += std::to_string(flags);
  for (const std::uint32_t lane : row.joins) {
    out.push_back(',');
    out += std::to_string(lane);
  }
  for (const GraphSegment& s : row.parent_segments) {
    out.push_back(',');
    out += std::to_string(s.to_lane);
    out.push_back(',');
    out += std::to_string(s.color);
  }
  out.push_back(']');
}

std::vector<CommitGraphRow> expand_compact_rows(std::span<const CompactGraphRow> rows) {
  std::vector<std::int64_t> lanes;  // colour of each open lane
  // Grows the table on demand with closed lanes; the returned reference holds only until the next
  // growth.
  const auto at = [&lanes](std::uint32_t lane) -> std::int64_t& {
    if (lanes.size() <= lane) lanes.resize(std::size_t{lane} + 1, kClosed);
    return lanes[lane];
  };
  std::vector<CommitGraphRow> out;
  out.reserve(rows.size());
  for (const CompactGraphRow& c : rows) {
    CommitGraphRow row;
    row.lane = c.lane;
    row.color = c.color;
    row.has_line_above = c.has_line_above;
    row.has_line_below = c.has_line_below;
    for (const std::uint32_t from : c.joins) {
      // A join from a lane that is not open gets colour 0 instead of -1 wrapped to a huge number.
      row.segments.push_back({from, c.lane, static_cast<std::uint32_t>(std::max<std::int64_t>(at(from), 0))});
      at(from) = kClosed;
    }
    at(c.lane);
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (i != c.lane && lanes[i] != kClosed) {
        row.segments.push_back({u32(i), u32(i), static_cast<std::uint32_t>(lanes[i])});
      }
    }
    // Set only after the pass-through lines are made, and before the parent lanes, matching the
    // segment order of compute_graph_layout, which row equality depends on.
    at(c.lane) = c.has_line_below ? std::int64_t{c.color} : kClosed;
    if (c.has_line_below) {
      for (const GraphSegment& s : c.parent_segments) {
        at(s.to_lane) = s.color;
        row.segments.push_back(s);
      }
    }
    while (!lanes.empty() && lanes.back() == kClosed) lanes.pop_back();
    row.max_lane = std::max(row.lane, lanes.empty() ? 0u : u32(lanes.size() - 1));
    out.push_back(std::move(row));
  }
  return out;
}

// Members are placed in key order with end hints: a page's graph holds tens of thousands
// of segment objects, and the general insert path dominates the command's own time.
void to_json(nlohmann::json& out, const GraphSegment& segment) {
  out = nlohmann::json::object();
  auto& o = out.get_ref<nlohmann::json::object_t&>();
  o.emplace_hint(o.end(), "color", segment.color);
  o.emplace_hint(o.end(), "fromLane", segment.from_lane);
  o.emplace_hint(o.end(), "toLane", segment.to_lane);
}

void to_json(nlohmann::json& out, const CommitGraphRow& row) {
  nlohmann::json segments = nlohmann::json::array();
  auto& a = segments.get_ref<nlohmann::json::array_t&>();
  a.reserve(row.segments.size());
  // Each segment is built directly in its array element, so no temporary value is made.
  for (const GraphSegment& s : row.segments) to_json(a.emplace_back(), s);
  out = nlohmann::json::object();
  auto& o = out.get_ref<nlohmann::json::object_t&>();
  o.emplace_hint(o.end(), "color", row.color);
  o.emplace_hint(o.end(), "hasLineAbove", row.has_line_above);
  o.emplace_hint(o.end(), "hasLineBelow", row.has_line_below);
  o.emplace_hint(o.end(), "lane", row.lane);
  o.emplace_hint(o.end(), "maxLane", row.max_lane);
  o.emplace_hint(o.end(), "segments", std::move(segments));
}

}  // namespace korvane::app
