// Optimistic row changes must survive a load that began before them: such a load can answer
// with what the repository held a moment ago. A load that began after a change answers with
// the truth, so its first answer ends the change. Changes are numbered in the order they are
// made; a load notes the number current when it began, and its answer is then older than
// every change with a higher number and newer than every other one.

/** How long an entry lives when no load begun after its change ever answers (a failed read, a closed view). */
export const OVERLAY_SAFETY_MS = 60_000;

/** One count of changes, shared by the structures that one load's answer passes through. */
export class ChangeSequence {
  private last = 0;

  /** The number of a change made now. */
  next(): number {
    return ++this.last;
  }

  /** What a load beginning now notes: it sees every change numbered up to this. */
  current(): number {
    return this.last;
  }
}

interface Change {
  seq: number;
  time: number;
}

/** Drops the changes a load begun at `began` has seen, and those past the safety expiry. */
function settle<C extends Change>(changes: C[], began: number, now: number): C[] {
  return changes.filter((c) => c.seq > began && now - c.time < OVERLAY_SAFETY_MS);
}

/** Field changes per row name, merged into the answers of loads that began before them. */
export class PatchOverlay<Row extends { name: string }> {
  private entries = new Map<string, (Change & { fields: Partial<Row> })[]>();

  constructor(
    private sequence: ChangeSequence = new ChangeSequence(),
    private now: () => number = Date.now,
  ) {}

  /** The number a load beginning now passes to `apply`. */
  loadBegins(): number {
    return this.sequence.current();
  }

  /** Whether any change is held. */
  holding(): boolean {
    return this.entries.size > 0;
  }

  record(name: string, fields: Partial<Row>): void {
    const changes = this.entries.get(name) ?? [];
    changes.push({ fields, seq: this.sequence.next(), time: this.now() });
    this.entries.set(name, changes);
  }

  forget(name: string): void {
    this.entries.delete(name);
  }

  /**
   * The answer of a load that began at `began`, with the fields of every change it has not
   * seen merged into the row of its name, oldest change first. The changes it has seen end.
   */
  apply(rows: readonly Row[], began: number): Row[] {
    const now = this.now();
    for (const [name, changes] of this.entries) {
      const left = settle(changes, began, now);
      if (left.length === 0) this.entries.delete(name);
      else this.entries.set(name, left);
    }
    if (this.entries.size === 0) return [...rows];
    return rows.map((row) => {
      const changes = this.entries.get(row.name);
      return changes ? changes.reduce((r, c) => ({ ...r, ...c.fields }), row) : row;
    });
  }
}

/** Rows added on screen before the core lists them (tags by name, stashes by oid). */
export class RecentInsertTracker<Row> {
  private inserts = new Map<string, Change>();

  constructor(
    private keyOf: (row: Row) => string,
    private sequence: ChangeSequence = new ChangeSequence(),
    private now: () => number = Date.now,
  ) {}

  /** The number a load beginning now passes to `merge`. */
  loadBegins(): number {
    return this.sequence.current();
  }

  /** Whether any insert is held. */
  holding(): boolean {
    return this.inserts.size > 0;
  }

  track(key: string): void {
    this.inserts.set(key, { seq: this.sequence.next(), time: this.now() });
  }

  /**
   * The answer of a load that began at `began` merged with the rows on screen now: a row
   * inserted after the load began keeps its on-screen form, and stays, in front, when the
   * answer does not list it. The inserts the load has seen end.
   */
  merge(loaded: readonly Row[], onScreen: readonly Row[], began: number): Row[] {
    const now = this.now();
    for (const [key, insert] of this.inserts) {
      if (settle([insert], began, now).length === 0) this.inserts.delete(key);
    }
    if (this.inserts.size === 0) return [...loaded];
    const screenByKey = new Map(onScreen.map((row) => [this.keyOf(row), row]));
    const loadedKeys = new Set(loaded.map((row) => this.keyOf(row)));
    const kept = onScreen.filter((row) => {
      const key = this.keyOf(row);
      return this.inserts.has(key) && !loadedKeys.has(key);
    });
    const merged = loaded.map((row) => {
      const key = this.keyOf(row);
      return this.inserts.has(key) ? (screenByKey.get(key) ?? row) : row;
    });
    return [...kept, ...merged];
  }
}
