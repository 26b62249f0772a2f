#pragma once
// One compact graph row of get_commit_log's answer read back as the page reads it:
// [lane, color, flags, joins…, then a (lane, color) pair per parent], where flags holds the
// line above (1), the line below (2) and, from bit 2 up, how many joins follow.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/wire/graph_layout.hpp"

namespace korvane::testing {

inline app::CompactGraphRow compact_graph_row(const nlohmann::json& g) {
  app::CompactGraphRow row;
  row.lane = g.at(0);
  row.color = g.at(1);
  const std::uint32_t flags = g.at(2);
  row.has_line_above = flags & 1;
  row.has_line_below = flags & 2;
  const std::size_t joins_end = 3 + (flags >> 2);
  for (std::size_t k = 3; k < joins_end; ++k) row.joins.push_back(g.at(k));
  for (std::size_t k = joins_end; k + 1 < g.size(); k += 2) row.parent_segments.push_back({row.lane, g.at(k), g.at(k + 1)});
  return row;
}

}  // namespace korvane::testing
