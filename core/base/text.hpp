#pragma once
// Text helpers shared by the runner, the parsers and the error model. Everything here is
// byte-oriented UTF-8; nothing allocates more than its result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::text {

// Decodes bytes as UTF-8, replacing each invalid sequence (maximal subpart) by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Lower-cases for matching. ASCII letters, plus the few non-ASCII characters whose
// lower-case form is an ASCII letter (KELVIN SIGN), so a substring test behaves like a
// full Unicode lower-casing for ASCII phrases.
std::string lower_for_match(std::string_view s);

bool contains(std::string_view haystack, std::string_view needle);
bool starts_with(std::string_view s, std::string_view prefix);

// Lines: cut at "\n", a "\r" directly before it goes too; a final "\n" makes no empty
// last line; an empty text has no lines.
std::vector<std::string_view> lines(std::string_view s);

// The first n-1 separators cut; the last field keeps the rest of the text.
std::vector<std::string_view> splitn(std::string_view s, std::string_view sep, std::size_t n);
// Every separator cuts; empty fields kept.
std::vector<std::string_view> split(std::string_view s, std::string_view sep);
// The NUL-terminated fields of a -z listing; a last field without its NUL counts too.
std::vector<std::string_view> nul_fields(std::string_view s);
// Runs of white space cut; no empty fields.
std::vector<std::string_view> split_whitespace(std::string_view s);

// Decimal numbers: an optional sign ("+" only for unsigned) and one or more ASCII
// digits, nothing else; absent when unreadable or out of range.
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::uint64_t> parse_u64(std::string_view s);
std::optional<std::int64_t> parse_i64(std::string_view s);

// An RFC 3339 time ("2026-01-01T00:00:30Z", "2026-01-01T01:00:30.25+01:00") in seconds since
// the epoch, fractions dropped; nothing for any other text.
std::optional<std::int64_t> rfc3339_seconds(std::string_view s);

// Cuts a stream of output pieces (a child's standard error, say) into the texts between
// carriage returns and line feeds: progress lines are redrawn with carriage returns. Lines
// are cut on bytes and decoded whole, since a piece may end inside a multi-byte character.
// Only the unfinished tail is kept; a last piece without a line end is never handed out.
class LineCutter {
 public:
  // Calls `line` with each finished, trimmed, non-empty line.
  template <class OnLine>
  void feed(std::string_view bytes, OnLine&& line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') continue;
      pending_.append(bytes.substr(start, i - start));
      start = i + 1;
      const std::string decoded = utf8_lossy(pending_);
      pending_.clear();
      const std::string_view trimmed = trim(decoded);
      if (!trimmed.empty()) line(trimmed);
    }
    pending_.append(bytes.substr(start));
  }

 private:
  std::string pending_;
};

}  // namespace korvane::text
