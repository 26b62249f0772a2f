#include "app/graph_layout.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace korvane::app {

namespace {

// A slot of the lane table: while open, it waits for the next commit to be drawn in it.
// A closed slot keeps its colour until it is reused, which always sets a new one.
struct Lane {
  std::string_view waiting_for;
  std::uint32_t color = 0;
  bool open = false;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t find_waiting(const std::vector<Lane>& lanes, std::string_view hash,
                         std::size_t from = 0) {
  for (std::size_t i = from; i < lanes.size(); ++i) {
    if (lanes[i].open && lanes[i].waiting_for == hash) return i;
  }
  return kNone;
}

// The lowest closed slot, or a new one at the end.
std::size_t take_free_slot(std::vector<Lane>& lanes) {
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (!lanes[i].open) return i;
  }
  lanes.emplace_back();
  return lanes.size() - 1;
}

std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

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

    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (i != node && lanes[i].open) row.segments.push_back({u32(i), u32(i), lanes[i].color});
    }

    if (commit.parents.empty()) {
      lanes[node].open = false;
    } else {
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
    row.max_lane = std::max(row.lane, lanes.empty() ? 0u : u32(lanes.size() - 1));
    row.has_line_below = !commit.parents.empty();
    rows.push_back(std::move(row));
  }
  return rows;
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
