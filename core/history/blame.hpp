#pragma once
// The history of one file and of HEAD, for the blame, file-history and reflog views. All of
// it only reads the repository. A revision from the page is resolved to a full id before any
// other run sees it; a path comes after "--" and is read literally.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::blame {

// A file that is not blamed because a blame of it would read or answer too much.
struct TooLarge {
  std::uint64_t file_bytes = 0;  // the file's size (in the revision, or in the work tree)
  std::uint64_t limit_bytes = 0;  // the largest file a blame reads (file_diff::limits)
  // The file is under the size limit, but its lines are so many that git's output passes
  // the bound on what is read of it.
  bool too_many_lines = false;
};

struct Blame {
  std::vector<BlameLine> lines;
  std::optional<TooLarge> too_large;  // set: the file was not blamed, and `lines` is empty
};

// Who last changed each line of `path`, in line order: of the file at `rev`, or of the
// working-tree file when there is none (its uncommitted lines carry the zero id, as git
// shows them). A file larger than a diff reads (file_diff::limits) is not blamed: its size
// is asked before git reads it, git's output is not read past a bound either, and the
// answer says which limit stopped it.
GitResult<Blame> blame_file(const GitBackend& backend, const std::string& path,
                            const std::optional<std::string>& rev);

struct HistoryEntry {
  std::string hash;
  std::string short_hash;  // as git abbreviates it
  std::string author;
  std::string relative_date;  // git's own text, "3 days ago"
  std::string subject;        // may be empty
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The commits that touched `path`, newest first, following it across renames.
GitResult<std::vector<HistoryEntry>> file_history(const GitBackend& backend,
                                                  const std::string& path);

// git's own display of the commit `rev` restricted to `path`: the header and message, and the
// patch of that file when the commit changed it. The text is git's, untrimmed. Where the file
// is larger than a diff reads, in the commit or a parent, or the patch larger than a diff
// answers (file_diff::limits), the patch is file_diff::too_large_diff's short form.
GitResult<std::string> file_diff_at_commit(const GitBackend& backend, const std::string& path,
                                           const std::string& rev);

// At most `limit` positions of HEAD, newest first.
GitResult<std::vector<ReflogEntry>> head_reflog(const GitBackend& backend, std::uint64_t limit);

}  // namespace korvane::blame
