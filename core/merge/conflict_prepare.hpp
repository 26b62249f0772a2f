#pragma once
// Everything the merge editor needs when it opens one conflicted file, in one read: the
// three index versions, the working text taken apart into regions, a class for every
// conflict, the resolutions the program can offer by rule, the conflicts worth handing to
// the AI resolver, and word differences for the conflicts left without a resolution.
//
// Nothing is written. A file that is not text (invalid UTF-8 or a NUL byte) is analysed as
// empty and reported not text-mergeable, so only taking one side is offered for it: a round
// trip through the editor's text would corrupt it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"
#include "core/merge/conflict_classify.hpp"
#include "core/merge/conflict_markers.hpp"
#include "core/merge/conflicts.hpp"
#include "core/merge/word_diff.hpp"

namespace korvane::conflict_prepare {

// The analysis of one working text. Every conflict region has a class, and exactly one of
// an automatic resolution or a word diff.
struct ConflictAnalysis {
  conflict_markers::ConflictParseResult parse;
  std::map<std::uint32_t, conflict_classify::ConflictClass> classifications;
  std::map<std::uint32_t, conflict_classify::AutoResolution> auto_resolutions;
  // In region order: conflicts without a resolution whose class is not "logic".
  std::vector<std::uint32_t> suggested_for_ai;
  std::map<std::uint32_t, word_diff::ConflictWordDiff> word_diffs;
};

// The base of a conflict written without a base section, by region id, where it is known.
using KnownBases = std::map<std::uint32_t, conflict_classify::Lines>;

// `file` decides the language of the rule-based merges. A conflict without a base section
// is classified and resolved with its entry in `bases`; without one its base is unknown.
ConflictAnalysis analyse(std::string_view working, std::string_view file,
                         const KnownBases& bases = {});

// The bases of the conflicts `parse` found without a base section, from the index stages:
// empty for every conflict when the file was added on both sides (no base stage), else
// taken from a three-way merge of the stages whose conflict has the same two sides. A
// conflict the user already edited, or that the merge splits differently, stays unknown.
KnownBases bases_from_stages(const conflict_markers::ConflictParseResult& parse,
                             const std::string& base, const std::string& ours,
                             const std::string& theirs, const conflicts::Stages& stages);

struct PreparedConflictFile {
  // Index stages 1, 2 and 3, byte for byte; empty when a stage does not exist.
  std::string base;
  std::string ours;
  std::string theirs;
  // The work tree's file when it is text; empty when it is missing or not text.
  std::string working;
  // All four versions are text (valid UTF-8 without NUL); a missing one counts as text.
  bool text_mergeable = true;
  // Which sides the index holds: a side without its stage deleted the file, which the
  // editor offers as a choice of its own instead of an empty text.
  conflicts::Stages stages;
  ConflictAnalysis analysis;
};

// `file` is relative to the top of the work tree. Refuses a path that leaves the work tree
// or enters the git directory ("Invalid path: {}", GitErrorKind::Other); the working file
// is read without following a symbolic link. Unreadable stages or working file are empty.
GitResult<PreparedConflictFile> prepare_conflict_file(const GitBackend& backend,
                                                      const std::string& file);

}  // namespace korvane::conflict_prepare
