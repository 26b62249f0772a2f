import { swapHeadLane } from "./layout";
import type { GraphRows } from "./rows";
import type { CommitGraphRow } from "./types";

/** More rows than any screen shows; past it the cache starts again rather than tracking age. */
const LIMIT = 1024;

/**
 * The drawing rows of one history with the head's lane moved leftmost, each built once while
 * it stays in use. A history's rows never change once laid out (loading more only adds rows
 * below), so a row can be handed out again as the same object.
 */
export class GraphRowCache {
  private readonly rows = new Map<number, CommitGraphRow>();
  private readonly graph: GraphRows;
  private readonly headLane: number;

  constructor(graph: GraphRows, headLane: number) {
    this.graph = graph;
    this.headLane = headLane;
  }

  row(index: number): CommitGraphRow {
    let row = this.rows.get(index);
    if (!row) {
      if (this.rows.size >= LIMIT) this.rows.clear();
      row = swapHeadLane(this.graph.row(index), this.headLane);
      this.rows.set(index, row);
    }
    return row;
  }
}
