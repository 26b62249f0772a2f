// Which Git LFS patterns tracking or untracking a set of files sends.

import type { ChangedFileRow } from "@/lib/types";
import { fileNameOf, newPathOf } from "./paths";

/**
 * One "*.{ext}" pattern per distinct extension, in order of first appearance. The extension
 * keeps its spelling: attribute patterns match case-sensitively unless core.ignorecase is set,
 * so "*.png" would leave "b.PNG" untracked. A file without an extension is tracked by its
 * exact path rather than by a pattern that could only ever match that one path anyway.
 */
export function lfsPatterns(paths: readonly string[]): string[] {
  const patterns: string[] = [];
  const seen = new Set<string>();
  for (const file of paths) {
    const path = newPathOf(file);
    const name = fileNameOf(path);
    const dot = name.lastIndexOf(".");
    const pattern = dot >= 0 && dot < name.length - 1 ? `*.${name.slice(dot + 1)}` : path;
    if (seen.has(pattern)) continue;
    seen.add(pattern);
    patterns.push(pattern);
  }
  return patterns;
}

export type LfsAction = "track" | "untrack";

/**
 * The chosen rows an LFS action applies to: binary files not yet in LFS for tracking, files in
 * LFS for untracking. A text file that happens to be chosen with them must not send its
 * extension, or every file of that type would move into (or out of) LFS.
 */
export function lfsCandidates(rows: readonly ChangedFileRow[], action: LfsAction): ChangedFileRow[] {
  return rows.filter((row) => (action === "track" ? row.binary && !row.lfsTracked : !!row.lfsTracked));
}
