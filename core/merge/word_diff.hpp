#pragma once
// Word-level highlighting inside a conflict: the two sides' lines are paired by position,
// and each differing pair is split into word and whitespace tokens marked common, removed
// (ours only) or added (theirs only) by a longest common subsequence of tokens.
//
// Among common subsequences of the same length, the one read back from the end preferring
// to step back in the theirs line is taken, so repeated tokens are marked predictably.
// Pairs with more than 500 tokens on either side get no comparison (every token differs),
// which bounds the table at about a megabyte per pair and keeps a conflict's cost linear in
// its number of lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::word_diff {

// Maximal runs of Unicode white space and of everything else, alternating, as views into
// `line`; they concatenate to the line. The empty line has no tokens.
std::vector<std::string_view> tokenise_words(std::string_view line);

enum class SegmentType { Equal, Removed, Added };

// "equal", "removed", "added".
std::string_view segment_type_name(SegmentType t);

// One token; neighbouring segments of the same type are not joined.
struct WordSegment {
  std::string text;
  SegmentType type = SegmentType::Equal;
  friend bool operator==(const WordSegment&, const WordSegment&) = default;
};

// None for a line without a partner or equal to it.
using LineSegments = std::optional<std::vector<WordSegment>>;

struct ConflictWordDiff {
  // One entry per ours line: only Equal and Removed segments.
  std::vector<LineSegments> ours;
  // One entry per index up to the larger line count: only Equal and Added segments.
  std::vector<LineSegments> theirs;
  friend bool operator==(const ConflictWordDiff&, const ConflictWordDiff&) = default;
};

ConflictWordDiff compute_word_diffs_for_conflict(const std::vector<std::string>& ours,
                                                 const std::vector<std::string>& theirs);

}  // namespace korvane::word_diff
