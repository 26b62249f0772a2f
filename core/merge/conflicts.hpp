#pragma once
// One conflicted file of a stopped merge, rebase, cherry-pick or revert: its three index
// versions next to its working copy, and the two ways to settle it (take one side, or
// write merged text), each staging the result.
//
// `file` is always relative to the top of the work tree, as git lists unmerged paths, and
// is read literally. A path that leaves the work tree or enters the git directory is
// refused with "Invalid path: {}" before anything runs. Refusals of our own come back as
// GitErrorKind::Other with their message; failed git steps as the runner reports them, as
// merge_ops reports its steps.

#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::conflicts {

// Which index stages hold an unmerged path: 1 the common ancestor, 2 ours, 3 theirs. A side
// without its stage deleted the file (or, without a base, never added it): "deleted by us"
// has base and theirs, "added by both" ours and theirs, "deleted by both" the base alone.
struct Stages {
  bool base = false;
  bool ours = false;
  bool theirs = false;
  bool any() const { return base || ours || theirs; }
  friend bool operator==(const Stages&, const Stages&) = default;
};

struct ConflictVersions {
  // Index stages 1 (common ancestor), 2 (ours) and 3 (theirs), byte for byte; empty
  // when the stage does not exist or cannot be read.
  std::string base;
  std::string ours;
  std::string theirs;
  // The work tree's file as git would hash it (a symbolic link's target text); none when
  // it is missing or anything but a file or a link.
  std::optional<std::string> working;
  // A version (a stage, or the work tree's file) is larger than a diff or a blame reads
  // whole (file_diff::limits().file_bytes): no version was read, and the file can only be
  // settled by taking a side. The texts are empty and `working` is none.
  bool too_large = false;
  // The stages the index holds for the path; none of them once it is no longer unmerged.
  Stages stages;
  friend bool operator==(const ConflictVersions&, const ConflictVersions&) = default;
};

GitResult<ConflictVersions> read_versions(std::string_view repo_path, const std::string& file);

// Text the merge editor can show and write back unchanged: valid UTF-8 without NUL bytes.
// Anything else (a Latin-1 file, an image) would be corrupted by a round trip through the
// editor's text.
bool is_mergeable_text(std::string_view bytes);

enum class Resolution { Ours, Theirs, Manual };

// "ours", "theirs" or "manual", compared exactly.
std::optional<Resolution> resolution_named(std::string_view name);

// Both ways to settle a file act only on a path the index holds unmerged entries for,
// exactly that path (not a clean tracked file, an untracked one or a directory): anything
// else is refused with "{} is not a conflicted file" before anything is written or staged.

// Ours/Theirs: the file becomes what that side has. A side that holds the file replaces the
// working file ("checkout --ours") and stages it; a side that deleted it removes it from the
// index and the work tree ("rm"). Manual stages the working file as it stands (its removal,
// when the user deleted it). A failed step stops there, and its error names the step and the
// file before git's own words.
GitResult<void> resolve(const GitBackend& backend, const std::string& file, Resolution resolution);

// Replaces the content of the conflicted `file`, which must be a regular text file, then
// stages it. The write never follows a symbolic link, on the way or at the end, so it
// cannot land outside the work tree. Refusals: "{} is not a conflicted file", "Not a text
// file: {} — resolve it with ours or theirs", "Failed to write file: {}".
GitResult<void> write_resolved(const GitBackend& backend, const std::string& file,
                               std::string_view content);

}  // namespace korvane::conflicts
