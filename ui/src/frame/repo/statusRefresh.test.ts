import { describe, expect, it, vi } from "vitest";
import type { RepoStatus } from "@/lib/types";
import { CLEAN } from "./testStatus";
import { patchedStatus, statusEquals, StatusRefresher, type StatusRefreshDeps } from "./statusRefresh";


describe("statusEquals", () => {
  it.each<[string, Partial<RepoStatus> | Record<string, unknown>]>([
    ["branch", { branch: "dev" }],
    ["statusToken", { statusToken: "t2" }],
    ["behindCount", { behindCount: 1 }],
    ["detachedAt", { detachedAt: "abc1234" }],
    ["lastFetchAt", { lastFetchAt: 1700000000000 }],
    ["isLinkedWorktree", { isLinkedWorktree: true }],
    // Fields outside the short list a view once compared: the depth chip shows these.
    ["shallowCommitCount", { shallowCommitCount: 50 }],
    ["shallowDepth", { shallowDepth: 10 }],
    ["a field the page does not know yet", { somethingNew: 1 }],
  ])("sees a change of %s", (_name, change) => {
    expect(statusEquals(CLEAN, { ...CLEAN, ...change } as RepoStatus)).toBe(false);
  });

  it("holds for an equal record that is another object, and not against null", () => {
    expect(statusEquals(CLEAN, { ...CLEAN })).toBe(true);
    expect(statusEquals(CLEAN, null)).toBe(false);
    expect(statusEquals(null, null)).toBe(true);
  });
});

describe("patchedStatus", () => {
  it.each<[string, Partial<RepoStatus>, Partial<RepoStatus>, boolean]>([
    ["staging a file makes a clean tree dirty", {}, { stagedCount: 1 }, false],
    ["both counts at 0 make it clean", { isClean: false, stagedCount: 3 }, { stagedCount: 0, unstagedCount: 0 }, true],
    ["the other count still counts", { isClean: false, stagedCount: 1, unstagedCount: 2 }, { stagedCount: 0 }, false],
  ])("%s", (_name, start, fields, clean) => {
    expect(patchedStatus({ ...CLEAN, ...start }, fields)?.isClean).toBe(clean);
  });

  it("leaves isClean alone when no count changes, and does nothing without a status", () => {
    expect(patchedStatus({ ...CLEAN, isClean: false }, { branch: "x" })?.isClean).toBe(false);
    expect(patchedStatus(null, { stagedCount: 1 })).toBeNull();
  });
});

interface Pending {
  resolve: (s: RepoStatus) => void;
  reject: (e: unknown) => void;
}

function harness() {
  let clock = 10_000;
  const pending: Pending[] = [];
  const onStatus = vi.fn();
  const onError = vi.fn();
  const onLoading = vi.fn();
  const onAnswer = vi.fn();
  const log = vi.fn();
  const deps: StatusRefreshDeps = {
    repoPath: "/r",
    fetchStatus: () => new Promise<RepoStatus>((resolve, reject) => pending.push({ resolve, reject })),
    now: () => clock,
    log,
    errorText: (e) => String((e as Error).message ?? e),
    onStatus,
    onError,
    onLoading,
    onAnswer,
  };
  const refresher = new StatusRefresher(deps);
  return {
    refresher,
    pending,
    onStatus,
    onError,
    onLoading,
    onAnswer,
    log,
    advance: (ms: number) => (clock += ms),
    async answer(status: RepoStatus, index = 0) {
      pending.splice(index, 1)[0].resolve(status);
      await Promise.resolve();
      await Promise.resolve();
    },
    async fail(message: string) {
      pending.shift()?.reject(new Error(message));
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

describe("StatusRefresher", () => {
  it("keeps one request in flight and folds later triggers into one rerun", async () => {
    const h = harness();
    h.refresher.refresh("mount");
    h.refresher.refresh("event");
    h.refresher.refresh("manual");
    h.refresher.refresh("event");
    expect(h.pending).toHaveLength(1);
    await h.answer(CLEAN);
    expect(h.pending).toHaveLength(1);
    await h.answer(CLEAN);
    expect(h.pending).toHaveLength(0);
  });

  it("reruns after an announced change even though the last answer just arrived", async () => {
    // The rerun is the only way a change made during the read reaches the screen.
    const h = harness();
    h.refresher.refresh("mount");
    h.refresher.refresh("event");
    await h.answer(CLEAN);
    expect(h.pending).toHaveLength(1);
  });

  it("drops a poll that was queued behind a read that just finished", async () => {
    const h = harness();
    h.refresher.refresh("mount");
    h.refresher.refresh("poll");
    await h.answer(CLEAN);
    expect(h.pending).toHaveLength(0);
    expect(h.log).toHaveBeenCalledWith("Skipping status refresh (too recent)", {
      repo: "/r",
      trigger: "queued",
      elapsedMs: 0,
    });
  });

  it.each<[string, "poll" | "event" | "manual", number, boolean]>([
    ["a poll 1 s after the last answer is skipped", "poll", 1000, false],
    ["a poll 2 s after it runs", "poll", 2000, true],
    ["an event right after it runs", "event", 10, true],
    ["a manual refresh right after it runs", "manual", 10, true],
  ])("%s", async (_name, trigger, after, runs) => {
    const h = harness();
    h.refresher.refresh("mount");
    await h.answer(CLEAN);
    h.advance(after);
    h.refresher.refresh(trigger);
    expect(h.pending).toHaveLength(runs ? 1 : 0);
  });

  it("keeps the held object when the answer says the same", async () => {
    const h = harness();
    h.refresher.refresh("mount");
    await h.answer(CLEAN);
    const held = h.refresher.current;
    h.advance(5000);
    h.refresher.refresh("poll");
    await h.answer({ ...CLEAN });
    expect(h.refresher.current).toBe(held);
    expect(h.onStatus).toHaveBeenCalledTimes(1);
    expect(h.onAnswer).toHaveBeenCalledTimes(2);
  });

  it("shows loading only before the first answer", async () => {
    const h = harness();
    h.refresher.refresh("mount");
    await h.answer(CLEAN);
    h.refresher.refresh("manual");
    await h.answer(CLEAN);
    expect(h.onLoading.mock.calls).toEqual([[true], [false]]);
  });

  it("keeps the last status on failure and clears the error on the next success", async () => {
    const h = harness();
    h.refresher.refresh("mount");
    await h.answer(CLEAN);
    h.refresher.refresh("manual");
    await h.fail("fatal: broken");
    // The failure itself goes along, for its code and details.
    expect(h.onError).toHaveBeenLastCalledWith("fatal: broken", new Error("fatal: broken"));
    expect(h.refresher.current).toEqual(CLEAN);
    h.refresher.refresh("manual");
    await h.answer(CLEAN);
    expect(h.onError).toHaveBeenLastCalledWith(null);
  });

  it("drops the answer of a read in flight when stopped, and reads afresh once started again", async () => {
    const h = harness();
    h.refresher.refresh("mount");
    h.refresher.stop();
    h.refresher.refresh("manual");
    expect(h.pending).toHaveLength(1);
    h.refresher.start();
    h.refresher.refresh("mount");
    expect(h.pending).toHaveLength(2);
    await h.answer({ ...CLEAN, branch: "stale" }, 0);
    expect(h.onStatus).not.toHaveBeenCalled();
    expect(h.onError).not.toHaveBeenCalled();
    await h.answer(CLEAN, 0);
    expect(h.refresher.current).toEqual(CLEAN);
  });

  it("patches the held status and can drop it", async () => {
    const h = harness();
    h.refresher.patch({ stagedCount: 1 });
    expect(h.onStatus).not.toHaveBeenCalled();
    h.refresher.refresh("mount");
    await h.answer(CLEAN);
    h.refresher.patch({ unstagedCount: 2 });
    expect(h.refresher.current?.isClean).toBe(false);
    h.refresher.clearStatus();
    expect(h.refresher.current).toBeNull();
  });
});
