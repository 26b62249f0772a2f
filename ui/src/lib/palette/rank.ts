import { paletteScore } from "./score";

export interface PaletteGroup<R> {
  id: string;
  rows: readonly R[];
}

/**
 * The groups and rows a query shows. An empty query shows every row in its natural order.
 * Otherwise rows scoring 0 are hidden, each group's rows are sorted by falling score and the
 * groups by their best row's score; equal scores keep their natural order. Groups left
 * without rows are dropped.
 */
export function rankGroups<R>(
  groups: readonly PaletteGroup<R>[],
  query: string,
  textOf: (row: R) => string,
): PaletteGroup<R>[] {
  if (query === "") return groups.filter((g) => g.rows.length > 0);
  const ranked: { group: PaletteGroup<R>; best: number }[] = [];
  for (const group of groups) {
    const scored = group.rows
      .map((row) => ({ row, score: paletteScore(textOf(row), query) }))
      .filter((s) => s.score > 0)
      .sort((a, b) => b.score - a.score);
    if (scored.length === 0) continue;
    ranked.push({ group: { id: group.id, rows: scored.map((s) => s.row) }, best: scored[0].score });
  }
  return ranked.sort((a, b) => b.best - a.best).map((r) => r.group);
}
