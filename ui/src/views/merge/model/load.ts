// Reads one conflicted file's analysis from the core. The one place that knows the answer's wire
// shape: the core sends each version's text once and everything else as positions in the working
// text (app/wire/prepared_conflict_json.hpp describes it), and the editor works on the full shape
// rebuilt here: regions with their lines, resolutions with their lines, word segments with text.

import { prepareConflictFile } from "@/data/mergeEditor";
import type {
  AutoResolution,
  CleanRegion,
  ConflictRegion,
  ConflictWire,
  PreparedConflictFile,
  PreparedConflictWire,
} from "@/lib/types";
import type { WordSegment } from "./types";

export async function loadPreparedFile(repoPath: string, file: string): Promise<PreparedConflictFile> {
  return decodePreparedFile(await prepareConflictFile(repoPath, file));
}

/**
 * The lines of a text as the core counts them: cut at every LF, each losing one CR at its end;
 * the piece after the last LF is a line too, so the empty text has one empty line.
 */
export function splitLines(text: string): string[] {
  return text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
}

// The Unicode White_Space set, as the core's word diff splits lines.
const WHITE_SPACE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const TOKEN = new RegExp(`[${WHITE_SPACE}]+|[^${WHITE_SPACE}]+`, "gu");

/** Maximal runs of white space and of everything else, in order; they concatenate to the line. */
export function tokeniseWords(line: string): string[] {
  return line.match(TOKEN) ?? [];
}

/**
 * A line's segments from its token run lengths, alternating equal and `changed`, equal first.
 * Runs that do not add up to the line's words give no segments: the line is drawn whole.
 */
function segments(runs: number[] | null, line: string | undefined, changed: WordSegment["type"]): WordSegment[] | null {
  if (runs === null) return null;
  const tokens = tokeniseWords(line ?? "");
  if (runs.reduce((sum, run) => sum + run, 0) !== tokens.length) return null;
  const out: WordSegment[] = [];
  let equal = true;
  for (const run of runs) {
    for (let n = 0; n < run; n++) out.push({ text: tokens[out.length], type: equal ? "equal" : changed });
    equal = !equal;
  }
  return out;
}

function resolvedLines(items: (string | number[])[], sides: string[]): string[] {
  const out: string[] = [];
  for (const item of items) {
    if (typeof item === "string") out.push(item);
    else out.push(...sides.slice(item[0], item[1]));
  }
  return out;
}

/** The editor's shape of the core's compact answer; nothing is lost on the way. */
export function decodePreparedFile(wire: PreparedConflictWire): PreparedConflictFile {
  const lines = splitLines(wire.working);
  const regions: (ConflictRegion | CleanRegion)[] = [];
  const autoResolutions: Record<string, AutoResolution> = {};
  const classifications: Record<string, string> = {};
  const wordDiffs: Record<string, { ours: (WordSegment[] | null)[]; theirs: (WordSegment[] | null)[] }> = {};
  wire.regions.forEach((region: number[] | ConflictWire, id) => {
    if (Array.isArray(region)) {
      const [startLine, endLine] = region;
      regions.push({ endLine, id, lines: lines.slice(startLine, endLine), startLine, type: "clean" });
      return;
    }
    const [start, base, separator, end] = region.markers;
    const oursLines = lines.slice(start + 1, base >= 0 ? base : separator);
    const theirsLines = lines.slice(separator + 1, end);
    const [oursLabel, baseLabel, theirsLabel] = region.labels;
    regions.push({
      baseLabel,
      baseLines: base >= 0 ? lines.slice(base + 1, separator) : null,
      endLine: end + 1,
      id,
      oursLabel,
      oursLines,
      startLine: start,
      theirsLabel,
      theirsLines,
      type: "conflict",
    });
    const key = String(id);
    classifications[key] = region.class;
    if (region.auto) {
      const { choice, lines: items, strategy } = region.auto;
      autoResolutions[key] = {
        choice,
        conflictId: id,
        lines: resolvedLines(items, [...oursLines, ...theirsLines]),
        strategy,
      };
    }
    if (region.words) {
      // Cutting hundreds of conflicts into words took a third of the time to the first screen;
      // a conflict's words are cut when its lines are first drawn.
      const { words } = region;
      let ours: (WordSegment[] | null)[] | undefined;
      let theirs: (WordSegment[] | null)[] | undefined;
      wordDiffs[key] = {
        get ours() {
          return (ours ??= words.ours.map((runs, i) => segments(runs, oursLines[i], "removed")));
        },
        get theirs() {
          return (theirs ??= words.theirs.map((runs, i) => segments(runs, theirsLines[i], "added")));
        },
      };
    }
  });
  return {
    autoResolutions,
    autoResolvedCount: wire.autoResolvedCount,
    base: wire.base,
    classifications,
    hasBase: wire.hasBase,
    hasOurs: wire.hasOurs,
    hasTheirs: wire.hasTheirs,
    ours: wire.ours,
    parseResult: { conflictCount: wire.conflictCount, hasDiff3: wire.hasDiff3, regions },
    suggestedForAi: wire.suggestedForAi,
    textMergeable: wire.textMergeable,
    theirs: wire.theirs,
    wordDiffs,
    working: wire.working,
  };
}
