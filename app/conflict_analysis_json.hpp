#pragma once
// The wire shapes of the conflict analysis (core/conflict_markers and friends), written as
// JSON text: a conflicted file of tens of thousands of lines gives hundreds of thousands of
// small values (lines, word segments), and building them as JSON objects costs several
// times the analysis itself. Keys are written in alphabetical order, as every other answer
// orders them.

#include <string>

#include "core/merge/conflict_classify.hpp"
#include "core/merge/conflict_markers.hpp"
#include "core/merge/word_diff.hpp"

namespace korvane::app {

// {id, type "clean", startLine, endLine, lines} or {id, type "conflict", startLine,
// endLine, oursLines, baseLines (null without a base section), theirsLines, oursLabel,
// baseLabel (null when absent), theirsLabel}.
void append_conflict_region_json(std::string& out, const conflict_markers::ConflictRegion& region);

// {conflictCount, hasDiff3, regions}.
void append_conflict_parse_json(std::string& out,
                                const conflict_markers::ConflictParseResult& result);

// {choice, conflictId, lines, strategy}.
void append_auto_resolution_json(std::string& out,
                                 const conflict_classify::AutoResolution& resolution);

// {ours, theirs}: per line null or an array of {text, type}.
void append_word_diff_json(std::string& out, const word_diff::ConflictWordDiff& diff);

// ["…", …]
void append_json_string_array(std::string& out, const std::vector<std::string>& lines);

}  // namespace korvane::app
