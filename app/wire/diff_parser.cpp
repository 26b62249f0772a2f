#include "app/wire/diff_parser.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/wire/json_text.hpp"
#include "core/base/text.hpp"

namespace korvane::app {

namespace {

using nlohmann::json;

// The version line of a Git LFS pointer file (pointer format version 1): 42 bytes.
constexpr std::string_view kLfsVersion = "version https://git-lfs.github.com/spec/v1";
static_assert(kLfsVersion.size() == 42);

bool begins(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// Cuts a text into lines as text::lines does ("\n" ends a line and a "\r" just before it
// goes too; no empty line after a final "\n"), one at a time: the diff of a large file has
// hundreds of thousands of lines, and a list of them all would be megabytes of its own.
class LineReader {
 public:
  explicit LineReader(std::string_view text, std::size_t from = 0) : text_(text), pos_(from) {}

  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t nl = text_.find('\n', pos_);
    const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
    std::size_t cut = end;
    if (nl != std::string_view::npos && cut > pos_ && text_[cut - 1] == '\r') --cut;
    start_ = pos_;
    line = text_.substr(pos_, cut - pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    return true;
  }
  // Where the line that next() gave last begins in the text.
  std::size_t start() const { return start_; }

 private:
  std::string_view text_;
  std::size_t pos_;
  std::size_t start_ = 0;
};

bool is_binary_mark(std::string_view l) {
  return begins(l, "Binary files ") || begins(l, "GIT binary patch");
}

// The three lines of a Git LFS pointer, on added or removed lines, in any order.
struct LfsMarks {
  bool version = false, oid = false, size = false;

  void see(std::string_view l) {
    const std::size_t skip = l.find_first_not_of("+- ");
    const std::string_view rest =
        skip == std::string_view::npos ? std::string_view{} : l.substr(skip);
    if (begins(rest, kLfsVersion)) {
      version = true;
    } else if (begins(rest, "oid sha256:")) {
      oid = true;
    } else if (rest.size() >= 6 && begins(rest, "size ") && rest[5] >= '0' && rest[5] <= '9') {
      size = true;
    }
  }
  bool all() const { return version && oid && size; }
};

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

struct Header {
  HunkRange old_side;
  HunkRange new_side;
  std::string_view context;
  std::string_view raw_header;
};

// A line that begins with "@@ ": its ranges, when it is a well-formed hunk header.
std::optional<Header> parse_header(std::string_view line) {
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

// The old side's last line: start + count - 1, saturating, and 0 for an empty range at 0.
std::uint32_t end_line_of(const HunkRange& old_side) {
  const std::uint32_t sum = saturating_add(old_side.start, old_side.count);
  return sum == 0 ? 0 : sum - 1;
}

// A diff's status and, when it is Ok, where its body lies.
struct Body {
  std::string_view text;
  DiffStatus status = DiffStatus::Empty;
  std::size_t first = 0;      // the index of the first line that begins with "@@"
  std::size_t first_pos = 0;  // where that line begins in the text
  std::size_t end = 0;        // the index past the last line that is not empty
};

Body classify(std::string_view text) {
  Body b{.text = text};
  if (text::trim(text).empty()) return b;
  bool binary = false, hunks = false;
  LfsMarks lfs;
  LineReader lines(text);
  std::size_t i = 0;
  for (std::string_view l; lines.next(l); ++i) {
    if (!hunks && begins(l, "@@")) {
      hunks = true;
      b.first = i;
      b.first_pos = lines.start();
    }
    if (!l.empty()) b.end = i + 1;
    binary = binary || is_binary_mark(l);
    lfs.see(l);
  }
  if (binary) {
    b.status = DiffStatus::Binary;
  } else if (lfs.all()) {
    b.status = DiffStatus::LfsPointer;
  } else if (!hunks) {
    b.status = DiffStatus::NoHunks;
  } else {
    b.status = DiffStatus::Ok;
  }
  return b;
}

// The one walk over the body of an Ok diff, for both the rows and the outline: calls
// on_hunk(index, hunk number, header) for a hunk header and on_row(index, line, kind, old,
// new) for every other line, with the numbers that row shows. Answers whether both gutters
// are needed.
template <class OnHunk, class OnRow>
bool walk_body(const Body& b, OnHunk&& on_hunk, OnRow&& on_row) {
  // Numbers wrap like the unsigned 32-bit counters they are.
  std::uint32_t old_num = 0, new_num = 0, hunks = 0;
  bool old_seen = false, new_seen = false;
  LineReader lines(b.text, b.first_pos);
  std::string_view l;
  for (std::size_t i = b.first; i < b.end && lines.next(l); ++i) {
    std::optional<Header> header;
    if (begins(l, "@@ ")) header = parse_header(l);
    if (header) {
      on_hunk(i, ++hunks, *header);
      old_num = header->old_side.start;
      new_num = header->new_side.start;
    } else if (begins(l, "\\ ")) {
      on_row(i, l, LineKind::NoNewline, 0u, 0u);
    } else if (begins(l, "-")) {
      on_row(i, l, LineKind::Del, old_num++, 0u);
      old_seen = true;
    } else if (begins(l, "+")) {
      on_row(i, l, LineKind::Add, 0u, new_num++);
      new_seen = true;
    } else {
      // Context, an empty line, and a line that only looks like a header.
      on_row(i, l, LineKind::Ctx, old_num++, new_num++);
      old_seen = new_seen = true;
    }
  }
  return old_seen && new_seen;
}

// The outline of an Ok body: its hunk headers, located by their line index in the text.
DiffOutline outline_body(const Body& b) {
  DiffOutline out;
  out.status = DiffStatus::Ok;
  out.show_both_gutters = walk_body(
      b,
      [&](std::size_t i, std::uint32_t num, const Header& h) {
        out.hunks.push_back(DiffHunk{.hunk_num = num,
                                     .start_line = h.old_side.start,
                                     .end_line = end_line_of(h.old_side),
                                     .context = std::string(h.context),
                                     .raw_header = std::string(h.raw_header),
                                     .old_start = h.old_side.start,
                                     .new_start = h.new_side.start,
                                     .raw_line = i});
      },
      [](std::size_t, std::string_view, LineKind, std::uint32_t, std::uint32_t) {});
  return out;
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

HunkRange parse_range(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return {text::parse_u32(text).value_or(0), 1};
  return {text::parse_u32(text.substr(0, comma)).value_or(0),
          text::parse_u32(text.substr(comma + 1)).value_or(1)};
}

ParsedDiff parse_diff(std::string text) {
  ParsedDiff out;
  {
    const Body b = classify(text);
    out.status = b.status;
    if (b.status == DiffStatus::Ok) {
      out.parsed.resize(b.end - b.first);
      out.show_both_gutters = walk_body(
          b,
          [&](std::size_t i, std::uint32_t num, const Header& h) {
            ParsedLine& p = out.parsed[i - b.first];
            p.type = LineKind::Hunk;
            p.hunk_num = num;
            p.start_line = h.old_side.start;
            p.end_line = end_line_of(h.old_side);
            p.context = std::string(h.context);
            p.raw_header = std::string(h.raw_header);
          },
          [&](std::size_t i, std::string_view line, LineKind kind, std::uint32_t old_num,
              std::uint32_t new_num) {
            ParsedLine& p = out.parsed[i - b.first];
            p.type = kind;
            if (kind == LineKind::NoNewline) return;
            p.line = std::string(line);
            p.old_num = old_num;
            p.new_num = new_num;
          });
    }
  }  // `b` points into `text`: gone before the text moves
  out.raw = std::move(text);
  return out;
}

DiffOutline outline_diff(std::string_view text) {
  const Body b = classify(text);
  if (b.status == DiffStatus::Ok) return outline_body(b);
  DiffOutline out;
  out.status = b.status;
  return out;
}

DiffOutline outline_page(std::string_view text) {
  // Every line of a page is a body line: the body is the whole text.
  Body b{.text = text, .status = DiffStatus::Ok};
  LineReader lines(text);
  for (std::string_view l; lines.next(l);) ++b.end;
  return outline_body(b);
}

void to_json(json& out, const ParsedLine& line) {
  // Keys are put in in sorted order with an end hint: a diff of a large file has hundreds
  // of thousands of lines, and a plain insert per key costs a search each.
  json::object_t o;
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

namespace {

// How long each byte is in JSON text: 0 for a byte copied as it is (multi-byte UTF-8
// included), else the length of its escape sequence, as nlohmann's dump writes them.
constexpr auto kEscape = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 6;  // \u00XX
  for (unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) t[c] = 2;
  return t;
}();

// Writes the kEscape[c] bytes that stand for `c`.
void write_escape(char* to, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  to[0] = '\\';
  switch (c) {
    case '\b': to[1] = 'b'; return;
    case '\t': to[1] = 't'; return;
    case '\n': to[1] = 'n'; return;
    case '\f': to[1] = 'f'; return;
    case '\r': to[1] = 'r'; return;
    case '"': to[1] = '"'; return;
    case '\\': to[1] = '\\'; return;
    default:
      to[1] = 'u';
      to[2] = to[3] = '0';
      to[4] = kHex[c >> 4];
      to[5] = kHex[c & 0xF];
  }
}

void append_number(std::string& out, std::uint64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// The file-diff answer around `text`, with `members` (whose keys sort between "hunks" and
// "raw", each with its leading comma) after the hunks.
bool make_answer_json(std::string& text, const DiffOutline& outline, std::string_view members) {
  std::size_t extra = 0;
  bool ascii = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    extra += kEscape[c] ? kEscape[c] - 1u : 0u;
    ascii &= c < 0x80;
  }
  if (!ascii && !text::is_valid_utf8(text)) return false;

  std::string head = R"({"hunks":[)";
  for (const DiffHunk& h : outline.hunks) {
    if (&h != outline.hunks.data()) head.push_back(',');
    head.append(R"({"context":)");
    append_json_string(head, h.context);
    head.append(R"(,"endLine":)");
    append_number(head, h.end_line);
    head.append(R"(,"hunkNum":)");
    append_number(head, h.hunk_num);
    head.append(R"(,"newStart":)");
    append_number(head, h.new_start);
    head.append(R"(,"oldStart":)");
    append_number(head, h.old_start);
    head.append(R"(,"rawHeader":)");
    append_json_string(head, h.raw_header);
    head.append(R"(,"rawLine":)");
    append_number(head, h.raw_line);
    head.append(R"(,"startLine":)");
    append_number(head, h.start_line);
    head.push_back('}');
  }
  head.append("]").append(members).append(R"(,"raw":")");
  std::string tail = R"(","showBothGutters":)";
  tail.append(outline.show_both_gutters ? "true" : "false");
  tail.append(R"(,"status":")").append(to_string(outline.status)).append("\"}");

  // The text is escaped where it lies, from its end backwards: every byte moves to or past
  // the place it is read from, so nothing is overwritten before it is read, and the diff
  // of a large file never needs a second buffer of its size.
  const std::size_t read_end = text.size();
  const std::size_t body_end = head.size() + read_end + extra;
  text.resize(body_end + tail.size());
  char* const p = text.data();
  std::size_t r = read_end, w = body_end;
  while (r > 0) {
    std::size_t run = r;
    while (run > 0 && !kEscape[static_cast<unsigned char>(p[run - 1])]) --run;
    w -= r - run;
    std::memmove(p + w, p + run, r - run);
    r = run;
    if (r == 0) break;
    const auto c = static_cast<unsigned char>(p[--r]);
    w -= kEscape[c];
    write_escape(p + w, c);
  }
  std::memcpy(p, head.data(), head.size());
  std::memcpy(p + body_end, tail.data(), tail.size());
  return true;
}

}  // namespace

bool make_file_diff_json(std::string& text, const DiffOutline& outline) {
  return make_answer_json(text, outline, {});
}

bool make_file_page_json(std::string& text, const DiffOutline& outline,
                         std::optional<std::uint64_t> next) {
  std::string extra = R"(,"nextOffset":)";
  if (next) {
    append_number(extra, *next);
  } else {
    extra.append("null");
  }
  return make_answer_json(text, outline, extra);
}

void to_json(json& out, const DiffHunk& h) {
  out = json{{"context", h.context},   {"endLine", h.end_line},     {"hunkNum", h.hunk_num},
             {"newStart", h.new_start}, {"oldStart", h.old_start},   {"rawHeader", h.raw_header},
             {"rawLine", h.raw_line},   {"startLine", h.start_line}};
}

json file_diff_value(std::string_view raw, const DiffOutline& outline) {
  return json{{"status", to_string(outline.status)},
              {"showBothGutters", outline.show_both_gutters},
              {"raw", raw},
              {"hunks", outline.hunks}};
}

}  // namespace korvane::app
