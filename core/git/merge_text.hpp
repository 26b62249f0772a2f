#pragma once
// A three-way merge of texts held in memory, written the way git writes conflicts in its
// "zdiff3" style: every conflict carries its base section, and lines both sides share stay
// outside the markers. Nothing on disk is read or written.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::merge_text {

// None when the merge cannot be computed.
std::optional<std::string> merge_with_base(std::string_view base, std::string_view ours,
                                           std::string_view theirs);

}  // namespace korvane::merge_text
