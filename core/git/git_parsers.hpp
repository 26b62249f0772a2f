#pragma once
// Readers for the machine output the command-line backend asks git for, each beside the
// format argument that produces its input, so the two can never drift apart.
//
// Every listing is requested NUL-terminated and with fields separated by the byte 0x1F:
// neither byte can occur in a ref name, a path or a one-line subject, so a "|" or a blank
// in any of them cannot shift a field. The readers are pure: bytes in, records out. They
// never fail; a record that lacks the fields a reader needs is skipped, an unreadable
// number becomes 0 (or absent where the record's field is optional).
//
// Human text (subjects, names, messages and blame content) is decoded with
// replacement of invalid UTF-8. Paths and ref names are kept as raw bytes, because they
// are handed back to git and must reach it unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::cli_parse {

// git log -z <kLogFormat> ...
// Fields: full id, short id, subject, author name, author e-mail, author time, committer
// name, parents (blank-separated), decorations (", "-separated). With -z git ends each
// commit with a NUL.
inline constexpr std::string_view kLogFormat =
    "--format=%H%x1f%h%x1f%s%x1f%aN%x1f%aE%x1f%at%x1f%cN%x1f%P%x1f%D";
std::vector<CommitInfo> parse_log_output(std::string_view text);

// git diff [--cached] --numstat -z -M -C
// "added\tdeleted\tpath\0", or for a rename or copy "added\tdeleted\t\0old\0new\0";
// "-\t-" marks a binary file.
std::vector<DiffFile> parse_numstat(std::string_view text);

// git for-each-ref <kBranchFormat> refs/heads/ refs/remotes/
// The full ref name comes first so the reader knows the namespace of every record.
// Symbolic remote heads (origin/HEAD) are listed as git lists them.
inline constexpr std::string_view kBranchFormat =
    "--format=%(refname)%1f%(refname:short)%1f%(objectname:short)%1f%(upstream:short)%1f"
    "%(upstream:track)%00";
std::vector<BranchInfo> parse_branches(std::string_view text, std::string_view current_branch);

// git for-each-ref --sort=-v:refname <kTagFormat> refs/tags/
inline constexpr std::string_view kTagFormat =
    "--format=%(refname:short)%1f%(objectname:short)%1f%(*objectname:short)%1f%(objecttype)%1f"
    "%(contents:subject)%1f%(taggername)%1f%(taggerdate:unix)%00";
std::vector<TagInfo> parse_tags(std::string_view text);

// git blame -p [rev] -- path   (read it untrimmed: trailing blanks of the last line are content)
std::vector<BlameLine> parse_blame(std::string_view text);

// git reflog -z <kReflogDateArg> -<limit> <kReflogFormat> <ref>
// git has no placeholder for the time of a reflog entry; in the unix date mode the
// selector carries it ("HEAD@{1704164645}"). The reader takes the time from there and
// writes the selector back in its numbered form, "HEAD@{n}" for the n-th record (newest
// 0), which is what a selector without a date mode would have been.
inline constexpr std::string_view kReflogDateArg = "--date=unix";
inline constexpr std::string_view kReflogFormat = "--format=%H%x1f%gD%x1f%gs%x1f%gn";
std::vector<ReflogEntry> parse_reflog(std::string_view text);

// git stash list -z <kStashFormat>
// The index is the record's position (newest 0); a skipped record still takes its number.
inline constexpr std::string_view kStashFormat = "--format=%H%x1f%gd%x1f%ci%x1f%gs";
std::vector<StashEntry> parse_stash_list(std::string_view text);

// git ls-files -z --stage
// "mode oid stage\tpath\0" for every index entry; an unmerged path has one record per stage
// (1 to 3), a merged one a single record of stage 0.
struct IndexEntry {
  std::string mode;
  std::string oid;
  std::uint32_t stage = 0;
  std::string path;
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};
std::vector<IndexEntry> parse_index_entries(std::string_view text);

// git ls-tree -r -z <tree>
// "mode type oid\tpath\0" for every blob and gitlink below the tree.
struct TreeEntry {
  std::string mode;
  std::string oid;
  std::string path;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};
std::vector<TreeEntry> parse_tree_entries(std::string_view text);

// True when git's standard error says it refused to record an author, committer or tagger
// because it has no user name or e-mail address (none configured, an empty one, or one it
// was not allowed to guess).
bool reports_missing_identity(std::string_view stderr_text);

}  // namespace korvane::cli_parse
