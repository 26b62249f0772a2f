/*
 * Appends text to a buffer as a quoted JSON string; text that is not valid UTF-8 goes through
 * utf8_lossy first, since the escaping copies bytes from 0x80 up unchanged.
 */
#include "app/wire/json_text.hpp"

#include "core/base/text.hpp"

namespace korvane::app {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs that need no escaping (nearly all of a source file) are copied whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since where char is signed, bytes from 0x80 up would compare below 0x20 and be
    // escaped.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  // The run after the last escape, or the whole text if nothing needed one.
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (text::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, text::utf8_lossy(text));
  }
}

}  // namespace korvane::app
