#pragma once
// The conflict analysis in the shape the merge editor works on (ui/src/lib/types.ts
// PreparedConflictFile): every region with its lines, every resolution with its lines, every
// word segment with its text. `prepare_conflict_file` sends a compact form of it
// (app/wire/prepared_conflict_json.hpp); the tests hold the compact form, rebuilt the way the page
// rebuilds it, against this one. Keys in alphabetical order.

#include <string>

#include <nlohmann/json.hpp>

#include "core/merge/conflict_classify.hpp"
#include "core/merge/conflict_markers.hpp"
#include "core/merge/conflict_prepare.hpp"
#include "core/merge/word_diff.hpp"

namespace korvane::testing {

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

// The whole answer: {autoResolutions, autoResolvedCount, base, classifications, hasBase,
// hasOurs, hasTheirs, ours, parseResult, suggestedForAi, textMergeable, theirs, wordDiffs,
// working}; maps keyed by the
// decimal text of the conflict's region id.
std::string editor_shape_json(const conflict_prepare::PreparedConflictFile& prepared);

// What the page does with the compact answer, following the description at the top of
// app/wire/prepared_conflict_json.hpp, with nothing of the writer's own code.
nlohmann::json rebuild_editor_shape(const nlohmann::json& compact);

}  // namespace korvane::testing
