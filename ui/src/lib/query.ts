// One query cache for the page's reads of the core, held by a TanStack Query client. Per key
// (command + arguments) at most one request is in flight; asking again while it runs queues
// exactly one more run, which every read asked meanwhile shares, so a read is never answered
// with a value older than its asking and a slow old answer never overwrites a newer one.
// Reads made for a view's load (on mount or after a refresh announcement) may instead share
// the run in flight when no announcement came since it began: the views of one refresh then
// read once, and an explicit reload after the caller's own change still gets a run of its own.
// Views read through hooks (src/data/*), never through the transport, and the refresh bus
// marks what they show as stale.

import { QueryClient, QueryObserver, skipToken, useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { call, type CommandArgs, type CommandName, type CommandValue } from "./ipc";
import { useRefreshSubscription, type RefreshScope } from "./refresh";
import { refreshEpoch, resetRefreshEpochForTests } from "./refreshEpoch";

export interface QueryState<T> {
  data: T | undefined;
  error: unknown;
  /** A request is in flight. */
  loading: boolean;
  /** At least one answer (value or failure) has arrived. */
  settled: boolean;
}

const EMPTY: QueryState<never> = { data: undefined, error: undefined, loading: false, settled: false };

// Every read goes to the core: an answer is never fresh by age (the refresh bus says when it
// is stale), the core is reached over IPC whether or not the machine is online, a failure is
// the caller's to show rather than to retry, and an answer is kept as it came (structural
// sharing would walk a whole history to find it unchanged).
const client = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 0,
      retry: false,
      networkMode: "always",
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
      structuralSharing: false,
    },
  },
});

/** The latest run asked for per key: a queued run uses the newest one, as its callers expect. */
const runs = new Map<string, () => Promise<unknown>>();
/** Per key, the run that follows the one in flight, shared by every read asked meanwhile. */
const queued = new Map<string, Promise<unknown>>();
/** Per key, the run in flight and the refresh epoch it began in. */
const inFlight = new Map<string, { epoch: number; run: Promise<unknown> }>();
/** Per key, the refresh epoch in which the run that gave the held answer began. */
const answeredIn = new Map<string, number>();

// A key whose query left the cache (unobserved long enough, or dropped) has no held answer: an
// answer put back later (a stored one) must not pass for the one this epoch read.
client.getQueryCache().subscribe((event) => {
  if (event.type === "removed") answeredIn.delete(event.query.queryKey[0] as string);
});

/** Object keys in one order, so the same arguments written in another order read one key. */
function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (typeof value !== "object" || value === null) return value;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) out[key] = canonical((value as Record<string, unknown>)[key]);
  return out;
}

export function queryKey(command: string, args: unknown): string {
  return `${command} ${JSON.stringify(canonical(args ?? null))}`;
}

const keyOf = (key: string) => [key] as const;

function runNow(key: string): Promise<unknown> {
  const entry = { epoch: refreshEpoch(), run: Promise.resolve() as Promise<unknown> };
  const run = client.query({ queryKey: keyOf(key), queryFn: () => runs.get(key)!() });
  entry.run = run;
  inFlight.set(key, entry);
  const done = () => {
    if (inFlight.get(key) === entry) inFlight.delete(key);
  };
  run.then(() => {
    answeredIn.set(key, entry.epoch);
    done();
  }, done);
  return run;
}

export interface ReadOptions {
  /**
   * Share the run in flight when no refresh was announced since it began (its answer is then
   * as fresh as a new run's). For loads of a view, not for a reload after the caller's change.
   */
  shareFresh?: boolean;
}

/**
 * Runs the query of `key`, or, while a run is in flight, queues one more run after it (or,
 * with `shareFresh`, shares a run begun since the last announcement); resolves with the answer
 * of the run that serves this request (a queued request is not answered with the older run's
 * value, which may predate what the caller wants to see).
 */
export function readQuery<T>(key: string, run: () => Promise<T>, options: ReadOptions = {}): Promise<T> {
  runs.set(key, run);
  const current = inFlight.get(key);
  const epoch = refreshEpoch();
  if (!current) {
    // An answer whose run began after the last announcement is as fresh as a new run's.
    if (options.shareFresh && answeredIn.get(key) === epoch) {
      const held = client.getQueryState<T>(keyOf(key));
      if (held?.status === "success") return Promise.resolve(held.data as T);
    }
    return runNow(key) as Promise<T>;
  }
  let next = queued.get(key);
  if (options.shareFresh && !next && current.epoch === epoch) return current.run as Promise<T>;
  if (!next) {
    // Waiting for the run in flight only for its end; its answer belongs to its own callers.
    next = current.run
      .then(
        () => undefined,
        () => undefined,
      )
      .then(() => {
        queued.delete(key);
        return runNow(key);
      });
    queued.set(key, next);
  }
  return next as Promise<T>;
}

/** Runs (or queues) the query of `key`; resolves when the run that serves it has settled. */
export function fetchQuery(key: string, run: () => Promise<unknown>, options: ReadOptions = {}): Promise<void> {
  return readQuery(key, run, options).then(
    () => undefined,
    () => undefined,
  );
}

/**
 * Reads `command` with `args` through the cache: one key per command and arguments, so every
 * reader of the same thing shares one run (by default a run begun since the last refresh
 * announcement; `{}` asks for a run of its own, queued behind one in flight).
 */
export function readCommand<K extends CommandName>(
  command: K,
  args: CommandArgs<K>,
  options: ReadOptions = { shareFresh: true },
): Promise<CommandValue<K>> {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  return readQuery(queryKey(command, args), () => (call as any)(command, args) as Promise<CommandValue<K>>, options);
}

/**
 * Calls `listener` with every answer the query of `key` receives, whoever asked for it: what
 * depends on another read follows it instead of reading a copy once and going stale.
 */
export function watchQuery<T>(key: string, listener: (value: T) => void): () => void {
  return client.getQueryCache().subscribe((event) => {
    if (event.type !== "updated" || event.action.type !== "success") return;
    if (event.query.queryKey[0] !== key) return;
    listener(event.query.state.data as T);
  });
}

/**
 * Holds an answer read outside the cache (a view that runs its own loads one at a time), so
 * that what follows that read (`watchQuery`) sees it, and a read shared since the last
 * announcement gets it.
 */
export function publishAnswer<K extends CommandName>(command: K, args: CommandArgs<K>, value: CommandValue<K>): void {
  const key = queryKey(command, args);
  client.setQueryData(keyOf(key), value);
  answeredIn.set(key, refreshEpoch());
}

/** Replaces the held value at once (optimistic updates); the next answer is the authority. */
export function setQueryData<T>(key: string, update: (current: T | undefined) => T | undefined): void {
  if (!client.getQueryCache().find({ queryKey: keyOf(key), exact: true })) return;
  client.setQueryData<T>(keyOf(key), update);
}

/**
 * Keeps answers beyond the page's memory (local storage): told every answer a key receives (a
 * run's or one set by hand), and asked for a kept one when a key first enters the cache empty.
 */
export interface QueryStore {
  /** The kept answer of `key`, or undefined. */
  restore(key: string): unknown;
  save(key: string, value: unknown): void;
}

/**
 * Attaches `store` to the cache; returns the function that detaches it. A restored answer only
 * paints: it is not the answer of any run, so a read (even one sharing fresh runs) still asks
 * the core, and nothing following the key (`watchQuery`) is told of it.
 */
export function attachQueryStore(store: QueryStore): () => void {
  return client.getQueryCache().subscribe((event) => {
    const key = event.query.queryKey[0] as string;
    if (event.type === "added") {
      if (event.query.state.data !== undefined) return;
      const value = store.restore(key);
      if (value === undefined) return;
      answeredIn.delete(key);
      event.query.setState({ data: value, status: "success", error: null, dataUpdatedAt: 0 });
    } else if (event.type === "updated" && event.action.type === "success") {
      store.save(key, event.query.state.data);
    }
  });
}

/**
 * Forgets the held answers of the keys `matches` accepts (what they describe is gone): their
 * observers show nothing, or the failure a key holds, until a run answers again.
 */
export function dropQueryData(matches: (key: string) => boolean): void {
  for (const query of client.getQueryCache().getAll()) {
    const key = query.queryKey[0];
    if (typeof key !== "string" || !matches(key) || query.state.data === undefined) continue;
    answeredIn.delete(key);
    query.setState({ data: undefined, dataUpdatedAt: 0, status: query.state.status === "error" ? "error" : "pending" });
  }
}

/**
 * Changes what the cache holds for every key `matches` accepts (a write's answer put into each
 * list it belongs to, or taken out of those it left); keys without an answer are left alone.
 */
export function updateQueries<T>(matches: (key: string) => boolean, update: (key: string, current: T) => T): void {
  for (const query of client.getQueryCache().getAll()) {
    const key = query.queryKey[0];
    if (typeof key !== "string" || !matches(key) || query.state.data === undefined) continue;
    const next = update(key, query.state.data as T);
    if (next !== query.state.data) client.setQueryData(keyOf(key), next);
  }
}

/**
 * A write changed what the keys `matches` accepts describe: no read shares an answer or a run
 * begun before it (each asks anew, once, however many readers it has), and what is held stays
 * shown until then.
 */
export function invalidateQueries(matches: (key: string) => boolean): void {
  for (const key of [...answeredIn.keys()]) if (matches(key)) answeredIn.delete(key);
  for (const [key, entry] of inFlight) if (matches(key)) entry.epoch = -1;
}

function stateOf<T>(
  state: { data: T | undefined; error: unknown; fetchStatus: string; status: string } | undefined,
): QueryState<T> {
  if (!state) return EMPTY;
  return {
    data: state.data,
    error: state.error ?? undefined,
    loading: state.fetchStatus === "fetching",
    settled: state.status !== "pending",
  };
}

export function getQueryState<T>(key: string): QueryState<T> {
  return stateOf(client.getQueryState<T>(keyOf(key)));
}

/** Forgets every held answer (tests only). */
export function resetQueriesForTests(): void {
  client.clear();
  runs.clear();
  queued.clear();
  inFlight.clear();
  answeredIn.clear();
  resetRefreshEpochForTests();
}

/**
 * Watches what the cache holds for each of `keys` (read elsewhere, through readCommand or
 * fetchQuery), without loading anything itself. Unlike an observer's result, which comes a task
 * later, a change is seen as soon as the cache has it.
 */
export function useQueryStates<T>(keys: readonly string[]): QueryState<T>[] {
  const id = keys.join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `id` stands for the keys
  const watched = useMemo(() => [...keys], [id]);
  // Each key enters the cache at once (a kept answer is put back then, so the first paint has
  // it), and is held by an observer while watched, so the cache does not let it go.
  const cache = client.getQueryCache();
  for (const key of watched) cache.build(client, { queryKey: keyOf(key) });
  useEffect(() => {
    const stops = watched.map((key) =>
      new QueryObserver(client, { queryKey: keyOf(key), queryFn: skipToken, enabled: false }).subscribe(() => {}),
    );
    return () => stops.forEach((stop) => stop());
  }, [watched]);

  const subscribe = useCallback(
    (changed: () => void) => {
      const set = new Set(watched);
      return client.getQueryCache().subscribe((event) => {
        if (set.has(event.query.queryKey[0] as string)) changed();
      });
    },
    [watched],
  );
  const last = useRef<{ watched: readonly string[]; raw: unknown[]; states: QueryState<T>[] } | null>(null);
  const snapshot = useCallback((): QueryState<T>[] => {
    const raw = watched.map((key) => client.getQueryState<T>(keyOf(key)));
    const previous = last.current;
    if (previous && previous.watched === watched && raw.every((state, i) => state === previous.raw[i])) return previous.states;
    const states = raw.map((state) => stateOf<T>(state));
    last.current = { watched, raw, states };
    return states;
  }, [watched]);
  return useSyncExternalStore(subscribe, snapshot, snapshot);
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

  // The hook only watches the cache: every load goes through readQuery, so that its runs
  // queue like everyone else's instead of the observer fetching on its own.
  const observed = useQuery<CommandValue<K>>(
    { queryKey: keyOf(key ?? ""), queryFn: skipToken, enabled: false },
    client,
  );
  const state: QueryState<CommandValue<K>> = key === null ? EMPTY : stateOf(observed);

  const load = useCallback(
    (readOptions: ReadOptions): Promise<void> => {
      if (key === null) return Promise.resolve();
      const callArgs = JSON.parse(key.slice(command.length + 1)) as CommandArgs<K>;
      // eslint-disable-next-line @typescript-eslint/no-explicit-any
      return fetchQuery(key, () => (call as any)(command, callArgs), readOptions);
    },
    [command, key],
  );
  const reload = useCallback((): Promise<void> => load({}), [load]);

  useEffect(() => {
    if (enabled && key !== null) void load({ shareFresh: true });
  }, [enabled, key, load]);

  useRefreshSubscription(
    enabled ? (options.repoPath ?? null) : null,
    options.scopes ?? [],
    () => void load({ shareFresh: true }),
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
