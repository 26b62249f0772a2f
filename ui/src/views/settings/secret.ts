// A stored secret shown in the clear only on an explicit click, and only for a while. The
// value lives in this object and the row's render alone: it is never logged, never recorded
// in the error history and never written to local storage. It is forgotten after REVEAL_MS,
// when the row is left, when the view goes away and when the page is hidden.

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
 * left while the answer was on its way; the value hides itself after REVEAL_MS. A failed load
 * rejects only while it is still the row's latest request.
 */
export class SecretReveal {
  private value: string | null = null;
  private handle: unknown = null;
  private request = 0;
  private pending = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly timers: RevealTimers = windowTimers) {}

  current(): string | null {
    return this.value;
  }

  /** A value is being asked for. */
  loading(): boolean {
    return this.pending;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async reveal(load: () => Promise<string>): Promise<void> {
    const mine = ++this.request;
    this.setPending(true);
    let value: string;
    try {
      value = await load();
    } catch (error) {
      if (mine !== this.request) return;
      this.setPending(false);
      throw error;
    }
    if (mine !== this.request) return;
    this.stopTimer();
    this.value = value;
    this.pending = false;
    this.handle = this.timers.set(() => this.hide(), REVEAL_MS);
    this.changed();
  }

  /** Forgets the value, and any answer still on its way. */
  hide(): void {
    this.request++;
    this.stopTimer();
    if (this.value === null && !this.pending) return;
    this.value = null;
    this.pending = false;
    this.changed();
  }

  private setPending(pending: boolean): void {
    if (this.pending === pending) return;
    this.pending = pending;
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
 * A row's reveal: the shown value, whether it is being asked for, show and hide. The value is
 * forgotten when the row unmounts (the view or the tab is left), when the page is hidden and
 * when the caller hides it (the pointer or the focus left the row).
 */
export function useSecretReveal(): {
  revealed: string | null;
  loading: boolean;
  reveal: (load: () => Promise<string>) => Promise<void>;
  hide: () => void;
} {
  const [reveal] = useState(() => new SecretReveal());
  const [revealed, setRevealed] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    const stop = reveal.subscribe(() => {
      if (!live.current) return;
      setRevealed(reveal.current());
      setLoading(reveal.loading());
    });
    const onVisibility = () => {
      if (document.visibilityState === "hidden") reveal.hide();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      live.current = false;
      document.removeEventListener("visibilitychange", onVisibility);
      stop();
      reveal.hide();
    };
  }, [reveal]);
  const show = useCallback((load: () => Promise<string>) => reveal.reveal(load), [reveal]);
  const hide = useCallback(() => reveal.hide(), [reveal]);
  return { revealed, loading, reveal: show, hide };
}
