// Local-storage helpers. Reads never raise: storage that is missing or holds text we cannot
// read gives the fallback. Writes never raise either, but a full storage is not silent: the
// caches (data the core or GitHub can give again) are dropped first so that what only this
// page knows (open tabs, the session, workspaces, drafts) is still written, and when even
// that fails the user is told once that it will not be kept.

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * Prefixes of cached data, in the order they are given up when storage is full: GitHub's
 * lists first (the largest, one set per repository), then the core's lists cached for a fast
 * first paint.
 */
export const CACHE_PREFIXES: readonly string[] = [
  "korvane:gh:",
  "korvane:prList:",
  "korvane:prCiByBranch:",
  "korvane:ci:summary:",
  "korvane:sidebar:",
];

export function isCacheKey(key: string): boolean {
  return CACHE_PREFIXES.some((prefix) => key.startsWith(prefix));
}

/** Every stored key that begins with `prefix`. */
export function storedKeys(prefix: string): string[] {
  const s = storage();
  if (!s) return [];
  const keys: string[] = [];
  try {
    for (let i = 0; i < s.length; i += 1) {
      const key = s.key(i);
      if (key !== null && key.startsWith(prefix)) keys.push(key);
    }
  } catch {
    return keys;
  }
  return keys;
}

function isQuotaError(error: unknown): boolean {
  if (!(error instanceof DOMException) && !(error instanceof Error)) return false;
  const { name } = error as { name: string };
  const code = (error as { code?: unknown }).code;
  return name === "QuotaExceededError" || name === "NS_ERROR_DOM_QUOTA_REACHED" || code === 22 || code === 1014;
}

type FullReporter = (key: string) => void;
let reportFull: FullReporter | null = null;
let fullReported = false;

/** Who tells the user that storage is full (set once by the error module; told once per page). */
export function setStorageFullReporter(reporter: FullReporter | null): void {
  reportFull = reporter;
}

/** Lets the next failure be reported again (tests only). */
export function resetStorageFullForTests(): void {
  fullReported = false;
}

/** Drops the cached entries of one prefix (all but `keep`); true when anything was removed. */
function dropCachePrefix(prefix: string, keep: string): boolean {
  const s = storage();
  if (!s) return false;
  let removed = false;
  for (const key of storedKeys(prefix)) {
    if (key === keep) continue;
    try {
      s.removeItem(key);
      removed = true;
    } catch {
      // Unavailable: nothing more to free.
    }
  }
  return removed;
}

function trySet(s: Storage, key: string, text: string): "ok" | "full" | "failed" {
  try {
    s.setItem(key, text);
    return "ok";
  } catch (error) {
    return isQuotaError(error) ? "full" : "failed";
  }
}

export function readText(key: string, fallback: string): string;
export function readText(key: string, fallback: string | null): string | null;
export function readText(key: string, fallback: string | null): string | null {
  try {
    return storage()?.getItem(key) ?? fallback;
  } catch {
    return fallback;
  }
}

/**
 * Writes `text` under `key`. When storage is full, caches are given up prefix by prefix until
 * it fits; a cache that still does not fit is simply not kept (its old value is removed, so
 * it cannot paint stale data), anything else is reported once.
 */
export function writeText(key: string, text: string): boolean {
  const s = storage();
  if (!s) return false;
  let outcome = trySet(s, key, text);
  if (outcome !== "full") return outcome === "ok";
  const cache = isCacheKey(key);
  // Caches are given up in their order; a cache takes room only from its own kind and the
  // kinds given up before it, the page's own keys from every cache.
  const last = cache ? CACHE_PREFIXES.findIndex((prefix) => key.startsWith(prefix)) : CACHE_PREFIXES.length - 1;
  for (const prefix of CACHE_PREFIXES.slice(0, last + 1)) {
    if (!dropCachePrefix(prefix, key)) continue;
    outcome = trySet(s, key, text);
    if (outcome !== "full") return outcome === "ok";
  }
  if (cache) {
    try {
      s.removeItem(key);
    } catch {
      // Unavailable.
    }
    return false;
  }
  if (!fullReported) {
    fullReported = true;
    reportFull?.(key);
  }
  return false;
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Unavailable.
  }
}

export function readJson<T>(key: string, fallback: T): T {
  const text = readText(key, null);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(key, text);
}

/** "true" and "1" read true, any other stored text false, an absent key the fallback. */
export function readFlag(key: string, fallback = false): boolean {
  const text = readText(key, null);
  if (text === null) return fallback;
  return text === "true" || text === "1";
}

export function writeFlag(key: string, value: boolean): void {
  writeText(key, value ? "true" : "false");
}

// Deferred writes: one pending value per key, all written in one pass when the page is next
// idle, so a burst of updates to a frequently changing list costs one write.
const pending = new Map<string, unknown>();
let flushScheduled = false;

export function flushDeferredWrites(): void {
  flushScheduled = false;
  const entries = [...pending];
  pending.clear();
  for (const [key, value] of entries) writeJson(key, value);
}

export function writeJsonDeferred(key: string, value: unknown): void {
  pending.set(key, value);
  if (flushScheduled) return;
  flushScheduled = true;
  if (typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(flushDeferredWrites);
  } else {
    setTimeout(flushDeferredWrites, 0);
  }
}

// A page that goes away before it was idle still keeps what it queued.
if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => {
    if (pending.size > 0) flushDeferredWrites();
  });
}
