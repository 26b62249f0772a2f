#pragma once
// The answer of `prepare_conflict_file` as it travels to the page. Its one reader is the merge
// editor (ui/src/views/merge/model/load.ts), which rebuilds the full analysis from it: the
// regions with their lines, every class, resolution and word difference. What the page can
// rebuild exactly is sent once: each version's text once, and everything else as positions
// in it. A file of 20,000 lines with 500 conflicts would otherwise carry its lines four more
// times (each region's lines, each resolution's lines, each word as text).
//
// Keys are written in alphabetical order, as every other answer orders them:
//
//   {autoResolvedCount, base, conflictCount, hasBase, hasDiff3, hasOurs, hasTheirs, ours,
//    regions, suggestedForAi, textMergeable, theirs, working}
//
// hasBase, hasOurs, hasTheirs: whether the index holds that stage of the path; a side
// without it deleted the file, whose text is then the empty text.
//
// `regions`, in text order, ids being positions; lines are lines of `working` under the line
// model of core/merge/conflict_markers.hpp:
//   - a clean region: [startLine, endLine] (half-open); its lines are those of `working`;
//   - a conflict: {auto?, class, labels, markers, words?}
//       markers  [start, base, separator, end]: the lines of its four markers, base -1 for a
//                two-way conflict. Ours lines lie between start and base (separator without
//                one), base lines between base and separator, theirs lines between separator
//                and end; the region ends after the end marker.
//       labels   [ours, base, theirs], base null when absent.
//       class    its class name.
//       auto     {choice, lines, strategy}: its automatic resolution. `lines` lists the
//                resolved lines as [from, to] ranges of the conflict's ours lines followed by
//                its theirs lines, or as text where a line is on neither side.
//       words    {ours, theirs}: for a conflict without automatic resolution, per line null
//                or the line's word segments as alternating run lengths of tokens (words and
//                white-space runs, core/merge/word_diff.hpp) starting with an "equal" run:
//                [2, 1, 3] is two equal tokens, one removed (ours) or added (theirs), three
//                equal. The runs add up to the line's token count.

#include <string>

#include "core/merge/conflict_prepare.hpp"

namespace korvane::app {

std::string prepared_conflict_json(const conflict_prepare::PreparedConflictFile& prepared);

}  // namespace korvane::app
