/*
 * Splits a git-style progress line at its first colon, then picks one of two shapes by whether a
 * percent sign follows: a bare count, or a percentage with a bracketed pair of counts. A number
 * that does not parse gives none, not a partly filled result.
 */
#include "core/base/progress_line.hpp"

#include <utility>

#include "core/base/text.hpp"

namespace korvane::progress_line {

std::optional<ProgressLine> parse(std::string_view line) {
  line = text::trim(line);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  ProgressLine out;
  out.label = text::lower_for_match(text::trim(line.substr(0, colon)));
  const std::string_view rest = line.substr(colon + 1);

  const auto percent_sign = rest.find('%');
  if (percent_sign == std::string_view::npos) {
    std::string_view number = text::trim(rest);
    // From "1234, done." only "1234" is left to parse; percent stays empty and total stays 0.
    if (const auto comma = number.find(','); comma != std::string_view::npos) {
      number = text::trim(number.substr(0, comma));
    }
    const auto current = text::parse_u64(number);
    if (!current) return std::nullopt;
    out.current = *current;
    return out;
  }
  const auto percent = text::parse_u32(text::trim(rest.substr(0, percent_sign)));
  if (!percent) return std::nullopt;

  const auto open = rest.find('(');
  const auto close = rest.find(')');
  // A close before the open would make the unsigned length below wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  const auto counts = text::split(rest.substr(open + 1, close - open - 1), "/");
  if (counts.size() != 2) return std::nullopt;
  const auto current = text::parse_u64(text::trim(counts[0]));
  const auto total = text::parse_u64(text::trim(counts[1]));
  if (!current || !total) return std::nullopt;
  out.percent = *percent;
  out.current = *current;
  out.total = *total;
  return out;
}

}  // namespace korvane::progress_line
