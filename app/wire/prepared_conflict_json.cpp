/*
 * Builds the answer by appending to one string from front to back, with no JSON tree in between.
 * The outer function writes the file-wide keys and passes each region that is not clean to
 * `conflict_json`, which looks up the analysis maps by `region.id` and leaves line lists and word
 * differences to `resolution_lines` and `word_runs`. Helpers write one complete value and the
 * caller places the commas around it. Key order is simply statement order, so a new key has to be
 * inserted at its alphabetical place.
 */
#include "app/wire/prepared_conflict_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/wire/json_text.hpp"

namespace korvane::app {

namespace {

namespace cm = conflict_markers;
namespace cc = conflict_classify;
namespace wd = word_diff;

// Takes unsigned values only: a negative one would wrap to a huge number, so the absent base
// marker is written as literal text instead.
void number(std::string& out, std::uint64_t n) { out += std::to_string(n); }

void range(std::string& out, std::size_t from, std::size_t to) {
  out.push_back('[');
  number(out, from);
  out.push_back(',');
  number(out, to);
  out.push_back(']');
}

// A resolution's lines as ranges of the conflict's ours lines followed by its theirs lines,
// where they are there: every rule-made resolution is built from those lines, so a whole
// side, both sides or a sorted import list come to a few numbers.
void resolution_lines(std::string& out, const cm::ConflictRegion& region, const cc::Lines& lines) {
  std::vector<std::string_view> sides;
  sides.reserve(region.ours_lines.size() + region.theirs_lines.size());
  for (const auto& l : region.ours_lines) sides.emplace_back(l);
  for (const auto& l : region.theirs_lines) sides.emplace_back(l);
  std::unordered_map<std::string_view, std::size_t> first;
  // Walking backwards lets the lowest index win for a repeated line: a, b, a leaves a at 0.
  for (std::size_t i = sides.size(); i-- > 0;) first[sides[i]] = i;

  out.push_back('[');
  bool open = false;  // a range [from, to) not yet written
  std::size_t from = 0, to = 0;
  bool written = false;
  const auto separate = [&] {
    if (written) out.push_back(',');
    written = true;
  };
  const auto close = [&] {
    if (!open) return;
    separate();
    range(out, from, to);
    open = false;
  };
  for (const auto& line : lines) {
    // Extending the open range comes before the lookup, so a run passes over repeated lines. With
    // ours a, b and theirs a, c, the resolution a, b, a, c becomes [[0,4]]; the lookup alone would
    // send the second a back to 0. The order c, a gives [[3,4],[0,1]].
    if (open && to < sides.size() && sides[to] == line) {
      ++to;
      continue;
    }
    close();
    if (const auto it = first.find(line); it != first.end()) {
      open = true;
      from = it->second;
      to = from + 1;
      continue;
    }
    separate();
    append_json_string(out, line);
  }
  // The last range is still pending when the lines run out and would otherwise be lost.
  close();
  out.push_back(']');
}

// Per line null, or the run lengths of its segments, alternating equal and changed, starting
// with equal (possibly 0).
void word_runs(std::string& out, const std::vector<wd::LineSegments>& entries) {
  out.push_back('[');
  bool first_line = true;
  for (const auto& entry : entries) {
    if (!first_line) out.push_back(',');
    first_line = false;
    if (!entry) {
      out += "null";
      continue;
    }
    out.push_back('[');
    // Starting as equal makes a line that begins with a change flush a zero first: changed, equal,
    // equal gives [0,1,2].
    bool equal = true;  // the kind of the run being counted
    std::size_t count = 0;
    bool first = true;
    const auto flush = [&] {
      if (!first) out.push_back(',');
      first = false;
      number(out, count);
    };
    for (const auto& segment : *entry) {
      const bool is_equal = segment.type == wd::SegmentType::Equal;
      if (is_equal != equal) {
        flush();
        equal = is_equal;
        count = 0;
      }
      ++count;
    }
    // The count is zero here only for an entry without segments, which is written as [] and so
    // stays distinct from null.
    if (count != 0) flush();
    out.push_back(']');
  }
  out.push_back(']');
}

void conflict_json(std::string& out, const cm::ConflictRegion& region,
                   const conflict_prepare::ConflictAnalysis& a) {
  out.push_back('{');
  const auto resolution = a.auto_resolutions.find(region.id);
  if (resolution != a.auto_resolutions.end()) {
    out += "\"auto\":{\"choice\":\"";
    // The names go between the quotes unescaped, so they must not contain quotes or backslashes.
    out += cc::choice_name(resolution->second.choice);
    out += "\",\"lines\":";
    resolution_lines(out, region, resolution->second.lines);
    out += ",\"strategy\":\"";
    out += cc::strategy_name(resolution->second.strategy);
    out += "\"},";
  }
  out += "\"class\":\"";
  const auto cls = a.classifications.find(region.id);
  // A region without a classification is reported as Logic, so the key is present for every
  // conflict.
  out += cc::class_name(cls != a.classifications.end() ? cls->second : cc::ConflictClass::Logic);
  out += "\",\"labels\":[";
  append_json_string(out, region.ours_label);
  out.push_back(',');
  if (region.base_label) {
    append_json_string(out, *region.base_label);
  } else {
    out += "null";
  }
  out.push_back(',');
  append_json_string(out, region.theirs_label);
  out += "],\"markers\":[";
  // With start 10, two ours lines, three base lines and one theirs line, the base marker is at 13,
  // the separator at 17 and the end marker at 19, one before the exclusive `end_line` of 20.
  // Without base lines, 13 is the separator itself.
  const std::size_t after_ours = region.start_line + 1 + region.ours_lines.size();
  const std::size_t separator =
      region.base_lines ? after_ours + 1 + region.base_lines->size() : after_ours;
  number(out, region.start_line);
  out.push_back(',');
  out += region.base_lines ? std::to_string(after_ours) : "-1";
  out.push_back(',');
  number(out, separator);
  out.push_back(',');
  number(out, region.end_line - 1);
  out.push_back(']');
  const auto words = a.word_diffs.find(region.id);
  // As the optional last key, this brings its own leading comma, while `auto`, the optional first
  // one, ends with a comma.
  if (words != a.word_diffs.end()) {
    out += ",\"words\":{\"ours\":";
    word_runs(out, words->second.ours);
    out += ",\"theirs\":";
    word_runs(out, words->second.theirs);
    out.push_back('}');
  }
  out.push_back('}');
}

}  // namespace

std::string prepared_conflict_json(const conflict_prepare::PreparedConflictFile& prepared) {
  const auto& a = prepared.analysis;
  std::string out;
  // The four texts, plus a few numbers per region and per word run.
  out.reserve(prepared.base.size() + prepared.ours.size() + prepared.theirs.size() +
              prepared.working.size() + prepared.working.size() / 4 + 4096);
  out += "{\"autoResolvedCount\":";
  number(out, a.auto_resolutions.size());
  out += ",\"base\":";
  append_json_string(out, prepared.base);
  out += ",\"conflictCount\":";
  number(out, a.parse.conflict_count);
  out += ",\"hasBase\":";
  // Presence comes from the stages, since an empty text could equally be an empty file.
  out += prepared.stages.base ? "true" : "false";
  out += ",\"hasDiff3\":";
  out += a.parse.has_diff3 ? "true" : "false";
  out += ",\"hasOurs\":";
  out += prepared.stages.ours ? "true" : "false";
  out += ",\"hasTheirs\":";
  out += prepared.stages.theirs ? "true" : "false";
  out += ",\"ours\":";
  append_json_string(out, prepared.ours);
  out += ",\"regions\":[";
  bool first = true;
  for (const auto& region : a.parse.regions) {
    if (!first) out.push_back(',');
    first = false;
    // The reader tells the two kinds apart by shape: an array is clean, an object is a conflict.
    if (region.type == cm::RegionType::Clean) {
      range(out, region.start_line, region.end_line);
    } else {
      conflict_json(out, region, a);
    }
  }
  out += "],\"suggestedForAi\":[";
  for (std::size_t i = 0; i < a.suggested_for_ai.size(); ++i) {
    if (i != 0) out.push_back(',');
    number(out, a.suggested_for_ai[i]);
  }
  out += "],\"textMergeable\":";
  out += prepared.text_mergeable ? "true" : "false";
  out += ",\"theirs\":";
  append_json_string(out, prepared.theirs);
  out += ",\"working\":";
  append_json_string(out, prepared.working);
  out.push_back('}');
  return out;
}

}  // namespace korvane::app
