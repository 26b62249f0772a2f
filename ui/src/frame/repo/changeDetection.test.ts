import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RefreshScope } from "@/lib/refresh";
import type { RepoStatus } from "@/lib/types";
import { createManualFetch, fetchToastText, onAutoFetchComplete } from "./fetching";
import { startRepoWatcher, type RepoWatcherDeps } from "./repoWatcher";
import { startStatusPoll } from "./statusPoll";
import { CLEAN } from "./testStatus";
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

describe("status poll", () => {
  function poll(focus = { value: true }) {
    const triggers: string[] = [];
    const handle = startStatusPoll({ refresh: (t) => triggers.push(t), hasFocus: () => focus.value, timers: fakeTimers });
    return { triggers, handle, focus };
  }

  it("refreshes on start and then every 15 s while focused", () => {
    const { triggers, handle, focus } = poll();
    expect(triggers).toEqual(["mount"]);
    vi.advanceTimersByTime(30_000);
    expect(triggers).toEqual(["mount", "poll", "poll"]);
    focus.value = false;
    vi.advanceTimersByTime(30_000);
    expect(triggers).toHaveLength(3);
    handle.stop();
    focus.value = true;
    vi.advanceTimersByTime(60_000);
    expect(triggers).toHaveLength(3);
  });

  it("a burst keeps the scheduled tick, then ticks twice at 1 s and returns to 15 s", () => {
    const { triggers, handle } = poll();
    vi.advanceTimersByTime(5_000);
    handle.burst();
    // The fake clock is stepped by hand; `elapsed` counts its steps, so no clock is read.
    const at: number[] = [];
    for (let elapsed = 500; elapsed <= 20_000; elapsed += 500) {
      const before = triggers.length;
      vi.advanceTimersByTime(500);
      if (triggers.length > before) at.push(elapsed);
    }
    // 10 s left of the scheduled tick, then 1 s, 1 s, then back to 15 s (beyond this window).
    expect(at).toEqual([10_000, 11_000, 12_000]);
  });
});

describe("file watcher", () => {
  function watcher(overrides: Partial<RepoWatcherDeps> = {}) {
    let fsHandler: ((payload: unknown) => void) | null = null;
    let focusHandler: ((focused: boolean) => void) | null = null;
    let resolveWatch: (id: number) => void = () => {};
    let rejectWatch: (e: unknown) => void = () => {};
    const announced: [string, RefreshScope[]][] = [];
    const deps: RepoWatcherDeps = {
      repoPath: "/r",
      watch: () =>
        new Promise<number>((resolve, reject) => {
          resolveWatch = resolve;
          rejectWatch = reject;
        }),
      unwatch: vi.fn(),
      pause: vi.fn(),
      resume: vi.fn(),
      onFsChanged: async (handler) => {
        fsHandler = handler;
        return () => {
          fsHandler = null;
        };
      },
      onFocusChange: (handler) => {
        focusHandler = handler;
        return () => {
          focusHandler = null;
        };
      },
      announce: (_path, reason, scopes) => announced.push([reason, scopes]),
      log: vi.fn(),
      errorText: (e) => (e as Error).message,
      onError: vi.fn(),
      timers: fakeTimers,
      ...overrides,
    };
    const stop = startRepoWatcher(deps);
    return {
      deps,
      stop,
      announced,
      fs: (payload: unknown) => fsHandler?.(payload),
      focus: (focused: boolean) => focusHandler?.(focused),
      resolveWatch: async (id: number) => {
        resolveWatch(id);
        await Promise.resolve();
      },
      rejectWatch: async (e: unknown) => {
        rejectWatch(e);
        await Promise.resolve();
      },
      listening: () => fsHandler !== null,
    };
  }

  it("coalesces file events of its repository into one announcement 150 ms after the last", async () => {
    const w = watcher();
    await Promise.resolve();
    w.fs({ repoPath: "/r" });
    vi.advanceTimersByTime(100);
    w.fs({ repoPath: "/r" });
    w.fs({ repoPath: "/other" });
    w.fs({ repoPath: "/r/" });
    vi.advanceTimersByTime(149);
    expect(w.announced).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(w.announced).toEqual([["fs-changed", ["status", "log", "sidebar-core"]]]);
    expect(w.deps.log).toHaveBeenCalledWith("File system changes detected", { repo: "/r", events: 2 });
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("resumes the core's watchers when it starts in a focused window (%s)", (focused, resumes) => {
    const w = watcher({ hasFocus: () => focused });
    expect(w.deps.resume).toHaveBeenCalledTimes(resumes);
    w.stop();
  });

  it("ends a session that answers after the tab was deactivated", async () => {
    const w = watcher();
    w.stop();
    await w.resolveWatch(7);
    expect(w.deps.unwatch).toHaveBeenCalledWith("/r", 7);
  });

  it("ends its session, its timer and its listeners when stopped", async () => {
    const w = watcher();
    await w.resolveWatch(3);
    w.fs({ repoPath: "/r" });
    w.stop();
    vi.advanceTimersByTime(1000);
    expect(w.announced).toEqual([]);
    expect(w.deps.unwatch).toHaveBeenCalledWith("/r", 3);
    expect(w.listening()).toBe(false);
  });

  it("pauses in the background and catches up on return", async () => {
    const w = watcher();
    w.focus(false);
    expect(w.deps.pause).toHaveBeenCalledTimes(1);
    w.focus(true);
    expect(w.deps.resume).toHaveBeenCalledTimes(1);
    expect(w.announced).toEqual([["fs-changed", ["status", "sidebar-core"]]]);
  });

  it("says when the watcher cannot start, unless the tab went meanwhile", async () => {
    const w = watcher();
    await w.rejectWatch(new Error("Failed to watch path: /r"));
    expect(w.deps.onError).toHaveBeenCalledWith("File watcher unavailable: Failed to watch path: /r");
    const gone = watcher();
    gone.stop();
    await gone.rejectWatch(new Error("x"));
    expect(gone.deps.onError).not.toHaveBeenCalled();
  });
});

describe("fetchToastText", () => {
  it.each<[number, number, string | null, string | null]>([
    [0, 1, "1 new commit on main", "Remote is 1 commit ahead."],
    [1, 2, "1 new commit on main", "Remote is 2 commits ahead."],
    [0, 3, "3 new commits on main", "Remote is 3 commits ahead."],
    [2, 2, null, null],
    [3, 1, null, null],
  ])("%i behind → %i behind", (before, after, title, description) => {
    const text = fetchToastText(before, after, "main");
    expect(text?.title ?? null).toBe(title);
    expect(text?.description ?? null).toBe(description);
  });
});

describe("background fetch completion", () => {
  function complete(status: RepoStatus | null, next: RepoStatus, refsChanged?: boolean) {
    const announced: string[] = [];
    const toast = vi.fn();
    const fetchStatus = vi.fn(async () => next);
    onAutoFetchComplete({
      repoPath: "/r",
      refsChanged,
      currentStatus: () => status,
      fetchStatus,
      announce: (_p, reason) => announced.push(reason),
      toast,
      timers: fakeTimers,
    });
    return { announced, toast, fetchStatus };
  }

  it("announces at once and looks at the branch 500 ms later", async () => {
    const c = complete({ ...CLEAN, behindCount: 1 }, { ...CLEAN, behindCount: 2 });
    expect(c.announced).toEqual(["remote-fetched"]);
    expect(c.fetchStatus).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(500);
    expect(c.toast).toHaveBeenCalledWith("1 new commit on main", "Remote is 2 commits ahead.");
  });

  it("shows nothing when no commit came, and does not look without a known branch", async () => {
    const same = complete(CLEAN, CLEAN);
    await vi.advanceTimersByTimeAsync(500);
    expect(same.toast).not.toHaveBeenCalled();
    const unknown = complete(null, { ...CLEAN, behindCount: 4 });
    await vi.advanceTimersByTimeAsync(500);
    expect(unknown.fetchStatus).not.toHaveBeenCalled();
    expect(unknown.announced).toEqual(["remote-fetched"]);
  });

  it.each([
    [false, [], false],
    [true, ["remote-fetched"], true],
    [undefined, ["remote-fetched"], true],
  ])("with refsChanged %s announces %j and looks at the branch: %s", async (refsChanged, announced, looks) => {
    const c = complete({ ...CLEAN, behindCount: 1 }, { ...CLEAN, behindCount: 2 }, refsChanged);
    await vi.advanceTimersByTimeAsync(500);
    expect(c.announced).toEqual(announced);
    expect(c.fetchStatus).toHaveBeenCalledTimes(looks ? 1 : 0);
    expect(c.toast).toHaveBeenCalledTimes(looks ? 1 : 0);
  });
});

describe("manual fetch", () => {
  it("runs once more after any number of requests during a fetch, counting as loading", async () => {
    const resolvers: (() => void)[] = [];
    const loading = { count: 0, max: 0 };
    const announced: string[] = [];
    const trigger = createManualFetch(() => ({
      repoPath: "/r",
      fetchRemote: () => new Promise<void>((r) => resolvers.push(r)),
      announce: (_p, reason) => announced.push(reason),
      startLoading: () => {
        loading.count++;
        loading.max = Math.max(loading.max, loading.count);
      },
      stopLoading: () => loading.count--,
      log: () => {},
      errorText: String,
      now: () => 0,
    }));
    trigger();
    trigger();
    trigger();
    trigger();
    expect(resolvers).toHaveLength(1);
    resolvers[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(resolvers).toHaveLength(2);
    resolvers[1]();
    await vi.advanceTimersByTimeAsync(0);
    expect(resolvers).toHaveLength(2);
    expect(announced).toEqual(["remote-fetched", "remote-fetched"]);
    expect(loading).toEqual({ count: 0, max: 1 });
  });

  it("announces nothing when the fetch fails, and still ends the loading", async () => {
    const announce = vi.fn();
    const log = vi.fn();
    let loading = 0;
    const trigger = createManualFetch(() => ({
      repoPath: "/r",
      fetchRemote: () => Promise.reject(new Error("offline")),
      announce,
      startLoading: () => loading++,
      stopLoading: () => loading--,
      log,
      errorText: (e) => (e as Error).message,
      now: () => 0,
    }));
    trigger();
    await vi.advanceTimersByTimeAsync(0);
    expect(announce).not.toHaveBeenCalled();
    expect(loading).toBe(0);
    expect(log).toHaveBeenCalledWith("Remote fetch failed", { ms: 0, error: "offline" });
  });
});
