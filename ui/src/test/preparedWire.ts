// The core's compact answer of prepare_conflict_file for a file given in the editor's shape, for
// tests that answer that command with a fake core. Every resolution line is sent as text (the
// wire allows it where a line is on neither side), so any hand-written shape can be encoded.

import type { PreparedConflictFile, PreparedConflictWire } from "@/lib/types";
import type { WordSegment } from "@/views/merge/model/types";

type Segments = WordSegment[] | null;

function runs(segments: Segments): number[] | null {
  if (segments === null) return null;
  const out: number[] = [];
  let equal = true;
  let count = 0;
  for (const s of segments) {
    if ((s.type === "equal") !== equal) {
      out.push(count);
      equal = !equal;
      count = 0;
    }
    count++;
  }
  if (count > 0) out.push(count);
  return out;
}

export function encodePreparedFile(file: PreparedConflictFile): PreparedConflictWire {
  const words = file.wordDiffs as Record<string, { ours: Segments[]; theirs: Segments[] } | undefined>;
  return {
    autoResolvedCount: file.autoResolvedCount,
    base: file.base,
    conflictCount: file.parseResult.conflictCount,
    hasBase: file.hasBase,
    hasDiff3: file.parseResult.hasDiff3,
    hasOurs: file.hasOurs,
    hasTheirs: file.hasTheirs,
    ours: file.ours,
    regions: file.parseResult.regions.map((r) => {
      if (r.type === "clean") return [r.startLine, r.endLine];
      const afterOurs = r.startLine + 1 + r.oursLines.length;
      const separator = r.baseLines ? afterOurs + 1 + r.baseLines.length : afterOurs;
      const auto = file.autoResolutions[String(r.id)];
      const diff = words[String(r.id)];
      return {
        ...(auto && { auto: { choice: auto.choice, lines: [...auto.lines], strategy: auto.strategy } }),
        class: file.classifications[String(r.id)] ?? "logic",
        labels: [r.oursLabel, r.baseLabel, r.theirsLabel],
        markers: [r.startLine, r.baseLines ? afterOurs : -1, separator, r.endLine - 1],
        ...(diff && { words: { ours: diff.ours.map(runs), theirs: diff.theirs.map(runs) } }),
      };
    }),
    suggestedForAi: file.suggestedForAi as number[],
    textMergeable: file.textMergeable,
    theirs: file.theirs,
    working: file.working,
  };
}
