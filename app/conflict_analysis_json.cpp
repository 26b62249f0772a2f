#include "app/conflict_analysis_json.hpp"

#include <nlohmann/json.hpp>

namespace korvane::app {

using nlohmann::json;

json conflict_region_json(const conflict_markers::ConflictRegion& region) {
  json out = json::object();
  out["id"] = region.id;
  out["startLine"] = region.start_line;
  out["endLine"] = region.end_line;
  if (region.type == conflict_markers::RegionType::Clean) {
    out["type"] = "clean";
    out["lines"] = region.lines;
    return out;
  }
  out["type"] = "conflict";
  out["oursLines"] = region.ours_lines;
  out["baseLines"] = region.base_lines ? json(*region.base_lines) : json(nullptr);
  out["theirsLines"] = region.theirs_lines;
  out["oursLabel"] = region.ours_label;
  out["baseLabel"] = region.base_label ? json(*region.base_label) : json(nullptr);
  out["theirsLabel"] = region.theirs_label;
  return out;
}

json conflict_parse_json(const conflict_markers::ConflictParseResult& result) {
  json regions = json::array();
  for (const auto& region : result.regions) regions.push_back(conflict_region_json(region));
  json out = json::object();
  out["conflictCount"] = result.conflict_count;
  out["hasDiff3"] = result.has_diff3;
  out["regions"] = std::move(regions);
  return out;
}

json auto_resolution_json(const conflict_classify::AutoResolution& resolution) {
  json out = json::object();
  out["choice"] = conflict_classify::choice_name(resolution.choice);
  out["conflictId"] = resolution.conflict_id;
  out["lines"] = resolution.lines;
  out["strategy"] = conflict_classify::strategy_name(resolution.strategy);
  return out;
}

namespace {

json segments_json(const std::vector<word_diff::LineSegments>& entries) {
  json out = json::array();
  for (const auto& entry : entries) {
    if (!entry) {
      out.push_back(nullptr);
      continue;
    }
    json segments = json::array();
    for (const auto& segment : *entry) {
      json s = json::object();
      s["text"] = segment.text;
      s["type"] = word_diff::segment_type_name(segment.type);
      segments.push_back(std::move(s));
    }
    out.push_back(std::move(segments));
  }
  return out;
}

}  // namespace

json word_diff_json(const word_diff::ConflictWordDiff& diff) {
  json out = json::object();
  out["ours"] = segments_json(diff.ours);
  out["theirs"] = segments_json(diff.theirs);
  return out;
}

}  // namespace korvane::app
