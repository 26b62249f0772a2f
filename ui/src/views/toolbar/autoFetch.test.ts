import { describe, expect, it } from "vitest";
import { AutoFetchIndicator, LINGER_MS } from "./autoFetch";

function fakeTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; fn: () => void }>();
  return {
    timers: {
      setTimeout: (fn: () => void, ms: number) => {
        const id = next++;
        pending.set(id, { at: now + ms, fn });
        return id;
      },
      clearTimeout: (id: unknown) => void pending.delete(id as number),
    },
    advance(ms: number) {
      now += ms;
      for (const [id, t] of [...pending]) {
        if (t.at <= now) {
          pending.delete(id);
          t.fn();
        }
      }
    },
  };
}

describe("the background-fetch indicator", () => {
  function setup() {
    const clock = fakeTimers();
    const changes: boolean[] = [];
    const ind = new AutoFetchIndicator((on) => changes.push(on), clock.timers);
    return { clock, changes, ind };
  }

  it("lingers after a fetch ends and then goes off", () => {
    const { clock, changes, ind } = setup();
    ind.started();
    ind.complete();
    clock.advance(LINGER_MS - 1);
    expect(ind.running).toBe(true);
    clock.advance(1);
    expect(ind.running).toBe(false);
    expect(changes).toEqual([true, false]);
  });

  it("stays on without a gap when the next fetch starts within the linger", () => {
    const { clock, changes, ind } = setup();
    ind.started();
    ind.complete();
    clock.advance(2_000);
    ind.started();
    clock.advance(LINGER_MS * 2);
    expect(ind.running).toBe(true);
    expect(changes).toEqual([true]);
  });

  it("goes off at once on an error, and on a new fetch time after the end", () => {
    const a = setup();
    a.ind.started();
    a.ind.failed();
    expect(a.ind.running).toBe(false);

    const b = setup();
    b.ind.started();
    // A new fetch time during the fetch itself changes nothing.
    b.ind.lastFetchChanged();
    expect(b.ind.running).toBe(true);
    b.ind.complete();
    b.ind.lastFetchChanged();
    expect(b.ind.running).toBe(false);
    expect(b.changes).toEqual([true, false]);
  });
});
