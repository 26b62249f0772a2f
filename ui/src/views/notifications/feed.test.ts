import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GithubNotification } from "@/lib/types";
import type { Timers } from "@/frame/repo/timers";
import { NotificationsFeed, NOTIFICATIONS_FLASH_MS, NOTIFICATIONS_POLL_MS, type NotificationsDeps, type NotificationsState } from "./feed";

const timers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

function note(id: string, unread = true): GithubNotification {
  return {
    id,
    unread,
    reason: "mention",
    updatedAt: "2026-01-01T00:00:00Z",
    subjectTitle: `Thread ${id}`,
    subjectType: "Issue",
    subjectUrl: `https://api.github.com/repos/acme/app/issues/${id}`,
    repoFullName: "acme/app",
    repoHtmlUrl: "https://github.com/acme/app",
    repoOwnerAvatarUrl: null,
  };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

interface Setup {
  feed: NotificationsFeed;
  deps: NotificationsDeps & { [K in "reachable" | "list" | "markRead" | "markAllRead" | "reportError" | "notifySuccess"]: ReturnType<typeof vi.fn> };
  state: () => NotificationsState;
}

function setup(overrides: Partial<NotificationsDeps> = {}): Setup {
  let last: NotificationsState | null = null;
  const deps = {
    reachable: vi.fn(async () => true),
    list: vi.fn(async () => [note("1"), note("2"), note("3", false)]),
    markRead: vi.fn(async () => null),
    markAllRead: vi.fn(async () => null),
    timers,
    onChange: (s: NotificationsState) => (last = s),
    reportError: vi.fn(),
    notifySuccess: vi.fn(),
    ...overrides,
  } as Setup["deps"];
  const feed = new NotificationsFeed(deps);
  return { feed, deps, state: () => last ?? feed.snapshot() };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const unreadIds = (s: NotificationsState) => s.list.filter((n) => n.unread).map((n) => n.id);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("without a token or a GitHub remote", () => {
  it("shows nothing and asks GitHub nothing, minute after minute, until GitHub may be asked", async () => {
    let token = false;
    const { feed, deps, state } = setup({ reachable: vi.fn(async () => token) });
    feed.start();
    await settle();
    expect(state()).toMatchObject({ enabled: false, loading: false, list: [] });
    await vi.advanceTimersByTimeAsync(3 * NOTIFICATIONS_POLL_MS);
    expect(deps.reachable).toHaveBeenCalledTimes(4);
    expect(deps.list).not.toHaveBeenCalled();

    token = true;
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS);
    expect(deps.list).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ enabled: true, error: null });
    expect(unreadIds(state())).toEqual(["1", "2"]);

    // A token removed later hides the bell again.
    token = false;
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS);
    expect(state()).toMatchObject({ enabled: false, list: [] });
    expect(deps.list).toHaveBeenCalledTimes(1);
    feed.stop();
  });
});

describe("loading", () => {
  it("loads at once and every minute, flashes after each load, and stops with the tab", async () => {
    const { feed, deps, state } = setup();
    feed.start();
    expect(state().loading).toBe(true);
    await settle();
    expect(state()).toMatchObject({ enabled: true, loading: false, flash: true });
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_FLASH_MS);
    expect(state().flash).toBe(false);
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS - NOTIFICATIONS_FLASH_MS);
    expect(deps.list).toHaveBeenCalledTimes(2);
    expect(state().flash).toBe(true);

    feed.stop();
    await vi.advanceTimersByTimeAsync(5 * NOTIFICATIONS_POLL_MS);
    expect(deps.list).toHaveBeenCalledTimes(2);
  });

  it("keeps the list on a failed load and shows the error until a load succeeds", async () => {
    let fail = false;
    const { feed, state } = setup({
      list: vi.fn(async () => {
        if (fail) throw { code: "AUTH_ERROR", message: "GitHub returned 403 Forbidden for notifications" };
        return [note("1")];
      }),
    });
    feed.start();
    await settle();
    fail = true;
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS);
    expect(state().error).toBe("GitHub returned 403 Forbidden for notifications");
    expect(state().list.map((n) => n.id)).toEqual(["1"]);
    fail = false;
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS);
    expect(state().error).toBeNull();
    feed.stop();
  });

  it("drops an answer that arrives after the tab closed", async () => {
    const answer = deferred<GithubNotification[]>();
    const { feed, state } = setup({ list: vi.fn(() => answer.promise) });
    feed.start();
    await settle();
    feed.stop();
    answer.resolve([note("9")]);
    await settle();
    expect(state().list).toEqual([]);
  });
});

describe("read state", () => {
  it("marks one read at once, and a load begun before the mark does not bring it back", async () => {
    let answer = deferred<GithubNotification[]>();
    const { feed, deps, state } = setup({ list: vi.fn(() => answer.promise) });
    feed.start();
    answer.resolve([note("1"), note("2")]);
    await settle();

    answer = deferred();
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS); // a load is now in flight
    feed.markRead("1");
    expect(unreadIds(state())).toEqual(["2"]);
    expect(deps.markRead).toHaveBeenCalledWith("1");
    answer.resolve([note("1"), note("2")]); // the core's list from before the mark
    await settle();
    expect(unreadIds(state())).toEqual(["2"]);

    // A load begun after the mark is the authority again.
    answer = deferred();
    await vi.advanceTimersByTimeAsync(NOTIFICATIONS_POLL_MS);
    answer.resolve([note("1", false), note("2"), note("4")]);
    await settle();
    expect(unreadIds(state())).toEqual(["2", "4"]);
    feed.stop();
  });

  it("reports a refused mark and reloads the list as the core holds it", async () => {
    const { feed, deps, state } = setup({
      markRead: vi.fn(async () => {
        throw { code: "NETWORK_ERROR", message: "Failed to mark notification as read: timeout" };
      }),
    });
    feed.start();
    await settle();
    feed.markRead("2");
    expect(unreadIds(state())).toEqual(["1"]);
    await settle();
    expect(deps.reportError).toHaveBeenCalledWith("Failed to mark notification as read", expect.anything());
    expect(deps.list).toHaveBeenCalledTimes(2);
    expect(unreadIds(state())).toEqual(["1", "2"]);
    feed.stop();
  });

  it("marks all read with one call and a success toast, and nothing when all is read", async () => {
    const { feed, deps, state } = setup();
    feed.start();
    await settle();
    feed.markAllRead();
    expect(unreadIds(state())).toEqual([]);
    await settle();
    expect(deps.markAllRead).toHaveBeenCalledTimes(1);
    expect(deps.notifySuccess).toHaveBeenCalledWith("All notifications marked as read");

    feed.markAllRead();
    await settle();
    expect(deps.markAllRead).toHaveBeenCalledTimes(1);
    feed.stop();
  });

  it("undoes a refused mark of all by reloading", async () => {
    const { feed, deps, state } = setup({
      markAllRead: vi.fn(async () => {
        throw { code: "AUTH_ERROR", message: "Failed to mark all as read (403 Forbidden): {}" };
      }),
    });
    feed.start();
    await settle();
    feed.markAllRead();
    await settle();
    expect(deps.reportError).toHaveBeenCalledWith("Failed to mark all as read", expect.anything());
    expect(deps.notifySuccess).not.toHaveBeenCalled();
    expect(unreadIds(state())).toEqual(["1", "2"]);
    feed.stop();
  });
});
