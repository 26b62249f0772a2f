#include "core/merge/conflict_markers.hpp"

#include "core/base/text.hpp"

namespace korvane::conflict_markers {
namespace {

constexpr std::size_t kMarkerLen = 7;

bool is_start(std::string_view line) { return line.starts_with("<<<<<<<"); }
bool is_base(std::string_view line) { return line.starts_with("|||||||"); }
bool is_end(std::string_view line) { return line.starts_with(">>>>>>>"); }
// "========" (eight) or "======= x" is content, not a separator.
bool is_separator(std::string_view line) {
  return line.starts_with("=======") && text::trim(line.substr(kMarkerLen)).empty();
}

std::string label_of(std::string_view marker_line) {
  return std::string(text::trim(marker_line.substr(kMarkerLen)));
}

std::vector<std::string> copy_lines(const std::vector<std::string_view>& lines, std::size_t from,
                                    std::size_t to) {
  std::vector<std::string> out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) out.emplace_back(lines[i]);
  return out;
}

enum class Section { Ours, Base, Theirs };

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    out.push_back(piece);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

ConflictParseResult parse_conflict_markers(std::string_view text) {
  const auto lines = split_lines(text);
  const std::size_t n = lines.size();
  ConflictParseResult out;
  std::uint32_t next_id = 0;
  std::size_t clean_start = 0;

  const auto emit_clean = [&](std::size_t from, std::size_t to) {
    ConflictRegion region;
    region.id = next_id++;
    region.type = RegionType::Clean;
    region.start_line = from;
    region.end_line = to;
    region.lines = copy_lines(lines, from, to);
    out.regions.push_back(std::move(region));
  };

  std::size_t scan = 0;
  while (true) {
    std::size_t j = scan;
    while (j < n && !is_start(lines[j])) ++j;
    if (j == n) break;
    if (clean_start < j) {
      emit_clean(clean_start, j);
      clean_start = j;
    }

    ConflictRegion conflict;
    conflict.type = RegionType::Conflict;
    conflict.start_line = j;
    conflict.ours_label = label_of(lines[j]);
    Section section = Section::Ours;
    std::size_t k = j + 1;
    bool closed = false;
    for (; k < n; ++k) {
      const std::string_view line = lines[k];
      if (section == Section::Ours) {
        if (is_base(line)) {
          out.has_diff3 = true;
          conflict.base_lines.emplace();
          auto base_label = label_of(line);
          if (!base_label.empty()) conflict.base_label = std::move(base_label);
          section = Section::Base;
        } else if (is_separator(line)) {
          section = Section::Theirs;
        } else {
          conflict.ours_lines.emplace_back(line);
        }
      } else if (section == Section::Base) {
        if (is_separator(line)) {
          section = Section::Theirs;
        } else {
          conflict.base_lines->emplace_back(line);
        }
      } else if (is_end(line)) {
        closed = true;
        break;
      } else {
        conflict.theirs_lines.emplace_back(line);
      }
    }

    if (closed) {
      conflict.theirs_label = label_of(lines[k]);
      conflict.id = next_id++;
      conflict.end_line = k + 1;
      out.regions.push_back(std::move(conflict));
      ++out.conflict_count;
      clean_start = k + 1;
      scan = k + 1;
      continue;
    }

    // The conflict opened at j runs out of lines, and so does every conflict opened by a
    // later start marker: wherever that marker sits, the later conflict reaches the theirs
    // section no earlier than this one did (at the first separator after it, or already
    // past), and this one found no end marker from there on. So the rest of the text is
    // clean, cut at each later start marker, and needs no rescan per marker (which would
    // be quadratic on a text full of unclosed markers). A later conflict still sets the
    // diff3 flag when a base marker comes before any separator after its start marker.
    bool open_in_ours = false;
    for (std::size_t i = j + 1; i < n; ++i) {
      const std::string_view line = lines[i];
      if (is_start(line)) {
        emit_clean(clean_start, i);
        clean_start = i;
        open_in_ours = true;
      } else if (is_base(line)) {
        if (open_in_ours) out.has_diff3 = true;
        open_in_ours = false;
      } else if (is_separator(line)) {
        open_in_ours = false;
      }
    }
    break;
  }

  if (clean_start < n) emit_clean(clean_start, n);
  return out;
}

}  // namespace korvane::conflict_markers
