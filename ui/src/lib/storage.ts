// Local-storage helpers. Storage that is missing, full or holds text we cannot read never
// raises and never shows a message: reads fall back, writes do nothing.

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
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

export function writeText(key: string, text: string): void {
  try {
    storage()?.setItem(key, text);
  } catch {
    // Full or unavailable.
  }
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

export function writeJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeText(key, text);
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
