/*
 * Produces the full editor shape of a conflict analysis along two separate paths, so that tests
 * can hold one against the other. The append functions write JSON text by hand: each one only adds
 * to the end of a string the caller owns, and editor_shape_json nests them into the whole answer.
 * rebuild_editor_shape starts from the compact answer instead: it cuts the working text into lines
 * once, then takes each region's lines out by index and each word segment out by token count. Both
 * paths number the lines from 0 and treat end positions as exclusive.
 */
#include "tests/app/merge/conflict_editor_shape.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/wire/json_text.hpp"
#include "core/merge/word_diff.hpp"

namespace korvane::testing {

namespace {

using app::append_json_string;
using nlohmann::json;

// `"key":`, the key a literal that needs no escaping.
void key(std::string& out, std::string_view name) {
  out.push_back('"');
  out += name;
  out += "\":";
}

void number(std::string& out, std::uint64_t n) { out += std::to_string(n); }

// Entry i of the array belongs to line i of that side.
void segments_json(std::string& out, const std::vector<word_diff::LineSegments>& entries) {
  out.push_back('[');
  bool first_line = true;
  for (const auto& entry : entries) {
    if (!first_line) out.push_back(',');
    first_line = false;
    // An absent entry still writes null, since leaving it out would shift the entries of all later
    // lines by one.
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
      // The type name goes between quotes without escaping, so it must hold no quote, backslash or
      // control character.
      out += word_diff::segment_type_name(segment.type);
      out += "\"}";
    }
    out.push_back(']');
  }
  out.push_back(']');
}

}  // namespace

void append_json_string_array(std::string& out, const std::vector<std::string>& lines) {
  out.push_back('[');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, lines[i]);
  }
  out.push_back(']');
}

// Keys are written in alphabetical order, which is also the order in which a default
// nlohmann::json object dumps them. A new key has to go in at its sorted place, in the clean
// branch and the conflict branch separately.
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
  key(out, "baseLabel");
  if (region.base_label) {
    append_json_string(out, *region.base_label);
  } else {
    out += "null";
  }
  out += ",\"baseLines\":";
  // An absent base section gives null, a section that is there but has no lines gives []. The
  // editor shape keeps the two apart, so they must not be folded into one.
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

void append_conflict_parse_json(std::string& out,
                                const conflict_markers::ConflictParseResult& result) {
  out += "{\"conflictCount\":";
  // The count is taken from the result as it stands and is not derived from the regions written
  // below.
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

void append_word_diff_json(std::string& out, const word_diff::ConflictWordDiff& diff) {
  out += "{\"ours\":";
  segments_json(out, diff.ours);
  out += ",\"theirs\":";
  segments_json(out, diff.theirs);
  out.push_back('}');
}

// Members of the keyed objects come out in the order the maps iterate; nothing is sorted here.
std::string editor_shape_json(const conflict_prepare::PreparedConflictFile& prepared) {
  const auto& a = prepared.analysis;
  std::string out;
  // `"id":` opening each member of an object keyed by region id.
  const auto member = [&out](bool& first, std::uint32_t id) {
    // The flag decides whether a comma goes before the quote: ids 1 and 3 open their members as
    // "1": and then ,"3":. The flag belongs to the caller and has to be set back to true before
    // each new object.
    out += first ? "\"" : ",\"";
    first = false;
    out += std::to_string(id);
    out += "\":";
  };
  out += "{\"autoResolutions\":{";
  bool first = true;
  for (const auto& [id, r] : a.auto_resolutions) {
    member(first, id);
    append_auto_resolution_json(out, r);
  }
  out += "},\"autoResolvedCount\":";
  out += std::to_string(a.auto_resolutions.size());
  out += ",\"base\":";
  append_json_string(out, prepared.base);
  out += ",\"classifications\":{";
  // The loop over the resolutions may have cleared the flag; without this reset the object would
  // open with a comma.
  first = true;
  for (const auto& [id, cls] : a.classifications) {
    member(first, id);
    out.push_back('"');
    out += conflict_classify::class_name(cls);
    out.push_back('"');
  }
  out += "},\"hasBase\":";
  // Tells whether the stage exists, which the text cannot: an absent side and an empty file can
  // both have "" as their text.
  out += prepared.stages.base ? "true" : "false";
  out += ",\"hasOurs\":";
  out += prepared.stages.ours ? "true" : "false";
  out += ",\"hasTheirs\":";
  out += prepared.stages.theirs ? "true" : "false";
  out += ",\"ours\":";
  append_json_string(out, prepared.ours);
  out += ",\"parseResult\":";
  append_conflict_parse_json(out, a.parse);
  out += ",\"suggestedForAi\":[";
  for (std::size_t i = 0; i < a.suggested_for_ai.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += std::to_string(a.suggested_for_ai[i]);
  }
  out += "],\"textMergeable\":";
  out += prepared.text_mergeable ? "true" : "false";
  out += ",\"theirs\":";
  append_json_string(out, prepared.theirs);
  out += ",\"wordDiffs\":{";
  first = true;
  for (const auto& [id, d] : a.word_diffs) {
    member(first, id);
    append_word_diff_json(out, d);
  }
  out += "},\"working\":";
  append_json_string(out, prepared.working);
  out.push_back('}');
  return out;
}

namespace {

// Lines of a text: cut at every LF, one CR dropped from each piece's end, the piece after
// the last LF kept.
std::vector<std::string> lines_of(const std::string& text) {
  // "a\r\nb\n" gives "a", "b" and "", and an empty text gives one empty line, so the result is
  // never empty.
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // The test comes after the push, so the piece behind the last LF is kept even when it is
    // empty.
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

// Takes the half-open range [from, to). A range with from >= to gives an empty array, not null. An
// index past the last line throws, and so does a negative one, because the cast turns it into a
// huge value.
json slice(const std::vector<std::string>& lines, std::int64_t from, std::int64_t to) {
  json out = json::array();
  for (std::int64_t i = from; i < to; ++i) out.push_back(lines.at(static_cast<std::size_t>(i)));
  return out;
}

// Turns run lengths, counted in tokens, back into one segment per token. Runs alternate between
// equal and changed, starting with equal: "a b" has the tokens "a", " " and "b", so runs [2,1]
// mark the first two equal and "b" changed.
json segments(const json& runs, const json& line, const char* changed) {
  // Returns before the line is looked at, so the caller may pass a null line together with null
  // runs.
  if (runs.is_null()) return nullptr;
  const auto tokens = word_diff::tokenise_words(line.get_ref<const std::string&>());
  json out = json::array();
  std::size_t at = 0;
  bool equal = true;
  for (const json& run : runs) {
    for (std::size_t n = run.get<std::size_t>(); n > 0; --n) {
      out.push_back({{"text", std::string(tokens.at(at++))}, {"type", equal ? "equal" : changed}});
    }
    // The kind flips after a run of length 0 too, so a line that begins with a changed word has
    // runs that begin with 0.
    equal = !equal;
  }
  // Runs that are too long already throw in tokens.at above; runs that are too short are reported
  // here.
  EXPECT_EQ(at, tokens.size()) << "runs do not cover the line " << line;
  return out;
}

}  // namespace

json rebuild_editor_shape(const json& compact) {
  const std::vector<std::string> lines = lines_of(compact.at("working"));
  json regions = json::array();
  json classifications = json::object();
  json resolutions = json::object();
  json word_diffs = json::object();
  for (const json& r : compact.at("regions")) {
    // A region's id is its position in the array, so it is read before the push. Clean regions
    // count too: in clean, conflict, clean the conflict has id 1.
    const std::size_t id = regions.size();
    const std::string key = std::to_string(id);
    // A clean region is only the pair [start, end); a conflict is an object.
    if (r.is_array()) {
      const std::int64_t start = r.at(0), end = r.at(1);
      regions.push_back({{"endLine", end},
                         {"id", id},
                         {"lines", slice(lines, start, end)},
                         {"startLine", start},
                         {"type", "clean"}});
      continue;
    }
    const json& m = r.at("markers");
    const std::int64_t start = m.at(0), base = m.at(1), separator = m.at(2), end = m.at(3);
    // Ours stops at the base marker when there is one; running on to the separator would take the
    // base lines in as well.
    const json ours = slice(lines, start + 1, base >= 0 ? base : separator);
    const json theirs = slice(lines, separator + 1, end);
    regions.push_back({{"baseLabel", r.at("labels").at(1)},
                       {"baseLines", base >= 0 ? slice(lines, base + 1, separator) : json()},
                       {"endLine", end + 1},
                       {"id", id},
                       {"oursLabel", r.at("labels").at(0)},
                       {"oursLines", ours},
                       {"startLine", start},
                       {"theirsLabel", r.at("labels").at(2)},
                       {"theirsLines", theirs},
                       {"type", "conflict"}});
    classifications[key] = r.at("class");
    if (r.contains("auto")) {
      const json& a = r.at("auto");
      // Resolved lines are either literal strings or half-open ranges into ours followed by
      // theirs. With one line on each side, [0,2] takes both and [1,2] only theirs.
      json both = ours;
      for (const json& l : theirs) both.push_back(l);
      json resolved = json::array();
      for (const json& item : a.at("lines")) {
        if (item.is_string()) {
          resolved.push_back(item);
        } else {
          for (std::size_t i = item.at(0); i < item.at(1).get<std::size_t>(); ++i) {
            resolved.push_back(both.at(i));
          }
        }
      }
      resolutions[key] = {{"choice", a.at("choice")},
                          {"conflictId", id},
                          {"lines", resolved},
                          {"strategy", a.at("strategy")}};
    }
    if (r.contains("words")) {
      const json& w = r.at("words");
      json o = json::array(), t = json::array();
      for (std::size_t i = 0; i < w.at("ours").size(); ++i) {
        o.push_back(segments(w.at("ours").at(i), ours.at(i), "removed"));
      }
      for (std::size_t i = 0; i < w.at("theirs").size(); ++i) {
        const json& runs = w.at("theirs").at(i);
        // The line is looked up only for runs that are not null, so a null entry needs no line of
        // theirs behind it.
        t.push_back(segments(runs, runs.is_null() ? json() : theirs.at(i), "added"));
      }
      word_diffs[key] = {{"ours", o}, {"theirs", t}};
    }
  }
  // Only the regions, classifications, resolutions and word diffs are rebuilt. Everything else is
  // copied, and at() throws if a key is missing. autoResolvedCount is copied too, not counted, so
  // it can be checked against the resolutions.
  return {{"autoResolutions", resolutions},
          {"autoResolvedCount", compact.at("autoResolvedCount")},
          {"base", compact.at("base")},
          {"classifications", classifications},
          {"hasBase", compact.at("hasBase")},
          {"hasOurs", compact.at("hasOurs")},
          {"hasTheirs", compact.at("hasTheirs")},
          {"ours", compact.at("ours")},
          {"parseResult",
           {{"conflictCount", compact.at("conflictCount")},
            {"hasDiff3", compact.at("hasDiff3")},
            {"regions", regions}}},
          {"suggestedForAi", compact.at("suggestedForAi")},
          {"textMergeable", compact.at("textMergeable")},
          {"theirs", compact.at("theirs")},
          {"wordDiffs", word_diffs},
          {"working", compact.at("working")}};
}

}  // namespace korvane::testing
