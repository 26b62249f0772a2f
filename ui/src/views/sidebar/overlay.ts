// Optimistic row changes must survive a load that started before them: a load can answer
// with what the repository held a moment ago. Both structures forget an entry 10 s after it
// was last touched, by which time any load in flight has landed.

export const OVERLAY_LIFETIME_MS = 10_000;

/** Field changes per row name, merged into freshly loaded rows while they are young. */
export class PatchOverlay<Row extends { name: string }> {
  private entries = new Map<string, { fields: Partial<Row>; time: number }>();

  constructor(private now: () => number = Date.now) {}

  record(name: string, fields: Partial<Row>): void {
    const old = this.entries.get(name);
    this.entries.set(name, { fields: { ...old?.fields, ...fields }, time: this.now() });
  }

  forget(name: string): void {
    this.entries.delete(name);
  }

  /** The loaded rows with every young entry's fields merged into the row of its name. */
  apply(rows: readonly Row[]): Row[] {
    const now = this.now();
    for (const [name, entry] of this.entries) {
      if (now - entry.time >= OVERLAY_LIFETIME_MS) this.entries.delete(name);
    }
    if (this.entries.size === 0) return [...rows];
    return rows.map((row) => {
      const entry = this.entries.get(row.name);
      return entry ? { ...row, ...entry.fields } : row;
    });
  }
}

/** Rows added on screen before the core lists them (tags by name, stashes by oid). */
export class RecentInsertTracker<Row> {
  private times = new Map<string, number>();

  constructor(
    private keyOf: (row: Row) => string,
    private now: () => number = Date.now,
  ) {}

  track(key: string): void {
    this.times.set(key, this.now());
  }

  /**
   * The loaded list merged with the one on screen: a young tracked row keeps its on-screen
   * form, and one the load does not know yet stays, in front.
   */
  merge(loaded: readonly Row[], onScreen: readonly Row[]): Row[] {
    const now = this.now();
    for (const [key, time] of this.times) {
      if (now - time >= OVERLAY_LIFETIME_MS) this.times.delete(key);
    }
    if (this.times.size === 0) return [...loaded];
    const screenByKey = new Map(onScreen.map((row) => [this.keyOf(row), row]));
    const loadedKeys = new Set(loaded.map((row) => this.keyOf(row)));
    const kept = onScreen.filter((row) => {
      const key = this.keyOf(row);
      return this.times.has(key) && !loadedKeys.has(key);
    });
    const merged = loaded.map((row) => {
      const key = this.keyOf(row);
      return this.times.has(key) ? (screenByKey.get(key) ?? row) : row;
    });
    return [...kept, ...merged];
  }
}
