/*
 * Checks a whole JSON text in one pass and builds documents only for the parts a caller asked to
 * keep. for_each_item drives a Reader whose methods share one cursor and descend by recursion:
 * value() picks a method by the first character, and object() looks names up in the keep list to
 * decide whether a member's value is built or merely checked. A failing method records the first
 * error and returns false, which its callers pass straight up. Elements reach the callback only
 * after the complete text has passed.
 */
#include "core/base/json_pick.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"

namespace korvane::json_pick {

namespace {

using nlohmann::json;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether none of eight bytes is a quote, a backslash, a control character or past ASCII:
// string text that can be copied as it stands. Most of a GitHub answer is such text.
inline bool plain8(std::uint64_t x) {
  // Subtracting 1 from a zero byte sets its high bit, and ~v drops bytes whose high bit was set
  // before. A borrow can wrongly flag the byte above a real hit, but it never starts without one,
  // so the answer for the eight bytes together is exact. Control characters are found the same way
  // with 0x20: 0x1F borrows, 0x20 gives 0.
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t special = has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\')) |
                                ((x - kOnes * 0x20) & ~x & kHighs) | (x & kHighs);
  return special == 0;
}

inline bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

inline bool digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at `p` (no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0.
std::size_t utf8_length(const char* p, const char* end) {
  const auto avail = static_cast<std::size_t>(end - p);
  const auto at = [p](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < avail && at(i) >= lo && at(i) <= hi;
  };
  // `p` must be before `end`, as the lead byte is read unchecked; cont bounds the later ones. The
  // narrowed second-byte ranges do the refusing: after E0 a byte below A0 would be overlong, after
  // ED one above 9F a surrogate, and after F4 one above 8F would pass U+10FFFF.
  const unsigned c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Expects a code point that is no surrogate and at most U+10FFFF, as escape() ensures. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Compares in list order, so the first of two entries with one key wins.
const Member* find(const Member* keep, std::size_t n, std::string_view key) {
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i].key == key) return &keep[i];
  }
  return nullptr;
}

// A recursive reader over the text. `out` null reads a value only to check it; `keep` null
// builds a value whole.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  const std::string& error() const { return error_; }

  void skip_bom() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool at(char c) {
    ws();
    return p_ < end_ && *p_ == c;
  }

  bool at_end() {
    ws();
    return p_ == end_;
  }

  bool expect(char c, const char* what) {
    if (!at(c)) return fail(what);
    ++p_;
    return true;
  }

  bool fail(std::string_view what) {
    // Only the first failure is kept. The offset counts from the start of the text, a byte order
    // mark included.
    if (error_.empty()) {
      error_ = "invalid JSON at byte " + std::to_string(p_ - begin_) + ": " + std::string(what);
    }
    return false;
  }

  enum class After { More, Closed, Failed };

  // Past a member or an element: a comma asks for another, `close` ends the container.
  After after_entry(char close, const char* what) {
    if (at(',')) {
      ++p_;
      return After::More;
    }
    if (!expect(close, what)) return After::Failed;
    --depth_;
    return After::Closed;
  }

  bool enter() {
    // Called with p_ on the opening bracket. Depth 512 is accepted and 513 refused, in skipped
    // members too, which also bounds this reader's own recursion.
    if (++depth_ > json_input::kMaxDepth) {
      if (error_.empty()) error_ = json_input::too_deep_message();
      return false;
    }
    ++p_;
    return true;
  }

  bool value(json* out, const Member* keep, std::size_t n) {
    ws();
    if (p_ >= end_) return fail("the text ends where a value should be");
    switch (*p_) {
      case '{': return object(out, keep, n);
      case '[': return array(out, keep, n);
      case '"': {
        if (out == nullptr) return string(nullptr);
        std::string s;
        if (!string(&s)) return false;
        *out = std::move(s);
        return true;
      }
      case 't': return literal("true", out, json(true));
      case 'f': return literal("false", out, json(false));
      case 'n': return literal("null", out, json(nullptr));
      default: return number(out);
    }
  }

  // Past a top-level `[`: hands each element over as it is read.
  template <typename OnItem>
  bool items(const Member* keep, std::size_t n, OnItem&& on_item) {
    // p_ must still be on the bracket. Elements handed over before a later failure have already
    // gone out, so for_each_item collects them first.
    if (!enter()) return false;
    if (at(']')) return leave();
    for (;;) {
      json item;
      if (!value(&item, keep, n)) return false;
      on_item(std::move(item));
      const After after = after_entry(']', "expected ',' or ']'");
      if (after != After::More) return after == After::Closed;
    }
  }

 private:
  bool leave() {
    ++p_;
    --depth_;
    return true;
  }

  bool object(json* out, const Member* keep, std::size_t n) {
    if (!enter()) return false;
    if (out != nullptr) *out = json::object();
    if (at('}')) return leave();
    for (;;) {
      if (!at('"')) return fail("expected a member name");
      std::string_view key;
      if (!member_name(key)) return false;
      if (!expect(':', "expected ':'")) return false;
      // A slot left null means the member is only checked: nothing is being built here, or the
      // name is not in `keep`.
      json* slot = nullptr;
      const Member* inner = nullptr;
      std::size_t inner_size = 0;
      if (out != nullptr) {
        if (keep == nullptr) {
          // A repeated name finds its existing slot and value() then overwrites it, so the last
          // duplicate wins.
          slot = &(*out)[std::string(key)];
        } else if (const Member* m = find(keep, n, key)) {
          slot = &(*out)[std::string(key)];
          inner = m->inner;
          inner_size = m->inner_size;
        }
      }
      // `key` may point into name_, which a nested object can overwrite, so it must not be used
      // after this call. A null `inner` keeps the member's value whole.
      if (!value(slot, inner, inner_size)) return false;
      const After after = after_entry('}', "expected ',' or '}'");
      if (after != After::More) return after == After::Closed;
    }
  }

  bool array(json* out, const Member* keep, std::size_t n) {
    if (!enter()) return false;
    if (out != nullptr) *out = json::array();
    if (at(']')) return leave();
    for (;;) {
      json* slot = nullptr;
      if (out != nullptr) {
        out->push_back(json());
        // The pointer stays good because this array does not grow again until the element has been
        // read.
        slot = &out->back();
      }
      // Elements get the array's own filter, so one list covers an array of objects.
      if (!value(slot, keep, n)) return false;
      const After after = after_entry(']', "expected ',' or ']'");
      if (after != After::More) return after == After::Closed;
    }
  }

  // A member name straight from the text when it has no escapes, else decoded into a
  // buffer that lives until the next name.
  bool member_name(std::string_view& key) {
    const char* q = p_ + 1;
    while (q < end_ && plain(static_cast<unsigned char>(*q))) ++q;
    if (q < end_ && *q == '"') {
      key = std::string_view(p_ + 1, static_cast<std::size_t>(q - p_ - 1));
      p_ = q + 1;
      return true;
    }
    // An escape or a non-ASCII byte stopped the scan. p_ is still on the opening quote, so
    // string() reads the name again from its start.
    name_.clear();
    if (!string(&name_)) return false;
    key = name_;
    return true;
  }

  bool string(std::string* out) {
    // p_ is on the opening quote. Each round copies the longest plain run at once, then deals with
    // the byte that stopped it: the closing quote, an escape, the start of a UTF-8 sequence or an
    // error.
    ++p_;
    for (;;) {
      const char* run = p_;
      while (end_ - p_ >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p_, 8);
        // This only says that some byte of the eight is special; the loop below walks up to it.
        if (!plain8(x)) break;
        p_ += 8;
      }
      while (p_ < end_ && plain(static_cast<unsigned char>(*p_))) ++p_;
      if (out != nullptr) out->append(run, p_);
      if (p_ >= end_) return fail("the text ends inside a string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (c < 0x20) return fail("a control character inside a string must be escaped");
      const std::size_t len = utf8_length(p_, end_);
      if (len == 0) return fail("invalid UTF-8 in a string");
      if (out != nullptr) out->append(p_, len);
      p_ += len;
    }
  }

  bool hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return fail("the text ends inside a \\u escape");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return fail("a \\u escape needs four hexadecimal digits");
      cp = cp * 16 + static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  bool escape(std::string* out) {
    ++p_;
    if (p_ >= end_) return fail("the text ends inside an escape");
    char plain_char = 0;
    switch (*p_) {
      case '"': plain_char = '"'; break;
      case '\\': plain_char = '\\'; break;
      case '/': plain_char = '/'; break;
      case 'b': plain_char = '\b'; break;
      case 'f': plain_char = '\f'; break;
      case 'n': plain_char = '\n'; break;
      case 'r': plain_char = '\r'; break;
      case 't': plain_char = '\t'; break;
      case 'u': {
        ++p_;
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            return fail("a high surrogate must be followed by a low one");
          }
          p_ += 2;
          std::uint32_t low = 0;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate must be followed by a low one");
          // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) append_utf8(*out, cp);
        // hex4 has already moved p_ past the digits, so the step at the end must not run.
        return true;
      }
      default: return fail("an unknown escape");
    }
    if (out != nullptr) out->push_back(plain_char);
    ++p_;
    return true;
  }

  bool literal(std::string_view word, json* out, json value) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail("an unexpected character");
    }
    // What follows the word is left to the caller: in "truex" the x is refused where a separator
    // or the end is expected.
    p_ += word.size();
    if (out != nullptr) *out = std::move(value);
    return true;
  }

  bool number(json* out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ >= end_ || !digit(*p_)) return fail("an unexpected character");
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ >= end_ || !digit(*p_)) return fail("a fraction needs digits");
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !digit(*p_)) return fail("an exponent needs digits");
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    // Nineteen digits always fit; longer integers may become floating point, as below.
    if (out == nullptr && integral && p_ - start <= 19) return true;
    if (integral) {
      if (*start == '-') {
        std::int64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          if (out != nullptr) *out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        // 18446744073709551615 is still an integer; one more is out of range and falls through to
        // the double.
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          if (out != nullptr) *out = v;
          return true;
        }
      }
    }
    // Integers too large for 64 bits are read as floating point; a value too large even for
    // that is refused rather than kept as infinity.
    double d = 0;
    const auto read = std::from_chars(start, p_, d);
    // from_chars reports overflow and underflow alike and leaves d untouched. strtod tells them
    // apart: 1e400 becomes infinity and is refused below, 1e-400 becomes 0 and is kept. It needs a
    // terminated string, hence the copy.
    if (read.ec == std::errc::result_out_of_range) d = std::strtod(std::string(start, p_).c_str(), nullptr);
    if (!std::isfinite(d)) return fail("a number too large for a double");
    if (out != nullptr) *out = d;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  std::string name_;
  std::string error_;
};

}  // namespace

Expected<void, std::string> for_each_item(std::string_view text, std::span<const Member> keep,
                                          const std::function<void(json&&)>& on_item) {
  Reader reader(text);
  reader.skip_bom();
  // An empty list means no filter: elements are built whole.
  const Member* k = keep.empty() ? nullptr : keep.data();
  // Held back until the end of the text has been checked, so a failure anywhere means no callback
  // at all.
  std::vector<json> items;
  bool ok = false;
  if (reader.at('[')) {
    ok = reader.items(k, keep.size(), [&items](json&& item) { items.push_back(std::move(item)); });
  } else {
    // A top-level value that is not an array is only checked, and succeeds without calling
    // on_item.
    ok = reader.value(nullptr, nullptr, 0);
  }
  if (ok && !reader.at_end()) ok = reader.fail("text after the value");
  if (!ok) return unexpected(reader.error());
  for (auto& item : items) on_item(std::move(item));
  return {};
}

}  // namespace korvane::json_pick
