import { describe, expect, it } from "vitest";
import { REVEAL_MS, SecretReveal, type RevealTimers } from "./secret";

/** Timers the test fires by hand: what is pending and when it was asked to run. */
function manualTimers() {
  const pending = new Map<number, { run: () => void; ms: number }>();
  let next = 0;
  const timers: RevealTimers = {
    set: (run, ms) => {
      pending.set(++next, { run, ms });
      return next;
    },
    clear: (handle) => void pending.delete(handle as number),
  };
  const fireAll = () => {
    const due = [...pending.values()];
    pending.clear();
    for (const t of due) t.run();
  };
  return { timers, pending, fireAll };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("a revealed secret", () => {
  it("is shown on reveal and hides itself after the reveal time", async () => {
    const { timers, pending, fireAll } = manualTimers();
    const reveal = new SecretReveal(timers);
    await reveal.reveal(async () => "ghp_secret");
    expect(reveal.current()).toBe("ghp_secret");
    expect([...pending.values()].map((t) => t.ms)).toEqual([REVEAL_MS]);
    fireAll();
    expect(reveal.current()).toBeNull();
  });

  it("keeps one timer: a second reveal starts the time again", async () => {
    const { timers, pending } = manualTimers();
    const reveal = new SecretReveal(timers);
    await reveal.reveal(async () => "one");
    await reveal.reveal(async () => "two");
    expect(pending.size).toBe(1);
    expect(reveal.current()).toBe("two");
  });

  it("never shows an answer that arrives after the row was hidden or left", async () => {
    const { timers, pending } = manualTimers();
    const reveal = new SecretReveal(timers);
    const answer = deferred<string>();
    const shown = reveal.reveal(() => answer.promise);
    reveal.hide();
    answer.resolve("late");
    await shown;
    expect(reveal.current()).toBeNull();
    expect(pending.size).toBe(0);
  });

  it("tells its listeners of the request, the value and the hide, and hiding twice tells once", async () => {
    const { timers } = manualTimers();
    const reveal = new SecretReveal(timers);
    const seen: string[] = [];
    reveal.subscribe(() => seen.push(`${reveal.current()} ${reveal.loading() ? "loading" : "idle"}`));
    await reveal.reveal(async () => "s3cret");
    reveal.hide();
    reveal.hide();
    expect(seen).toEqual(["null loading", "s3cret idle", "null idle"]);
  });

  it("passes on only the failure of the latest request, and hiding ends the wait", async () => {
    const { timers } = manualTimers();
    const reveal = new SecretReveal(timers);
    const stale = deferred<string>();
    const first = reveal.reveal(() => stale.promise.then(() => Promise.reject(new Error("stale"))));
    reveal.hide();
    expect(reveal.loading()).toBe(false);
    stale.resolve("");
    await expect(first).resolves.toBeUndefined();
    await expect(reveal.reveal(() => Promise.reject(new Error("latest")))).rejects.toThrow("latest");
    expect(reveal.loading()).toBe(false);
  });

  it("a failed read shows nothing and passes the failure on", async () => {
    const { timers, pending } = manualTimers();
    const reveal = new SecretReveal(timers);
    await expect(reveal.reveal(() => Promise.reject(new Error("no value")))).rejects.toThrow("no value");
    expect(reveal.current()).toBeNull();
    expect(pending.size).toBe(0);
  });
});
