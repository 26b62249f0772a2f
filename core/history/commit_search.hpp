#pragma once
// Finding commits for the history view's search bar, and the detail of one commit.
//
// Every revision a caller hands in is resolved to a full object id first, and only that id
// reaches the later git runs; a search text is glued to its option ("--grep=<text>"), and
// a path comes after "--" and is read literally. No text from the page can become an
// option of git.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::commit_search {

// The full id of the commit `rev` names (a branch, a tag, an abbreviated id...), or
// "Commit not found: {git's error}" (a generic error) when it names none: the search bar's
// look-up of one commit reports a miss as its own result. Commands given a revision to act
// on refuse one as commit_resolve::resolve_commit does.
GitResult<std::string> resolve_commit(const GitBackend& backend, const std::string& rev);

// Empty texts are absent filters.
struct Filters {
  std::string message;  // matched case-insensitively (and then the author pattern too)
  std::string author;
  std::string after;   // date bounds as git reads them
  std::string before;
  std::string file_path;
  bool any() const {
    return !message.empty() || !author.empty() || !after.empty() || !before.empty() ||
           !file_path.empty();
  }
};

struct SearchResult {
  std::vector<CommitInfo> commits;
  std::uint64_t total_count = 0;
  bool has_more = false;
  // Commits reachable from all refs; only for a filter search.
  std::optional<std::uint64_t> repo_total_count;
};

// One page of the commits reachable from any ref that match every filter, newest first,
// `skip` matches passed over. Both counts are remembered per repository and refs state
// (and filters), so paging and repeating a search only pay for the page.
GitResult<SearchResult> search(const GitBackend& backend, const Filters& filters,
                               std::uint32_t count, std::uint32_t skip);

// The one commit `rev` names, as a search answer of one row.
GitResult<SearchResult> lookup(const GitBackend& backend, const std::string& rev);

struct FileChange {
  std::string path;                     // the new path of a rename or copy
  std::optional<std::string> old_path;  // set for a rename or copy
  char status = 'M';                    // git's status letter
  std::uint64_t added = 0;              // 0 for a binary file
  std::uint64_t removed = 0;
  bool binary = false;
  // The blob's size in the commit, for a binary file that exists there.
  std::optional<std::uint64_t> size;
  friend bool operator==(const FileChange&, const FileChange&) = default;
};

struct CommitDetail {
  std::string message;  // the whole raw message, trimmed
  std::string author;
  std::string date;  // strict ISO 8601 with the author's offset
  // Against the first parent for a merge, against nothing for a root commit.
  std::vector<FileChange> files;
};

// A revision that names no commit is refused as commit_resolve::resolve_commit refuses it.
GitResult<CommitDetail> detail(const GitBackend& backend, const std::string& rev);

// git diff-tree -z --raw --numstat: the raw records come first, then the numstat records in
// the same order. Paths stay the bytes git wrote.
struct ListedChange {
  FileChange change;
  std::string new_blob;  // the file's blob id after the change; zeros for a deletion
};
std::vector<ListedChange> parse_raw_numstat(std::string_view raw_numstat_z);

}  // namespace korvane::commit_search
