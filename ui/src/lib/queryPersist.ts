// Keeps the answers of chosen commands in local storage, so that a view opened again paints at
// once from its last answer while the query cache asks the core anew. The copies are bounded:
// every repository opened once leaves its answers behind, so without a limit they would fill
// local storage and push out the page's own keys (tabs, session). The groups (repositories,
// say) written longest ago give way first, and an answer too large to keep is not kept.
//
// Stored keys are `<prefix><slot>`, a slot being `<name>:<group>`; the name holds no colon, so
// the group (which may) is everything after the first one.

import { attachQueryStore } from "./query";
import { readJson, readText, removeKey, storedKeys, writeText } from "./storage";

export type StoredShape = "list" | "object";

/** Reads a slot's stored answer: undefined when absent, unreadable or not of `shape`. */
export type SlotReader = (slot: string, shape: StoredShape) => unknown;

export interface PersistedCommand {
  /** An answer of the command is a list or an object; a stored value of the other shape is ignored. */
  shape: StoredShape;
  /** The slots an answer to `args` is kept in (none: not kept). */
  slots: (args: Record<string, unknown>, value: unknown) => string[];
  /** The stored answer for `args` (default: what the first of `slots(args, undefined)` holds). */
  restore?: (args: Record<string, unknown>, read: SlotReader) => unknown;
}

export interface PersistOptions {
  /** The prefix of every stored key; it must be one of storage.ts's cache prefixes. */
  prefix: string;
  /** Characters all the stored answers may take together, keys included. */
  budget: number;
  /** A single answer (with its key) larger than this is not kept at all. */
  entryLimit: number;
  /** The commands whose answers are kept, by name. */
  commands: Readonly<Record<string, PersistedCommand>>;
}

const persisters = new Set<QueryPersister>();

export class QueryPersister {
  /** Per group, when its answers were last written. */
  readonly indexKey: string;
  /** Answers waiting to be written, per slot: a burst of answers costs one write. */
  private readonly pending = new Map<string, unknown>();
  private flushQueued = false;

  constructor(private readonly options: PersistOptions) {
    this.indexKey = `${options.prefix}index`;
    persisters.add(this);
  }

  /** Starts keeping the cache's answers and restoring them; returns the function that stops it. */
  attach(): () => void {
    return attachQueryStore({ restore: (key) => this.restore(key), save: (key, value) => this.save(key, value) });
  }

  /** The stored key of a slot. */
  storageKey(slot: string): string {
    return this.options.prefix + slot;
  }

  /** The group a stored key belongs to; null for keys that are not slots (the index). */
  groupOf(storageKey: string): string | null {
    if (!storageKey.startsWith(this.options.prefix) || storageKey === this.indexKey) return null;
    const slot = storageKey.slice(this.options.prefix.length);
    const colon = slot.indexOf(":");
    return colon < 0 ? null : slot.slice(colon + 1);
  }

  /** The stored answer for a query key (command and arguments), or undefined. */
  restore(key: string): unknown {
    const parsed = this.parse(key);
    if (!parsed) return undefined;
    const { command } = parsed;
    const read: SlotReader = (slot, shape) => this.read(slot, shape);
    const value = command.restore
      ? command.restore(parsed.args, read)
      : (() => {
          const slot = command.slots(parsed.args, undefined)[0];
          return slot === undefined ? undefined : read(slot, command.shape);
        })();
    // An empty list paints nothing worth painting: the first read shows its spinner instead.
    if (value === undefined || (Array.isArray(value) && value.length === 0)) return undefined;
    return value;
  }

  /** Queues `value`, the answer a query key now holds, for its slots. */
  save(key: string, value: unknown): void {
    const parsed = this.parse(key);
    if (!parsed || !isShape(value, parsed.command.shape)) return;
    const { command } = parsed;
    for (const slot of command.slots(parsed.args, value)) this.pending.set(slot, value);
    if (this.flushQueued || this.pending.size === 0) return;
    this.flushQueued = true;
    queueMicrotask(() => this.flush());
  }

  /** Writes what is queued now. */
  flush(): void {
    this.flushQueued = false;
    const entries = [...this.pending];
    this.pending.clear();
    for (const [slot, value] of entries) this.write(slot, value);
  }

  /** A slot's stored value, when it parses and has `shape`. */
  read(slot: string, shape: StoredShape): unknown {
    const text = readText(this.storageKey(slot), null);
    if (text === null) return undefined;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return undefined;
    }
    return isShape(value, shape) ? value : undefined;
  }

  /**
   * Keeps `value` in `slot`, first giving up the groups written longest ago until everything
   * fits the budget. An answer that cannot fit is not kept, nor is its older copy (which would
   * paint what is no longer so).
   */
  write(slot: string, value: unknown, now: number = Date.now()): void {
    const key = this.storageKey(slot);
    const group = this.groupOf(key);
    if (group === null) return;
    let text: string;
    try {
      text = JSON.stringify(value);
    } catch {
      return;
    }
    if (key.length + text.length > this.options.entryLimit) {
      removeKey(key);
      return;
    }
    const index = this.readIndex();
    if (readText(key, null) === text) {
      // Unchanged: only its group's age moves.
      index[group] = now;
      writeText(this.indexKey, JSON.stringify(index));
      return;
    }
    const sizes = new Map<string, { chars: number; keys: string[] }>();
    let total = key.length + text.length;
    for (const stored of storedKeys(this.options.prefix)) {
      const owner = this.groupOf(stored);
      if (owner === null || stored === key) continue;
      const chars = stored.length + readText(stored, "").length;
      total += chars;
      const entry = sizes.get(owner) ?? { chars: 0, keys: [] };
      entry.chars += chars;
      entry.keys.push(stored);
      sizes.set(owner, entry);
    }
    // Oldest first; entries written before the index knew them count as oldest of all.
    const others = [...sizes.keys()].filter((g) => g !== group).sort((a, b) => (index[a] ?? 0) - (index[b] ?? 0));
    for (const owner of others) {
      if (total <= this.options.budget) break;
      const entry = sizes.get(owner)!;
      for (const stored of entry.keys) removeKey(stored);
      total -= entry.chars;
      sizes.delete(owner);
    }
    if (total > this.options.budget) {
      removeKey(key);
      return;
    }
    if (!writeText(key, text)) return;
    index[group] = now;
    for (const owner of Object.keys(index)) if (owner !== group && !sizes.has(owner)) delete index[owner];
    writeText(this.indexKey, JSON.stringify(index));
  }

  /** Removes every stored answer of `group`, and the answers of it waiting to be written. */
  forgetGroup(group: string): void {
    for (const slot of [...this.pending.keys()]) if (this.groupOf(this.storageKey(slot)) === group) this.pending.delete(slot);
    for (const stored of storedKeys(this.options.prefix)) if (this.groupOf(stored) === group) removeKey(stored);
    const index = this.readIndex();
    if (!(group in index)) return;
    delete index[group];
    writeText(this.indexKey, JSON.stringify(index));
  }

  /** Drops the writes still queued (tests only). */
  reset(): void {
    this.pending.clear();
    this.flushQueued = false;
  }

  /** The rule and arguments of a query key (see query.ts's `queryKey`); null for a command not kept. */
  private parse(key: string): { command: PersistedCommand; args: Record<string, unknown> } | null {
    const space = key.indexOf(" ");
    const name = space < 0 ? "" : key.slice(0, space);
    const command = Object.hasOwn(this.options.commands, name) ? this.options.commands[name] : undefined;
    if (!command) return null;
    try {
      const args = JSON.parse(key.slice(space + 1)) as unknown;
      if (typeof args !== "object" || args === null || Array.isArray(args)) return null;
      return { command, args: args as Record<string, unknown> };
    } catch {
      return null;
    }
  }

  private readIndex(): Record<string, number> {
    const index = readJson<unknown>(this.indexKey, {});
    return typeof index === "object" && index !== null && !Array.isArray(index) ? { ...(index as Record<string, number>) } : {};
  }
}

function isShape(value: unknown, shape: StoredShape): boolean {
  if (shape === "list") return Array.isArray(value);
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Writes every persister's queued answers now. */
export function flushQueryPersist(): void {
  for (const persister of persisters) persister.flush();
}

/** Drops every persister's queued writes (tests only). */
export function resetQueryPersistForTests(): void {
  for (const persister of persisters) persister.reset();
}
