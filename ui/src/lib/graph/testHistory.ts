// A seeded history for the tests of the graph model.

import type { GraphInput } from "./types";

/** A history of `n` commits on `lines` lines of work that merge into each other, newest first. */
export function generatedHistory(n: number, lines: number, seed: number): GraphInput[] {
  let state = seed >>> 0;
  const next = (below: number) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % below;
  };
  const tips: (string | null)[] = new Array<string | null>(lines).fill(null);
  const oldestFirst: GraphInput[] = [];
  for (let i = 0; i < n; i++) {
    const line = next(lines);
    const parents: string[] = [];
    const tip = tips[line];
    if (tip !== null) parents.push(tip);
    // One in six merges another line in; now and then a line ends (its tip stays a ref).
    if (next(6) === 0) {
      const other = tips[next(lines)];
      if (other !== null && other !== tip) parents.push(other);
    }
    const hash = `c${i}`;
    oldestFirst.push({ hash, parents });
    tips[line] = next(40) === 0 ? null : hash;
  }
  return oldestFirst.reverse();
}
