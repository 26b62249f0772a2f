// The toolbar's background-fetch indicator. The spinner stays a moment after a fetch ends, so
// that a fetch that starts right after another keeps it on without a flicker.

export const LINGER_MS = 3_000;

export interface IndicatorTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export class AutoFetchIndicator {
  private on = false;
  private ended = false;
  private timer: unknown = null;

  constructor(
    private readonly onChange: (on: boolean) => void,
    private readonly timers: IndicatorTimers = {
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      clearTimeout: (h) => window.clearTimeout(h as number),
    },
  ) {}

  get running(): boolean {
    return this.on;
  }

  started(): void {
    this.cancelTimer();
    this.ended = false;
    this.set(true);
  }

  complete(): void {
    this.ended = true;
    this.cancelTimer();
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (this.ended) this.set(false);
    }, LINGER_MS);
  }

  failed(): void {
    this.cancelTimer();
    this.ended = false;
    this.set(false);
  }

  /** The status shows a new fetch time: an ended fetch needs no more lingering. */
  lastFetchChanged(): void {
    if (!this.ended) return;
    this.cancelTimer();
    this.ended = false;
    this.set(false);
  }

  dispose(): void {
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private set(on: boolean): void {
    if (this.on === on) return;
    this.on = on;
    this.onChange(on);
  }
}
