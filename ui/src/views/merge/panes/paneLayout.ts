// Pure measures of what the panes draw: the widest line, the result row that draws a line of the
// result, and the search marks of each result line.

import type { RegionSpan } from "../model/search";
import type { Region, Resolution } from "../model/types";
import type { Row } from "./rows";
import type { LineMark } from "./runs";

/** For a line of the result, the index of the result pane's row that draws it, or -1. */
export function resultRowIndex(rows: readonly Row[], spans: readonly RegionSpan[]): (line: number) => number {
  let index: Map<number, number> | null = null;
  return (line) => {
    if (!index) {
      index = new Map();
      rows.forEach((row, i) => {
        if (row.kind === "line" && row.resultOffset >= 0) index!.set(spans[row.region].start + row.resultOffset, i);
      });
    }
    return index.get(line) ?? -1;
  };
}

/** The width of the file's longest line in any pane, in characters of the code font (a tab counts as eight). */
export function widestLine(regions: readonly Region[], resolutions: ReadonlyMap<number, Resolution>): number {
  let widest = 0;
  const take = (lines: readonly string[]) => {
    for (const line of lines) {
      // A tab takes up to eight columns: only a line that cannot pass the widest even if it
      // were all tabs is skipped without counting.
      if (line.length * 8 <= widest) continue;
      let width = line.length;
      for (let i = 0; i < line.length; i++) if (line.charCodeAt(i) === 9) width += 7;
      widest = Math.max(widest, width);
    }
  };
  for (const region of regions) {
    if (region.type === "clean") {
      take(region.lines);
      continue;
    }
    take(region.oursLines);
    take(region.theirsLines);
    if (region.baseLines) take(region.baseLines);
    const resolution = resolutions.get(region.id);
    if (resolution) take(resolution.lines);
  }
  return widest;
}

interface Match {
  line: number;
  col: number;
  length: number;
}

/** The search matches grouped by result line, the current one marked. */
export function marksByLine(matches: readonly Match[] | null, current: number): Map<number, LineMark[]> {
  const map = new Map<number, LineMark[]>();
  if (!matches) return map;
  matches.forEach((m, i) => {
    const mark = { col: m.col, length: m.length, current: i === current };
    const list = map.get(m.line);
    if (list) list.push(mark);
    else map.set(m.line, [mark]);
  });
  return map;
}
