import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CiSummary } from "@/lib/types";
import {
  ciBatches,
  CiSummaryWatcher,
  summaryMapOf,
  trackedBranchesOf,
  type CiSnapshot,
  type CiWatcherDeps,
} from "./ciWatcher";
import type { Timers } from "./timers";

const fakeTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("ciBatches", () => {
  it.each<[number, number[]]>([
    [0, []],
    [1, [1]],
    [50, [50]],
    [51, [50, 1]],
    [120, [50, 50, 20]],
  ])("%i branches → batches of %j", (count, sizes) => {
    const names = Array.from({ length: count }, (_, i) => `b${i}`);
    const batches = ciBatches(names);
    expect(batches.map((b) => b.length)).toEqual(sizes);
    expect(batches.flat()).toEqual(names);
  });
});

describe("stored lists", () => {
  it("reads the tracked branches from either stored form", () => {
    const rows = [
      { name: "main", hasRemote: true },
      { name: "local-only", hasRemote: false },
      { name: "topic", hasRemote: true },
      "junk",
    ];
    expect(trackedBranchesOf(rows)).toEqual(["main", "topic"]);
    expect(trackedBranchesOf({ branches: rows })).toEqual(["main", "topic"]);
    expect(trackedBranchesOf(null)).toEqual([]);
  });

  it("reads the stored summary pairs and skips broken ones", () => {
    expect([...summaryMapOf([["main", "success"], ["x"], [1, "failure"], ["dev", "pending"]])]).toEqual([
      ["main", "success"],
      ["dev", "pending"],
    ]);
    expect(summaryMapOf({ main: "success" }).size).toBe(0);
  });
});

function watcher(options: { token?: boolean; branches?: string[]; initial?: [string, string][] } = {}) {
  const state = {
    branches: options.branches ?? ["main", "topic"],
    answers: new Map<string, string>(),
    focused: true,
    calls: [] as string[][],
    saved: [] as [string, string][][],
    announced: [] as string[][],
    snapshots: [] as CiSnapshot[],
  };
  const deps: CiWatcherDeps = {
    repoPath: "/r",
    initial: new Map(options.initial ?? []),
    hasToken: async () => options.token ?? true,
    fetchBatch: async (branches) => {
      state.calls.push(branches);
      return branches
        .filter((b) => state.answers.has(b))
        .map((branch): CiSummary => ({ branch, state: state.answers.get(branch)! as CiSummary["state"] }));
    },
    fetchDetailed: async (ref) => ({ ref }),
    readBranches: () => state.branches,
    save: (entries) => state.saved.push(entries),
    announce: (_p, _r, scopes) => state.announced.push(scopes),
    hasFocus: () => state.focused,
    log: () => {},
    timers: fakeTimers,
    onChange: (s) => state.snapshots.push(s),
  };
  const w = new CiSummaryWatcher(deps);
  return { w, state };
}

describe("CiSummaryWatcher", () => {
  it("asks for 120 branches in three calls of 50, 50 and 20", async () => {
    const names = Array.from({ length: 120 }, (_, i) => `b${i}`);
    const { w, state } = watcher({ branches: names });
    w.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.calls.map((c) => c.length)).toEqual([50, 50, 20]);
  });

  it("fetches nothing without a token", async () => {
    const { w, state } = watcher({ token: false });
    w.start();
    await vi.advanceTimersByTimeAsync(600_000);
    w.somethingChanged();
    w.focusChanged(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(state.calls).toEqual([]);
    expect(await w.fetchDetailedCi("main")).toBeNull();
  });

  it("merges, stores and announces a state that moved", async () => {
    const { w, state } = watcher({ initial: [["main", "pending"]] });
    state.answers.set("main", "success");
    state.answers.set("topic", "failure");
    w.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.saved.at(-1)).toEqual([
      ["main", "success"],
      ["topic", "failure"],
    ]);
    expect(state.announced).toEqual([["ci-changed"]]);
    // The same states again announce nothing.
    w.somethingChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.announced).toHaveLength(1);
  });

  it("polls every 10 s while a check is pending, else every 5 minutes, only with focus", async () => {
    const { w, state } = watcher();
    state.answers.set("main", "pending");
    w.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(state.calls).toHaveLength(2);
    state.answers.set("main", "success");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(state.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(290_000);
    expect(state.calls).toHaveLength(3);
    state.focused = false;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(state.calls).toHaveLength(3);
    w.focusChanged(true);
    state.focused = true;
    await vi.advanceTimersByTimeAsync(0);
    expect(state.calls).toHaveLength(4);
    w.stop();
    await vi.advanceTimersByTimeAsync(1_000_000);
    expect(state.calls).toHaveLength(4);
  });

  it("bursts every 5 s for six ticks after a change, and stops early on a pending state", async () => {
    const { w, state } = watcher();
    state.answers.set("main", "success");
    w.start();
    await vi.advanceTimersByTimeAsync(0);
    w.somethingChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(state.calls).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(state.calls).toHaveLength(8);

    w.somethingChanged();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(state.calls).toHaveLength(10);
    state.answers.set("main", "pending");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(state.calls).toHaveLength(11);
    // From here the pending poll (10 s) takes over from the 5 s burst.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(state.calls).toHaveLength(11);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(state.calls).toHaveLength(12);
  });

  it("fetches at once when the tracked branches change", async () => {
    const { w, state } = watcher();
    w.start();
    await vi.advanceTimersByTimeAsync(0);
    w.branchesMayHaveChanged();
    expect(state.calls).toHaveLength(1);
    state.branches = ["main", "topic", "new"];
    w.branchesMayHaveChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.calls.at(-1)).toEqual(["main", "topic", "new"]);
  });

  it("keeps the detailed record of a ref", async () => {
    const { w, state } = watcher();
    w.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(await w.fetchDetailedCi("refs/heads/main")).toEqual({ ref: "refs/heads/main" });
    expect(state.snapshots.at(-1)?.detailedByRef.get("refs/heads/main")).toEqual({ ref: "refs/heads/main" });
  });
});
