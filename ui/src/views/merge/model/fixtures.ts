// Small files of regions for the merge editor's tests, built the way the core numbers them.

import type { CleanRegion, ConflictRegion } from "@/lib/types";
import type { Region } from "./types";

type Part = string[] | { ours: string[]; theirs: string[]; base?: string[] | null };

/** Regions from clean runs (arrays) and conflicts (objects), with lines and ids as the parser gives them. */
export function regionsOf(...parts: Part[]): Region[] {
  const out: Region[] = [];
  let line = 0;
  parts.forEach((part, id) => {
    if (Array.isArray(part)) {
      const clean: CleanRegion = { id, type: "clean", startLine: line, endLine: line + part.length, lines: part };
      out.push(clean);
      line += part.length;
      return;
    }
    const base = part.base ?? null;
    const span = 3 + part.ours.length + part.theirs.length + (base ? 1 + base.length : 0);
    const conflict: ConflictRegion = {
      id,
      type: "conflict",
      startLine: line,
      endLine: line + span,
      oursLabel: "HEAD",
      theirsLabel: "feature",
      baseLabel: base ? "base" : null,
      oursLines: part.ours,
      theirsLines: part.theirs,
      baseLines: base,
    };
    out.push(conflict);
    line += span;
  });
  return out;
}

/** The working text the regions came from, markers included. */
export function workingText(regions: readonly Region[]): string {
  const lines: string[] = [];
  for (const r of regions) {
    if (r.type === "clean") {
      lines.push(...r.lines);
      continue;
    }
    lines.push(`<<<<<<< ${r.oursLabel}`, ...r.oursLines);
    if (r.baseLines) lines.push(`||||||| ${r.baseLabel ?? ""}`, ...r.baseLines);
    lines.push("=======", ...r.theirsLines, `>>>>>>> ${r.theirsLabel}`);
  }
  return lines.join("\n");
}

/** A generated file: `conflicts` conflicts, each between `clean` clean lines. */
export function generatedRegions(conflicts: number, clean: number): Region[] {
  const parts: Part[] = [];
  for (let c = 0; c < conflicts; c++) {
    parts.push(Array.from({ length: clean }, (_, i) => `  const value${c}_${i} = compute(${i});`));
    parts.push({ ours: [`  return ours${c}(value);`, "  // ours"], theirs: [`  return theirs${c}(value, extra);`] });
  }
  parts.push(["}", ""]);
  return regionsOf(...parts);
}
