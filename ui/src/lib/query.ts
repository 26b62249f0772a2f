// One query cache for the page's reads of the core. Per key (command + arguments) at most one
// request is in flight; asking again while it runs queues exactly one more run, and only the
// newest run's answer is applied, so a slow old answer never overwrites a newer one. Views
// read through hooks (src/data/*), never through the transport, and the refresh bus marks
// what they show as stale.

import { useCallback, useEffect, useSyncExternalStore } from "react";
import { call, type CommandArgs, type CommandName, type CommandValue } from "./ipc";
import { useRefreshSubscription, type RefreshScope } from "./refresh";

export interface QueryState<T> {
  data: T | undefined;
  error: unknown;
  /** A request is in flight. */
  loading: boolean;
  /** At least one answer (value or failure) has arrived. */
  settled: boolean;
}

interface Entry {
  state: QueryState<unknown>;
  listeners: Set<() => void>;
  running: boolean;
  pending: boolean;
  /** Bumped per run; an answer is applied only when its run is still the newest. */
  generation: number;
  run: () => Promise<unknown>;
  /** Callers the next run answers: those who asked while a run was already in flight. */
  waiting: Waiter[];
}

interface Waiter {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

const EMPTY: QueryState<never> = { data: undefined, error: undefined, loading: false, settled: false };
const entries = new Map<string, Entry>();

export function queryKey(command: string, args: unknown): string {
  return `${command} ${JSON.stringify(args ?? null)}`;
}

function entryFor(key: string, run: () => Promise<unknown>): Entry {
  let entry = entries.get(key);
  if (!entry) {
    entry = { state: EMPTY, listeners: new Set(), running: false, pending: false, generation: 0, run, waiting: [] };
    entries.set(key, entry);
  }
  return entry;
}

function setState(entry: Entry, next: Partial<QueryState<unknown>>): void {
  entry.state = { ...entry.state, ...next };
  for (const listener of [...entry.listeners]) listener();
}

function execute(entry: Entry): void {
  if (entry.running) {
    entry.pending = true;
    return;
  }
  entry.running = true;
  entry.pending = false;
  const served = entry.waiting;
  entry.waiting = [];
  const generation = ++entry.generation;
  setState(entry, { loading: true });
  let answer: Promise<unknown>;
  try {
    answer = entry.run();
  } catch (error) {
    answer = Promise.reject(error);
  }
  answer
    .then(
      (data) => {
        if (generation === entry.generation) setState(entry, { data, error: undefined, settled: true });
        for (const waiter of served) waiter.resolve(data);
      },
      (error: unknown) => {
        // A failed reload keeps what is shown; the error is there for views that say so.
        if (generation === entry.generation) setState(entry, { error, settled: true });
        for (const waiter of served) waiter.reject(error);
      },
    )
    .finally(() => {
      entry.running = false;
      if (entry.pending) execute(entry);
      else setState(entry, { loading: false });
    });
}

/**
 * Runs the query of `key`, or, while a run is in flight, queues one more run after it; resolves
 * with the answer of the run that serves this request (a queued request is not answered with the
 * older run's value, which may predate what the caller wants to see).
 */
export function readQuery<T>(key: string, run: () => Promise<T>): Promise<T> {
  const entry = entryFor(key, run);
  entry.run = run;
  const answer = new Promise<T>((resolve, reject) => {
    entry.waiting.push({ resolve: resolve as (value: unknown) => void, reject });
  });
  execute(entry);
  return answer;
}

/** Runs (or queues) the query of `key`; resolves when the run that serves it has settled. */
export function fetchQuery(key: string, run: () => Promise<unknown>): Promise<void> {
  return readQuery(key, run).then(
    () => undefined,
    () => undefined,
  );
}

/** Replaces the held value at once (optimistic updates); the next answer is the authority. */
export function setQueryData<T>(key: string, update: (current: T | undefined) => T | undefined): void {
  const entry = entries.get(key);
  if (!entry) return;
  setState(entry, { data: update(entry.state.data as T | undefined) });
}

export function getQueryState<T>(key: string): QueryState<T> {
  return (entries.get(key)?.state ?? EMPTY) as QueryState<T>;
}

/** Forgets every held answer (tests only). */
export function resetQueriesForTests(): void {
  entries.clear();
}

export interface CommandQueryOptions {
  /** Refresh scopes of `repoPath` after which the query reloads. */
  scopes?: readonly RefreshScope[];
  repoPath?: string | null;
  delayMs?: number;
  /** False: hold what is cached, do not load. */
  enabled?: boolean;
}

export interface CommandQuery<T> extends QueryState<T> {
  reload: () => Promise<void>;
  setData: (update: (current: T | undefined) => T | undefined) => void;
}

/**
 * Reads `command` with `args` (null: nothing to read yet), loading on mount and whenever the
 * arguments change, and again after a refresh announcement of one of `scopes`.
 */
export function useCommandQuery<K extends CommandName>(
  command: K,
  args: CommandArgs<K> | null,
  options: CommandQueryOptions = {},
): CommandQuery<CommandValue<K>> {
  const key = args === null ? null : queryKey(command, args);
  const enabled = options.enabled ?? true;

  const subscribe = useCallback(
    (listener: () => void) => {
      if (key === null) return () => {};
      const entry = entryFor(key, () => Promise.resolve(undefined));
      entry.listeners.add(listener);
      return () => entry.listeners.delete(listener);
    },
    [key],
  );
  const snapshot = useCallback(() => (key === null ? EMPTY : (entries.get(key)?.state ?? EMPTY)), [key]);
  const state = useSyncExternalStore(subscribe, snapshot, snapshot) as QueryState<CommandValue<K>>;

  const reload = useCallback((): Promise<void> => {
    if (key === null) return Promise.resolve();
    const callArgs = JSON.parse(key.slice(command.length + 1)) as CommandArgs<K>;
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return fetchQuery(key, () => (call as any)(command, callArgs));
  }, [command, key]);

  useEffect(() => {
    if (enabled && key !== null) void reload();
  }, [enabled, key, reload]);

  useRefreshSubscription(
    enabled ? (options.repoPath ?? null) : null,
    options.scopes ?? [],
    () => void reload(),
    options.delayMs ?? 150,
  );

  const setData = useCallback(
    (update: (current: CommandValue<K> | undefined) => CommandValue<K> | undefined) => {
      if (key !== null) setQueryData(key, update);
    },
    [key],
  );

  return { ...state, reload, setData };
}
