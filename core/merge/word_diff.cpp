/*
 * Pairs two sides' lines by index and turns each differing pair into labelled token segments. A
 * line is cut into tokens, a table-based longest common subsequence picks the shared ones, and a
 * merge walk over both token lists labels them. Tokens are views into the input lines until they
 * are copied into segments, so the result does not depend on the input's lifetime.
 */
#include "core/merge/word_diff.hpp"

#include <cstdint>

#include "core/base/text.hpp"

namespace korvane::word_diff {
namespace {

// At the limit the table has 501 * 501 four-byte cells, 1,004,004 bytes.
constexpr std::size_t kMaxTokens = 500;

using Tokens = std::vector<std::string_view>;

void append(std::vector<WordSegment>& out, std::string_view token, SegmentType type) {
  out.push_back(WordSegment{std::string(token), type});
}

// The longest common subsequence of tokens, read back from the end: on a tie the theirs
// position steps back first.
Tokens common_tokens(const Tokens& ours, const Tokens& theirs) {
  const std::size_t m = ours.size();
  const std::size_t k = theirs.size();
  // An empty result makes diff_pair mark the whole of both lines as removed and added.
  if (m == 0 || k == 0 || m > kMaxTokens || k > kMaxTokens) return {};
  const std::size_t width = k + 1;
  // Row 0 and column 0 stay zero as the base case, so the r - 1 and c - 1 lookups need no bounds
  // test.
  std::vector<std::uint32_t> table((m + 1) * width, 0);
  const auto at = [&](std::size_t r, std::size_t c) -> std::uint32_t& { return table[r * width + c]; };
  for (std::size_t r = 1; r <= m; ++r) {
    for (std::size_t c = 1; c <= k; ++c) {
      at(r, c) = ours[r - 1] == theirs[c - 1] ? at(r - 1, c - 1) + 1
                                               : std::max(at(r - 1, c), at(r, c - 1));
    }
  }
  Tokens common;
  std::size_t r = m, c = k;
  // For "a b" against "b a" the common length is 1; ties move c back from 3 to 1, where "b"
  // matches, so "b" is kept and "a" and the space are not.
  while (r > 0 && c > 0) {
    if (ours[r - 1] == theirs[c - 1]) {
      common.push_back(ours[r - 1]);
      --r;
      --c;
    } else if (at(r - 1, c) > at(r, c - 1)) {
      --r;
    } else {
      --c;
    }
  }
  return Tokens(common.rbegin(), common.rend());
}

void diff_pair(std::string_view ours_line, std::string_view theirs_line,
               std::vector<WordSegment>& ours_out, std::vector<WordSegment>& theirs_out) {
  const auto ours = tokenise_words(ours_line);
  const auto theirs = tokenise_words(theirs_line);
  const auto common = common_tokens(ours, theirs);
  std::size_t o = 0, t = 0, c = 0;
  // Because common is a subsequence of both lists, a pass that finds no shared pair still advances
  // at least one side. If one side already stands at the next common token, it waits while the
  // other catches up.
  while (o < ours.size() || t < theirs.size()) {
    const bool common_left = c < common.size();
    if (common_left && o < ours.size() && t < theirs.size() && ours[o] == common[c] &&
        theirs[t] == common[c]) {
      append(ours_out, ours[o++], SegmentType::Equal);
      append(theirs_out, theirs[t++], SegmentType::Equal);
      ++c;
      continue;
    }
    if (o < ours.size() && (!common_left || ours[o] != common[c])) {
      append(ours_out, ours[o++], SegmentType::Removed);
    }
    if (t < theirs.size() && (!common_left || theirs[t] != common[c])) {
      append(theirs_out, theirs[t++], SegmentType::Added);
    }
  }
}

}  // namespace

std::vector<std::string_view> tokenise_words(std::string_view line) {
  // The words split_whitespace finds are views into `line`; the gaps between them are the
  // whitespace tokens.
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  for (const auto word : text::split_whitespace(line)) {
    const auto start = static_cast<std::size_t>(word.data() - line.data());
    // For "  a b" the word "a" starts at 2 while pos is 0, so the two blanks become a token first;
    // "b" starts at 4 with pos at 3, giving one blank.
    if (start > pos) tokens.push_back(line.substr(pos, start - pos));
    tokens.push_back(word);
    pos = start + word.size();
  }
  // Covers trailing white space, and a line made of nothing else.
  if (pos < line.size()) tokens.push_back(line.substr(pos));
  return tokens;
}

std::string_view segment_type_name(SegmentType t) {
  switch (t) {
    case SegmentType::Equal: return "equal";
    case SegmentType::Removed: return "removed";
    case SegmentType::Added: return "added";
  }
  return "equal";
}

ConflictWordDiff compute_word_diffs_for_conflict(const std::vector<std::string>& ours,
                                                 const std::vector<std::string>& theirs) {
  ConflictWordDiff out;
  out.ours.reserve(ours.size());
  out.theirs.reserve(std::max(ours.size(), theirs.size()));
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Both sides get an empty entry even when theirs has run out, so out.theirs can be longer than
    // theirs itself: three ours lines against one give three entries on each side.
    if (i >= theirs.size() || ours[i] == theirs[i]) {
      out.ours.emplace_back();
      out.theirs.emplace_back();
      continue;
    }
    // in_place creates a present but empty list, which is what sets a compared line apart from one
    // without a comparison.
    auto& ours_segments = out.ours.emplace_back(std::in_place);
    auto& theirs_segments = out.theirs.emplace_back(std::in_place);
    diff_pair(ours[i], theirs[i], *ours_segments, *theirs_segments);
  }
  for (std::size_t i = ours.size(); i < theirs.size(); ++i) out.theirs.emplace_back();
  return out;
}

}  // namespace korvane::word_diff
