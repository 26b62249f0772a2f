// A stored secret shown in the clear only on an explicit click, and only for a while. The
// value lives in this object and the row's render alone: it is never logged, never recorded
// in the error history and never written to local storage.

import { useCallback, useEffect, useRef, useState } from "react";

/** How long a revealed secret stays in the clear. */
export const REVEAL_MS = 30_000;

export interface RevealTimers {
  set: (run: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
}

const windowTimers: RevealTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * One row's revealed secret. `reveal` shows what `load` answers, unless the row was hidden or
 * left while the answer was on its way; the value hides itself after REVEAL_MS.
 */
export class SecretReveal {
  private value: string | null = null;
  private handle: unknown = null;
  private request = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly timers: RevealTimers = windowTimers) {}

  current(): string | null {
    return this.value;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async reveal(load: () => Promise<string>): Promise<void> {
    const mine = ++this.request;
    const value = await load();
    if (mine !== this.request) return;
    this.stopTimer();
    this.value = value;
    this.handle = this.timers.set(() => this.hide(), REVEAL_MS);
    this.changed();
  }

  /** Forgets the value, and any answer still on its way. */
  hide(): void {
    this.request++;
    this.stopTimer();
    if (this.value === null) return;
    this.value = null;
    this.changed();
  }

  private stopTimer(): void {
    if (this.handle !== null) this.timers.clear(this.handle);
    this.handle = null;
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/**
 * A row's reveal: the shown value, show and hide. The value is forgotten when the row
 * unmounts (the view or the tab is left) and when the caller's `leave` runs (the pointer or
 * the focus left the row).
 */
export function useSecretReveal(): {
  revealed: string | null;
  reveal: (load: () => Promise<string>) => Promise<void>;
  hide: () => void;
} {
  const [reveal] = useState(() => new SecretReveal());
  const [revealed, setRevealed] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    const stop = reveal.subscribe(() => {
      if (live.current) setRevealed(reveal.current());
    });
    return () => {
      live.current = false;
      stop();
      reveal.hide();
    };
  }, [reveal]);
  const show = useCallback((load: () => Promise<string>) => reveal.reveal(load), [reveal]);
  const hide = useCallback(() => reveal.hide(), [reveal]);
  return { revealed, reveal: show, hide };
}
