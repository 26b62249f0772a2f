/*
 * Writes the results of conflict parsing, classification and word comparison as JSON text,
 * straight into a string the caller supplies. The functions only append, and each adds one
 * complete value without a comma around it, so the larger ones can be built from the smaller. Keys
 * go out in alphabetical order, as nlohmann::json writes its default objects. Labels and lines
 * pass through append_json_string for escaping, while keys and the names of enum values are
 * written as they are.
 */
#include "app/conflict_analysis_json.hpp"

#include "app/json_text.hpp"

namespace korvane::app {

namespace {

// `"key":`, the key a literal that needs no escaping.
void key(std::string& out, std::string_view name) {
  out.push_back('"');
  out += name;
  out += "\":";
}

void number(std::string& out, std::uint64_t n) { out += std::to_string(n); }

// Writes one array element per entry. An entry without segments becomes null and is not left out,
// so positions in the array still match positions in the input.
void segments_json(std::string& out, const std::vector<word_diff::LineSegments>& entries) {
  out.push_back('[');
  bool first_line = true;
  for (const auto& entry : entries) {
    // The comma has to come before the null test, because that branch leaves the iteration early.
    if (!first_line) out.push_back(',');
    first_line = false;
    if (!entry) {
      out += "null";
      continue;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& segment : *entry) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"text\":";
      append_json_string(out, segment.text);
      out += ",\"type\":\"";
      // Written between quotes without escaping, so the name must not contain a quote, a backslash
      // or a control character.
      out += word_diff::segment_type_name(segment.type);
      out += "\"}";
    }
    out.push_back(']');
  }
  out.push_back(']');
}

}  // namespace

// Gives [] for no lines and otherwise puts a comma before each element but the first, so no
// trailing comma can appear.
void append_json_string_array(std::string& out, const std::vector<std::string>& lines) {
  out.push_back('[');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, lines[i]);
  }
  out.push_back(']');
}

// Writes one region in one of two shapes, which the reader tells apart by `type`. A clean region
// has a single list of lines; anything else is written as a conflict with its sides and labels.
void append_conflict_region_json(std::string& out, const conflict_markers::ConflictRegion& region) {
  if (region.type == conflict_markers::RegionType::Clean) {
    out += "{\"endLine\":";
    number(out, region.end_line);
    out += ",\"id\":";
    number(out, region.id);
    out += ",\"lines\":";
    append_json_string_array(out, region.lines);
    out += ",\"startLine\":";
    number(out, region.start_line);
    out += ",\"type\":\"clean\"}";
    return;
  }
  out.push_back('{');
  // The first key goes through key(), without a comma; the literals after it carry the comma in
  // front.
  key(out, "baseLabel");
  if (region.base_label) {
    append_json_string(out, *region.base_label);
  } else {
    out += "null";
  }
  out += ",\"baseLines\":";
  // Null means that the region has no base part, while [] means that there is one and it is empty.
  if (region.base_lines) {
    append_json_string_array(out, *region.base_lines);
  } else {
    out += "null";
  }
  out += ",\"endLine\":";
  number(out, region.end_line);
  out += ",\"id\":";
  number(out, region.id);
  out += ",\"oursLabel\":";
  append_json_string(out, region.ours_label);
  out += ",\"oursLines\":";
  append_json_string_array(out, region.ours_lines);
  out += ",\"startLine\":";
  number(out, region.start_line);
  out += ",\"theirsLabel\":";
  append_json_string(out, region.theirs_label);
  out += ",\"theirsLines\":";
  append_json_string_array(out, region.theirs_lines);
  out += ",\"type\":\"conflict\"}";
}

// Writes the whole parse result, with the regions in the order they are stored.
void append_conflict_parse_json(std::string& out,
                                const conflict_markers::ConflictParseResult& result) {
  out += "{\"conflictCount\":";
  number(out, result.conflict_count);
  out += ",\"hasDiff3\":";
  out += result.has_diff3 ? "true" : "false";
  out += ",\"regions\":[";
  bool first = true;
  for (const auto& region : result.regions) {
    if (!first) out.push_back(',');
    first = false;
    append_conflict_region_json(out, region);
  }
  out += "]}";
}

// Writes one automatic resolution; `conflictId` is the number that ties it to its conflict. The
// choice and strategy names are written unescaped, under the same condition as the segment names
// above.
void append_auto_resolution_json(std::string& out,
                                 const conflict_classify::AutoResolution& resolution) {
  out += "{\"choice\":\"";
  out += conflict_classify::choice_name(resolution.choice);
  out += "\",\"conflictId\":";
  number(out, resolution.conflict_id);
  out += ",\"lines\":";
  append_json_string_array(out, resolution.lines);
  out += ",\"strategy\":\"";
  out += conflict_classify::strategy_name(resolution.strategy);
  out += "\"}";
}

// Writes the two sides as separate arrays, each in the form segments_json describes.
void append_word_diff_json(std::string& out, const word_diff::ConflictWordDiff& diff) {
  out += "{\"ours\":";
  segments_json(out, diff.ours);
  out += ",\"theirs\":";
  segments_json(out, diff.theirs);
  out.push_back('}');
}

}  // namespace korvane::app
