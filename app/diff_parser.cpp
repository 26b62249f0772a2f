/*
 * Classifies the text of a one-file diff and, when it has hunks to show, turns each line from the
 * first hunk on into a display row, then writes rows and result as JSON. parse_diff splits the
 * text into views, picks a status, and walks the lines with two running line numbers that each
 * hunk header resets. The views point into the input string, so the rows copy what they keep
 * before that string is moved into the result.
 */
#include "app/diff_parser.hpp"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace korvane::app {

namespace {

using nlohmann::json;

// The version line of a Git LFS pointer file (pointer format version 1): 42 bytes.
constexpr std::string_view kLfsVersion = "version https://git-lfs.github.com/spec/v1";
static_assert(kLfsVersion.size() == 42);

bool begins(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// Matches at column zero. Content lines inside a hunk start with a space, "+" or "-", so a text
// file that quotes one of these phrases is not taken for binary.
bool is_binary(const std::vector<std::string_view>& lines) {
  for (std::string_view l : lines) {
    if (begins(l, "Binary files ") || begins(l, "GIT binary patch")) return true;
  }
  return false;
}

// All three pointer lines must occur, in whatever order. Leading "+", "-" and spaces are skipped,
// so added, removed and context lines count alike.
bool is_lfs_pointer(const std::vector<std::string_view>& lines) {
  bool version = false, oid = false, size = false;
  for (std::string_view l : lines) {
    const std::size_t skip = l.find_first_not_of("+- ");
    const std::string_view rest =
        skip == std::string_view::npos ? std::string_view{} : l.substr(skip);
    if (begins(rest, kLfsVersion)) {
      version = true;
    } else if (begins(rest, "oid sha256:")) {
      // "size " is five characters, so index 5 is the first digit: "+size 12" leaves "size 12" and
      // tests '1'. The length check comes first to keep that index in range.
      oid = true;
    } else if (rest.size() >= 6 && begins(rest, "size ") && rest[5] >= '0' && rest[5] <= '9') {
      size = true;
    }
  }
  return version && oid && size;
}

// Unsigned addition wraps, and a wrapped sum is smaller than either operand: 4294967295 + 2 gives
// 1, which is answered as 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// The views point into the parsed line, so a Header must not outlive the diff text.
struct Header {
  HunkRange old_side;
  HunkRange new_side;
  std::string_view context;
  std::string_view raw_header;
};

// A line that begins with "@@ ": its ranges, when it is a well-formed hunk header.
std::optional<Header> parse_header(std::string_view line) {
  // The caller has checked for "@@ ", so three characters can be dropped. For "@@ -12,5 +12,7 @@
  // int main()" close is 11, the ranges are "-12,5" and "+12,7", raw_header is the first 3 + 11 +
  // 3 = 17 characters, and context is "int main()".
  const std::string_view rest = line.substr(3);
  const std::size_t close = rest.find(" @@");
  if (close == std::string_view::npos) return std::nullopt;
  const auto pieces = text::split_whitespace(rest.substr(0, close));
  if (pieces.size() < 2 || !begins(pieces[0], "-") || !begins(pieces[1], "+")) return std::nullopt;
  Header h;
  h.old_side = parse_range(pieces[0].substr(1));
  h.new_side = parse_range(pieces[1].substr(1));
  h.context = text::trim(rest.substr(close + 3));
  h.raw_header = line.substr(0, 3 + close + 3);
  return h;
}

}  // namespace

const char* to_string(DiffStatus status) {
  switch (status) {
    case DiffStatus::Empty: return "empty";
    case DiffStatus::Binary: return "binary";
    case DiffStatus::LfsPointer: return "lfs-pointer";
    case DiffStatus::NoHunks: return "no-hunks";
    case DiffStatus::Ok: return "ok";
  }
  return "empty";
}

const char* to_string(LineKind kind) {
  switch (kind) {
    case LineKind::Hunk: return "hunk";
    case LineKind::Add: return "add";
    case LineKind::Del: return "del";
    case LineKind::Ctx: return "ctx";
    case LineKind::NoNewline: return "no-newline";
  }
  return "ctx";
}

// "12,5" gives {12, 5} and "12" gives {12, 1}. An explicit zero count is kept, so "0,0" gives {0,
// 0}.
HunkRange parse_range(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return {text::parse_u32(text).value_or(0), 1};
  return {text::parse_u32(text.substr(0, comma)).value_or(0),
          text::parse_u32(text.substr(comma + 1)).value_or(1)};
}

ParsedDiff parse_diff(std::string text) {
  ParsedDiff out;
  // Text of nothing but whitespace counts as empty, yet raw still receives it as it came.
  if (text::trim(text).empty()) {
    out.status = DiffStatus::Empty;
    out.raw = std::move(text);
    return out;
  }
  const std::vector<std::string_view> lines = text::lines(text);
  // The line count stands for "no hunk found". Lines before the first hunk get no row, which keeps
  // the "--- " and "+++ " file headers from being read as a removal and an addition.
  std::size_t first_hunk = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (begins(lines[i], "@@")) {
      first_hunk = i;
      break;
    }
  }

  // The order decides: the diff of a pointer file has ordinary hunks too, so it must be recognised
  // before the hunks are considered.
  if (is_binary(lines)) {
    out.status = DiffStatus::Binary;
  } else if (is_lfs_pointer(lines)) {
    out.status = DiffStatus::LfsPointer;
  } else if (first_hunk == lines.size()) {
    out.status = DiffStatus::NoHunks;
  } else {
    out.status = DiffStatus::Ok;
    // Trailing empty lines would otherwise become context rows. The first hunk line is not empty,
    // so at least one row remains.
    std::size_t end = lines.size();
    while (end > first_hunk && lines[end - 1].empty()) --end;
    out.parsed.resize(end - first_hunk);

    // Numbers wrap like the unsigned 32-bit counters they are.
    std::uint32_t old_num = 0, new_num = 0, hunks = 0;
    bool old_seen = false, new_seen = false;
    for (std::size_t i = first_hunk; i < end; ++i) {
      const std::string_view l = lines[i];
      ParsedLine& p = out.parsed[i - first_hunk];
      std::optional<Header> header;
      // A malformed header leaves this unset. The line then falls through to the context branch
      // and the counters run on instead of being reset.
      if (!l.empty() && begins(l, "@@ ")) header = parse_header(l);
      if (header) {
        p.type = LineKind::Hunk;
        p.hunk_num = ++hunks;
        p.start_line = header->old_side.start;
        // "-12,5" gives 17, so the last old line is 16. The zero test keeps "-0,0", as for a new
        // file, from wrapping to 4294967295.
        const std::uint32_t sum = saturating_add(header->old_side.start, header->old_side.count);
        p.end_line = sum == 0 ? 0 : sum - 1;
        p.context = std::string(header->context);
        p.raw_header = std::string(header->raw_header);
        old_num = header->old_side.start;
        new_num = header->new_side.start;
      } else if (begins(l, "\\ ")) {
        // This marker is not a line of either side, so neither counter moves.
        p.type = LineKind::NoNewline;
      } else if (begins(l, "-")) {
        p.type = LineKind::Del;
        p.line = std::string(l);
        // The row takes the current number and the counter then moves on. After "-12,5 +12,7" two
        // removals get 12 and 13, and the next addition still gets 12.
        p.old_num = old_num++;
        old_seen = true;
      } else if (begins(l, "+")) {
        p.type = LineKind::Add;
        p.line = std::string(l);
        p.new_num = new_num++;
        new_seen = true;
      } else {
        // Context, an empty line, and a line that only looks like a header.
        p.type = LineKind::Ctx;
        p.line = std::string(l);
        p.old_num = old_num++;
        p.new_num = new_num++;
        old_seen = new_seen = true;
      }
    }
    // A diff with just additions or just removals needs one column; a single context row is enough
    // to need both.
    out.show_both_gutters = old_seen && new_seen;
  }
  // Moving the text may invalidate the views in lines, so this has to follow the loop.
  out.raw = std::move(text);
  return out;
}

void to_json(json& out, const ParsedLine& line) {
  // Keys are put in in sorted order with an end hint: a diff of a large file has hundreds
  // of thousands of lines, and a plain insert per key costs a search each.
  json::object_t o;
  // The end hint pays off while keys arrive in ascending order. A new key belongs at its sorted
  // place within its case, and before "type", which is added last.
  const auto put = [&o](const char* key, json value) {
    o.emplace_hint(o.end(), key, std::move(value));
  };
  switch (line.type) {
    case LineKind::Hunk:
      put("context", line.context);
      put("endLine", line.end_line);
      put("hunkNum", line.hunk_num);
      put("rawHeader", line.raw_header);
      put("startLine", line.start_line);
      break;
    case LineKind::Add:
      put("line", line.line);
      put("newNum", line.new_num);
      put("oldNum", nullptr);
      break;
    case LineKind::Del:
      put("line", line.line);
      put("newNum", nullptr);
      put("oldNum", line.old_num);
      break;
    case LineKind::Ctx:
      put("line", line.line);
      put("newNum", line.new_num);
      put("oldNum", line.old_num);
      break;
    case LineKind::NoNewline: break;
  }
  put("type", to_string(line.type));
  out = json(std::move(o));
}

void to_json(json& out, const ParsedDiff& diff) {
  json lines = json::array();
  // The json type has no reserve of its own, so the underlying array is reached directly to avoid
  // regrowing. Each push_back below converts its row through the ParsedLine overload.
  lines.get_ref<json::array_t&>().reserve(diff.parsed.size());
  for (const ParsedLine& line : diff.parsed) lines.push_back(line);
  out = json::object();
  out["status"] = to_string(diff.status);
  out["parsed"] = std::move(lines);
  out["showBothGutters"] = diff.show_both_gutters;
  out["raw"] = diff.raw;
}

}  // namespace korvane::app
