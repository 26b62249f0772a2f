#pragma once
// The wire shapes of the conflict analysis (core/conflict_markers and friends): the
// merge editor receives these objects from more than one command, so they are built in
// one place. Every object is a sorted JSON map, so keys reach the page in alphabetical
// order.

#include <nlohmann/json_fwd.hpp>

#include "core/conflict_classify.hpp"
#include "core/conflict_markers.hpp"
#include "core/word_diff.hpp"

namespace korvane::app {

// {id, type "clean", startLine, endLine, lines} or {id, type "conflict", startLine,
// endLine, oursLines, baseLines (null without a base section), theirsLines, oursLabel,
// baseLabel (null when absent), theirsLabel}.
nlohmann::json conflict_region_json(const conflict_markers::ConflictRegion& region);

// {conflictCount, hasDiff3, regions}.
nlohmann::json conflict_parse_json(const conflict_markers::ConflictParseResult& result);

// {choice, conflictId, lines, strategy}.
nlohmann::json auto_resolution_json(const conflict_classify::AutoResolution& resolution);

// {ours, theirs}: per line null or an array of {text, type}.
nlohmann::json word_diff_json(const word_diff::ConflictWordDiff& diff);

}  // namespace korvane::app
