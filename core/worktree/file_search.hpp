#pragma once
// Searching the text of a repository's files (the work tree, or the tree of a commit) with
// git's grep: match records with their context lines, cut at a maximum, and the number of
// matching lines in the whole search.
//
// The answer carries the exact number of matching lines, so the whole tree is searched
// however few records are kept: one git run gives both, its records kept up to the cap and
// the rest of its output only counted (never held), rather than a second search for the
// number.
//
// The pattern is always a pattern (never an option, even "-e" or "-O<cmd>"); the glob is
// one pathspec, after "--".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::file_search {

// What one search answers at most, whatever it is asked (the page asks for 500 records with
// one line of context): more records or context lines are cut to these, and a line of text
// longer than kMaxLineBytes is cut at a character boundary and ends with "…". So the answer
// stays within a few tens of megabytes even for minified files, and a search never holds
// more than about one such line of git's output.
inline constexpr std::uint32_t kMaxResults = 2000;
inline constexpr std::uint32_t kMaxContextLines = 5;
inline constexpr std::size_t kMaxLineBytes = 1000;

struct Query {
  std::string pattern;  // empty: no search at all
  bool case_sensitive = false;
  bool regex = false;                // extended regular expression; else a fixed string
  std::optional<std::string> scope;  // a revision whose tree is searched; absent: the work tree
  std::optional<std::string> glob;   // one pathspec limiting the files searched
  std::uint32_t max_results = 500;   // at most kMaxResults are answered
  std::uint32_t context_lines = 1;   // at most kMaxContextLines are answered
};

struct Match {
  std::string file;  // relative to the top of the work tree, as the bytes on disk
  std::uint64_t line = 0;
  std::string text;                 // the matching line, without its line end
  std::vector<std::string> before;  // up to context_lines lines directly before, in order
  std::vector<std::string> after;   // up to context_lines lines directly after, in order
  friend bool operator==(const Match&, const Match&) = default;
};

struct Result {
  std::vector<Match> matches;
  std::uint64_t total = 0;  // matching lines in the whole search
  bool truncated = false;   // total exceeds the records answered
  friend bool operator==(const Result&, const Result&) = default;
};

// Searches as `query` says, its record and context counts cut to kMaxResults and
// kMaxContextLines. A scope that does not name a commit is refused as
// commit_resolve::resolve_commit refuses it. git's "nothing matched" (status 1, nothing on
// standard error) is an empty result; every other failure of the search (an invalid
// expression, status 128) is a GitError. A failed count leaves the total at the records
// answered.
GitResult<Result> search(const GitBackend& backend, const Query& query);

// Reads the match run's output ("grep -n -z --column -C<n>": "<file>\0<line>\0<column>\0
// <text>\n" for a match, "<file>\0<line>\0<text>\n" for a context line, "--\n" between
// groups) in pieces of any size, building records until it has `max_results` of them. Texts
// are cut as kMaxLineBytes says; the rest of a longer line is dropped as it arrives.
class MatchReader {
 public:
  // `prefix` is what git puts before every file name ("<scope>:" with a scope). With
  // `count_all` the reader reads to the end, counting the matches past the records.
  MatchReader(std::uint32_t max_results, std::uint32_t context_lines, std::string prefix,
              bool count_all = false);

  // Takes the next piece of output; false once the reader needs no more.
  bool feed(std::string_view piece);
  // The match lines read so far, kept or not.
  std::uint64_t matches_seen() const { return matches_seen_; }
  // The room taken by output held back for records not yet complete (its buffer's capacity,
  // which never shrinks: the most the reader ever held at once).
  std::size_t held_bytes() const { return buffer_.capacity(); }
  // The records, the pending one completed.
  std::vector<Match> finish();

 private:
  void take_separator();
  void take_match(Match match);
  void take_context(std::string text);
  void finish_pending();
  bool full() const { return records_.size() >= max_; }
  bool wants_more() const { return !done_ || count_all_; }

  std::uint32_t max_;
  std::uint32_t context_;
  std::string prefix_;
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::vector<Match> records_;
  std::optional<Match> pending_;
  std::vector<std::string> window_;  // context seen since the last match's after-context
  std::uint32_t after_allowed_ = 0;
  bool done_ = false;
  bool count_all_ = false;
  bool skipping_line_ = false;  // dropping the rest of a line whose record is taken
  std::uint64_t matches_seen_ = 0;
};

}  // namespace korvane::file_search
