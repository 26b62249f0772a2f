// Keeps locally changed items in a list for a short while, so that a server answer older than
// the change (GitHub's lists lag behind its writes) does not undo what the user just did.

export const TRACK_WINDOW_MS = 10_000;

export class RecentInsertTracker<K> {
  private readonly changedAt = new Map<K, number>();
  /** The version of each tracked item made here, when known: the one a list keeps or leaves out. */
  private readonly versions = new Map<K, unknown>();

  constructor(private readonly now: () => number = Date.now) {}

  track(key: K, item?: unknown): void {
    // Re-inserting keeps the map in the order of the latest change.
    this.changedAt.delete(key);
    this.changedAt.set(key, this.now());
    if (item === undefined) this.versions.delete(key);
    else this.versions.set(key, item);
  }

  /** The item is gone (deleted here): a fresh list without it is right, nothing is put back. */
  forget(key: K): void {
    this.changedAt.delete(key);
    this.versions.delete(key);
  }

  private expire(): void {
    const now = this.now();
    for (const [key, at] of this.changedAt) {
      if (now - at < TRACK_WINDOW_MS) continue;
      this.changedAt.delete(key);
      this.versions.delete(key);
    }
  }

  /**
   * `fresh` in its order, with tracked items kept in their local version (absent ones first).
   * `belongs` says whether an item is one the list shows (its filter): a tracked item whose
   * local version left the list (an issue closed here, in the open list) is not kept in it,
   * whatever an older answer still says.
   */
  merge<T>(previous: readonly T[], fresh: readonly T[], keyOf: (item: T) => K, belongs: (item: T) => boolean = () => true): T[] {
    this.expire();
    if (this.changedAt.size === 0) return [...fresh];
    const local = new Map<K, T>();
    for (const item of previous) local.set(keyOf(item), item);
    for (const [key, item] of this.versions) local.set(key, item as T);
    const freshKeys = new Set(fresh.map(keyOf));
    const front: T[] = [];
    for (const key of this.changedAt.keys()) {
      const item = local.get(key);
      if (item !== undefined && !freshKeys.has(key) && belongs(item)) front.push(item);
    }
    const rest: T[] = [];
    for (const item of fresh) {
      const key = keyOf(item);
      const kept = this.changedAt.has(key) ? local.get(key) : undefined;
      if (kept === undefined) rest.push(item);
      else if (belongs(kept)) rest.push(kept);
    }
    return [...front, ...rest];
  }
}

/** Replaces the item with the same key, or puts it first. */
export function upsertByKey<T, K>(list: readonly T[], item: T, keyOf: (item: T) => K): T[] {
  const key = keyOf(item);
  const index = list.findIndex((other) => keyOf(other) === key);
  if (index < 0) return [item, ...list];
  const next = [...list];
  next[index] = item;
  return next;
}
