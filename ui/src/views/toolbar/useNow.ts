import { useSyncExternalStore } from "react";

// One clock for the toolbar and the branch header, so that both show the same relative
// times; it ticks every 30 s while anything reads it.
const TICK_MS = 30_000;
let now = Date.now();
let timer: ReturnType<typeof setInterval> | null = null;
const readers = new Set<() => void>();

function subscribe(reader: () => void): () => void {
  readers.add(reader);
  if (timer === null) {
    now = Date.now();
    timer = setInterval(() => {
      now = Date.now();
      for (const r of [...readers]) r();
    }, TICK_MS);
  }
  return () => {
    readers.delete(reader);
    if (readers.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** The current time, redrawn every 30 s so that relative times advance. */
export function useNow(): number {
  return useSyncExternalStore(subscribe, () => now);
}
