/*
 * Reads raw bytes as UTF-8 and cuts, trims and parses the text in them. valid_seq_len holds the
 * encoding rules; decoding, lossy conversion, the validity check and trimming from the end rest on
 * it, and one number template serves the three integer parsers. Results of type string_view are
 * slices of the caller's text, which must outlive them. Unreadable input shows up as U+FFFD, false
 * or an empty optional, so callers have to test the result.
 */
#include "core/base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

namespace korvane::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there do not start
// one. For an invalid start, *bad receives the length of the maximal subpart to replace.
std::size_t valid_seq_len(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The caller must ensure i < s.size(): this first read has no bounds test, unlike the
  // continuation bytes further down.
  const unsigned char c = b(i);
  const std::size_t n = s.size();
  *bad = 1;
  if (c < 0x80) return 1;
  std::size_t need = 0;
  // Only the second byte's range depends on the lead byte; later ones are 80 to BF. The narrower
  // ranges refuse overlong forms (E0 80 80), surrogates (ED A0 80) and values above U+10FFFF (F4
  // 90 80 80).
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only spell ASCII characters in two bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2; lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    need = 2;
  } else if (c == 0xED) {
    need = 2; hi = 0x9F;
  } else if (c == 0xF0) {
    need = 3; lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3; hi = 0x8F;
  } else {
    // A stray continuation byte, C0, C1, or F5 and above. *bad is still 1, so just this byte is
    // replaced.
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // Text that ends inside a sequence stops here: for a final E2 82 the loop leaves k at 2, and
    // both bytes become one replacement.
    if (i + k >= n) break;
    const unsigned char d = b(i + k);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (d < l || d > h) break;
  }
  if (k == need + 1) return need + 1;
  *bad = k;  // lead byte plus the continuation bytes that were still valid
  return 0;
}

// Decodes one code point at s[i] of valid UTF-8; returns its length.
std::size_t decode(std::string_view s, std::size_t i, char32_t* cp) {
  std::size_t bad = 0;
  const std::size_t len = valid_seq_len(s, i, &bad);
  // The returned length is at least 1 even for invalid bytes, so loops that advance by it cannot
  // stall.
  if (len == 0) { *cp = 0xFFFD; return bad; }
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1: *cp = b(0); break;
    // C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    case 2: *cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: *cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default:
      *cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of a trailing white-space character ending at s[end-1], or 0.
std::size_t trailing_ws_len(std::string_view s, std::size_t end) {
  // A UTF-8 character has at most four bytes, so looking further back is pointless.
  const std::size_t max_back = end < 4 ? end : 4;
  for (std::size_t len = 1; len <= max_back; ++len) {
    const std::size_t start = end - len;
    const auto lead = static_cast<unsigned char>(s[start]);
    if ((lead & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t bad = 0;
    // The sequence must end exactly at end. In "a\x80" the lead found is "a" with length 1, not 2,
    // so the stray byte counts as text and trimming stops.
    if (valid_seq_len(s, start, &bad) != len) return 0;
    char32_t cp = 0;
    decode(s, start, &cp);
    return is_white_space(cp) ? len : 0;
  }
  return 0;
}

template <class T>
std::optional<T> parse_decimal(std::string_view s, bool allow_minus) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // For unsigned types a "-" stays in s and fails the digit test below, so even "-0" is refused.
  if (s.front() == '+' || (allow_minus && s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Also refuses a second sign, as in "+-5".
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude wide enough to hold the most negative value.
  unsigned long long mag = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  // from_chars reports an error for digits beyond 64 bits, such as 18446744073709551616.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    const auto max = static_cast<unsigned long long>(std::numeric_limits<T>::max());
    if (negative) {
      if (mag > max + 1) return std::nullopt;
      // The most negative value has no positive counterpart in T: for 64 bits the magnitude
      // 9223372036854775808 is one above max, so it is returned directly instead of being negated.
      if (mag == max + 1) return std::numeric_limits<T>::min();
      return static_cast<T>(-static_cast<T>(mag));
    }
    if (mag > max) return std::nullopt;
    return static_cast<T>(mag);
  } else {
    if (mag > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(mag);
  }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Exact for valid text; a replacement takes three bytes, so badly broken input can still make
  // the string grow.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = valid_seq_len(bytes, i, &bad);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Source text is nearly all ASCII: eight such bytes at a time need no decoding.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      // The mask picks the top bit of each byte, which ASCII never sets; byte order makes no
      // difference.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The eight-byte steps can land exactly on the end, where reading bytes[i] would run past the
    // view.
    if (i == bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = valid_seq_len(bytes, i, &bad);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = decode(s, i, &cp);
    if (!is_white_space(cp) || cp == 0xFFFD) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t len = trailing_ws_len(s, end);
    if (!len) break;
    end -= len;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Offsets in the result may differ from those in s, since the KELVIN SIGN shrinks from three bytes
// to one. Don't use a match position to slice the original text.
std::string lower_for_match(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN lower-cases to "k"
      out.push_back('k');
      // Two here and one from the loop's ++i step over all three bytes.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::size_t end = (nl == std::string_view::npos) ? s.size() : nl;
    std::size_t line_end = end;
    // Only a line that ends in "\n" loses a "\r", and only one: "a\r\r\n" gives "a\r", and a final
    // "a\r" stays whole.
    if (nl != std::string_view::npos && line_end > start && s[line_end - 1] == '\r') --line_end;
    out.push_back(s.substr(start, line_end - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string_view> splitn(std::string_view s, std::string_view sep, std::size_t n) {
  std::vector<std::string_view> out;
  if (n == 0) return out;
  std::size_t start = 0;
  // Stops one field short of n so that the rest fits: n = 2 on "a:b:c" gives "a" and "b:c". sep
  // must not be empty, because find would then match at start each time and never move on.
  while (out.size() + 1 < n) {
    const std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) break;
    out.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  // The largest size_t serves as a limit that is never reached.
  return splitn(s, sep, static_cast<std::size_t>(-1));
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    // skip white space
    while (i < s.size()) {
      char32_t cp = 0;
      const std::size_t len = decode(s, i, &cp);
      if (!is_white_space(cp) || cp == 0xFFFD) break;
      i += len;
    }
    // Trailing white space ends here; without this test it would add an empty field.
    if (i >= s.size()) break;
    const std::size_t start = i;
    while (i < s.size()) {
      char32_t cp = 0;
      const std::size_t len = decode(s, i, &cp);
      if (is_white_space(cp) && cp != 0xFFFD) break;
      i += len;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  return parse_decimal<std::uint32_t>(s, false);
}
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  return parse_decimal<std::uint64_t>(s, false);
}
std::optional<std::int64_t> parse_i64(std::string_view s) {
  return parse_decimal<std::int64_t>(s, true);
}

std::vector<std::string_view> nul_fields(std::string_view s) {
  std::vector<std::string_view> fields;
  while (!s.empty()) {
    const auto end = s.find('\0');
    // Without a NUL, end is npos and substr takes the whole rest.
    fields.push_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    // After a closing NUL nothing is left and the loop ends, so "a\0b\0" gives two fields, while
    // two NULs in a row give an empty one.
    s.remove_prefix(end + 1);
  }
  return fields;
}

namespace {
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// An RFC 3339 time ("2026-01-01T00:00:30Z", "2026-01-01T01:00:30.25+01:00") in seconds since
// the epoch, fractions dropped; nothing for any other text.
std::optional<std::int64_t> rfc3339_seconds(std::string_view s) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  // At least one character must follow the shape, which also makes the read of s[at] below valid.
  if (s.size() <= kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    const bool fits = kShape[i] == 'd'   ? digit
                      : kShape[i] == 'T' ? s[i] == 'T' || s[i] == 't'
                                         : s[i] == kShape[i];
    if (!fits) return std::nullopt;
  }
  const auto digits = [&](std::size_t at, std::size_t n) {
    return at + n <= s.size() && all_digits(s.substr(at, n));
  };
  const auto number = [&](std::size_t at, std::size_t n) {
    // Called only on positions already known to hold digits, so the fallback 0 is not used.
    return static_cast<int>(parse_u64(s.substr(at, n)).value_or(0));
  };
  std::size_t at = kShape.size();
  if (s[at] == '.') {
    const std::size_t first = at + 1;
    at = first;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  std::int64_t offset = 0;
  // The size is compared before s[at] is read, because a fraction may run to the end of the text
  // and leave at == s.size().
  if (at + 1 == s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    // UTC
  } else if (at + 6 == s.size() && (s[at] == '+' || s[at] == '-') && digits(at + 1, 2) &&
             s[at + 3] == ':' && digits(at + 4, 2)) {
    const int hours = number(at + 1, 2);
    const int minutes = number(at + 4, 2);
    if (hours > 23 || minutes > 59) return std::nullopt;
    // The offset is how far local time is ahead of UTC and is subtracted at the end:
    // 01:00:30+01:00 has offset 3600 and means 00:00:30 UTC.
    offset = (s[at] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = number(0, 4) - 1900;
  tm.tm_mon = number(5, 2) - 1;
  tm.tm_mday = number(8, 2);
  tm.tm_hour = number(11, 2);
  tm.tm_min = number(14, 2);
  tm.tm_sec = number(17, 2);
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60) {
    return std::nullopt;
  }
  // timegm reads the fields as UTC, whatever time zone the process runs in.
  return static_cast<std::int64_t>(::timegm(&tm)) - offset;
}

}  // namespace korvane::text
