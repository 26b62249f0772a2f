#pragma once
// Looks a merged text over before it is written back: leftover conflict markers,
// unbalanced brackets and, for a few languages, repeated imports, repeated JSON keys and
// JSON that does not parse. Heuristics over lines; the text is never changed and nothing
// is blocked: the caller shows the issues and the user decides.
//
// Lines follow core/merge/conflict_markers.hpp's model and are numbered from 0; line numbers
// inside messages count from 1.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::merge_validate {

enum class Severity { Error, Warning };

// "error", "warning".
std::string_view severity_name(Severity s);

struct ValidationIssue {
  std::size_t line = 0;
  std::string message;
  Severity severity = Severity::Warning;
  friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

// Issues in check order: markers, brackets, unclosed openers (at most five), then the
// language's own checks ("rust", "json", "typescript", "javascript"; `language` as
// conflict_classify::detect_language names it, "" for none).
std::vector<ValidationIssue> validate_content(std::string_view text, std::string_view language);

}  // namespace korvane::merge_validate
