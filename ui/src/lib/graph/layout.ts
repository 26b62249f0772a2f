// The lane layout of the commit graph, newest commit first. Each lane waits for the next
// commit to be drawn in it; a commit takes the lowest lane waiting for it, or the lowest free
// one when none waits (a branch tip, or a commit whose children are not in the list).
//
// The layout is produced in the compact form (no lines passing through: those follow from
// the lanes still open) so that a long history costs memory in proportion to its rows; see
// rows.ts for the form and for the full rows rebuilt from it.

import { CompactRowBuilder, GraphRows } from "./rows";
import type { CommitGraphRow, GraphInput } from "./types";

/** Lays out `commits` and answers the rows in their compact form, for GraphRows. */
export function layoutCompact(commits: readonly GraphInput[]): number[][] {
  const waiting: (string | null)[] = [];
  const colors: number[] = [];
  let counter = 0;
  const out: number[][] = [];
  const build = new CompactRowBuilder();

  const freeSlot = (except: number): number => {
    for (let i = 0; i < waiting.length; i++) if (waiting[i] === null && i !== except) return i;
    waiting.push(null);
    colors.push(0);
    return waiting.length - 1;
  };

  for (const commit of commits) {
    let node = waiting.indexOf(commit.hash);
    const above = node !== -1;
    const joins: number[] = [];
    if (above) {
      for (let other = node + 1; other < waiting.length; other++) {
        if (waiting[other] !== commit.hash) continue;
        joins.push(other);
        waiting[other] = null;
        colors[other] = 0;
      }
    } else {
      node = freeSlot(-1);
      colors[node] = counter++;
    }
    const color = colors[node];
    const parents: number[] = [];
    if (commit.parents.length === 0) {
      waiting[node] = null;
    } else {
      waiting[node] = commit.parents[0];
      for (let p = 1; p < commit.parents.length; p++) {
        let target = waiting.indexOf(commit.parents[p]);
        if (target === -1) {
          target = freeSlot(node);
          waiting[target] = commit.parents[p];
          colors[target] = ++counter;
        }
        parents.push(target, colors[target]);
      }
    }
    while (waiting.length > 0 && waiting[waiting.length - 1] === null) {
      waiting.pop();
      colors.pop();
    }
    out.push(build.row(node, color, above, commit.parents.length > 0, joins, parents));
  }
  return out;
}

/** One full row per commit, in the same order. */
export function computeGraphLayout(commits: readonly GraphInput[]): CommitGraphRow[] {
  return GraphRows.fromWire(layoutCompact(commits)).rows(0);
}

/**
 * The row with the HEAD commit's lane and lane 0 exchanged, so that HEAD draws in lane 0.
 * `maxLane` stays: the exchange keeps the set of lanes in use.
 */
export function swapHeadLane(row: CommitGraphRow, headLane: number): CommitGraphRow {
  if (headLane === 0) return row;
  const swap = (lane: number) => (lane === headLane ? 0 : lane === 0 ? headLane : lane);
  return {
    ...row,
    lane: swap(row.lane),
    segments: row.segments.map((s) => ({ fromLane: swap(s.fromLane), toLane: swap(s.toLane), color: s.color })),
  };
}
