import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setMacPlatformForTests } from "@/lib/shortcuts/platform";
import type { CommitStats, RepoSummary } from "@/lib/types";
import { DASHBOARD_PATH, type RecentRepos, type Tab } from "@/state/tabs";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, unmountAll } from "@/test/render";
import { DashboardView } from "./DashboardView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

function summary(over: Partial<RepoSummary> = {}): RepoSummary {
  return {
    branch: "main",
    detachedAt: null,
    unborn: false,
    hasRemote: true,
    isClean: true,
    stagedCount: 0,
    unstagedCount: 0,
    aheadCount: 0,
    behindCount: 0,
    inProgressOp: null,
    lastCommit: { hash: "abc", message: "Fix the parser", author: "Ada", relativeTime: "2 hours ago" },
    ...over,
  };
}

function stats(over: Partial<CommitStats> = {}): CommitStats {
  return {
    total: 42,
    avgPerDay: 0.46,
    activeDays: 12,
    totalDays: 90,
    currentStreak: 1,
    longestStreak: 4,
    totalReleases: 0,
    byAuthor: [{ author: "Ada", commits: 42 }],
    byBranch: [],
    byDate: [],
    byDayOfWeek: [],
    byHour: [],
    byHourDow: [],
    byRepo: [],
    linesByAuthor: [],
    releases: [],
    releasesByMonth: [],
    ...over,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

const tabsFor = (...paths: string[]): Tab[] => [
  { id: "dash", repoPath: DASHBOARD_PATH },
  ...paths.map((p, i) => ({ id: `t${i}`, repoPath: p })),
];

let container: HTMLDivElement;
let root: Root;

const NO_RECENT = { paths: [], timestamps: {} };

function render(
  tabs: Tab[],
  handlers: Handlers,
  recent: RecentRepos = NO_RECENT,
  onOpen = (_path: string) => {},
  more: { onForget?: (path: string) => void; onClosePath?: (path: string) => void } = {},
) {
  installFakeCore(handlers);
  act(() =>
    root.render(
      <DashboardView
        tabs={tabs}
        workspaceName={null}
        recent={recent}
        onActivate={() => {}}
        onOpen={onOpen}
        onForget={more.onForget ?? (() => {})}
        onClosePath={more.onClosePath ?? (() => {})}
      />,
    ),
  );
}

async function wait(ms = 0) {
  await act(async () => {
    await new Promise((r) => setTimeout(r, ms));
  });
}

const text = () => container.textContent ?? "";
const buttonNamed = (name: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === name);

beforeEach(() => {
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
});

describe("dashboard overview", () => {
  it("shows the figures while summaries are still coming, asking one repository at a time", async () => {
    const first = deferred<RepoSummary>();
    let inFlight = 0;
    let most = 0;
    render(tabsFor("/r/a", "/r/b"), {
      get_repo_summary: async ({ repoPath }) => {
        most = Math.max(most, ++inFlight);
        const s = repoPath === "/r/a" ? await first.promise : summary({ branch: "dev" });
        inFlight--;
        return s;
      },
      get_ci_summary_batch: ({ branches }) => [{ branch: (branches as string[])[0], state: "success" }],
      get_commit_stats: () => stats(),
    });
    await wait();
    // The slow repository holds neither the statistics nor its neighbour's card hostage to the figures.
    expect(text()).toContain("42commits");
    expect(text()).toContain("Loading...");
    expect(callsOf("get_repo_summary")).toHaveLength(1);
    first.resolve(summary({ isClean: false, unstagedCount: 3 }));
    await wait(120);
    await wait();
    expect(most).toBe(1);
    expect(callsOf("get_repo_summary").map((a) => a.repoPath)).toEqual(["/r/a", "/r/b"]);
    expect(text()).toContain("3 Unstaged");
    expect(text()).toContain("dev");
    expect(text()).toContain("Ada · 2 hours ago");
  });

  it("asks CI only for repositories on a branch and marks the answer", async () => {
    render(tabsFor("/r/a", "/r/b"), {
      get_repo_summary: ({ repoPath }) =>
        repoPath === "/r/a" ? summary({ branch: "feature" }) : summary({ branch: "HEAD", detachedAt: "1a2b3c4" }),
      get_ci_summary_batch: ({ branches }) => [{ branch: (branches as string[])[0], state: "failure" }],
      get_commit_stats: () => stats(),
    });
    await wait(150);
    await wait();
    expect(callsOf("get_ci_summary_batch")).toEqual([{ repoPath: "/r/a", branches: ["feature"] }]);
    expect(text()).toContain("HEAD (1a2b3c4)");
    expect(container.querySelectorAll('[aria-label="CI: failure"]')).toHaveLength(1);
  });

  it("reads a plain line without open repositories, its keys as this platform writes them", async () => {
    setMacPlatformForTests(false);
    try {
      render(tabsFor(), { get_commit_stats: () => stats() });
      await wait();
      expect(text()).toContain("No repos open. Press Ctrl+T or Ctrl+O to open one.");
      expect(text()).not.toContain("⌘");
      expect(text()).toContain("No commit data available.");
      expect(callsOf("get_commit_stats")).toHaveLength(0);
    } finally {
      setMacPlatformForTests(null);
    }
  });
});

describe("dashboard insights", () => {
  it.each([
    ["one repository, no commits", ["/r/a"], stats({ total: 0 }), false],
    ["two repositories", ["/r/a", "/r/b"], stats(), true],
  ] as const)("%s", async (_name, paths, answer, filter) => {
    render(tabsFor(...paths), {
      get_repo_summary: () => summary(),
      get_ci_summary_batch: () => [],
      get_commit_stats: () => answer,
    });
    await wait();
    // The figures first, then the whole answer with the changed lines.
    expect(callsOf("get_commit_stats")).toEqual([
      { repoPaths: [...paths], days: 90, author: null, lines: false },
      { repoPaths: [...paths], days: 90, author: null },
    ]);
    expect(text().includes("No commit data available.")).toBe(answer.total === 0);
    expect(buttonNamed("All repos") !== undefined).toBe(filter);
  });

  it("shows the figures before the changed lines are counted, and the charts once with the whole answer", async () => {
    let finish: (value: unknown) => void = () => {};
    render(tabsFor("/r/a"), {
      get_repo_summary: () => summary(),
      get_ci_summary_batch: () => [],
      get_commit_stats: (args) => (args.lines === false ? stats({ total: 1234 }) : new Promise((done) => (finish = done))),
    });
    await wait();
    expect(text()).toContain("1,234");
    expect(text()).not.toContain("Top Contributors");
    await act(async () => finish(stats({ total: 1234 })));
    await wait();
    expect(text()).toContain("Top Contributors");

    // Without the whole answer the charts still come, from the figures' answer.
    render(tabsFor("/r/a"), {
      get_repo_summary: () => summary(),
      get_ci_summary_batch: () => [],
      get_commit_stats: (args) => {
        if (args.lines === false) return stats();
        throw new Error("diff failed");
      },
    });
    await wait();
    expect(text()).toContain("Top Contributors");
  });

  it("treats a failed statistics call as no data, quietly", async () => {
    render(tabsFor("/r/a"), {
      get_repo_summary: () => summary(),
      get_ci_summary_batch: () => [],
      get_commit_stats: () => {
        throw new Error("walk failed");
      },
    });
    await wait();
    expect(text()).toContain("No commit data available.");
  });
});

describe("dashboard repositories", () => {
  it("lists open and recent repositories, filters them and opens the one clicked", async () => {
    const onOpen = vi.fn<(path: string) => void>();
    const now = Date.now();
    render(
      tabsFor("/src/app"),
      { get_repo_summary: () => summary({ branch: "topic", isClean: false }), get_ci_summary_batch: () => [], get_commit_stats: () => stats() },
      { paths: ["/old/lib", "/src/app"], timestamps: { "/old/lib": now - 45 * 86_400_000, "/src/app": now - 5 * 60_000 } },
      onOpen,
    );
    await wait();
    act(() => buttonNamed("Repositories")!.click());
    const rows = () => [...container.querySelectorAll('[aria-label="Repositories"] li')].map((li) => li.textContent);
    expect(rows()).toEqual(["apptopic/src/app5m ago", "lib/old/lib1mo ago"]);
    expect(text()).toContain("2 repos");

    const input = container.querySelector<HTMLInputElement>('input[aria-label="Filter repositories"]')!;
    const type = (value: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("OLD");
    expect(rows()).toEqual(["lib/old/lib1mo ago"]);
    act(() => container.querySelector<HTMLButtonElement>('[aria-label="Repositories"] button')!.click());
    expect(onOpen).toHaveBeenCalledWith("/old/lib");
    type("nothing");
    expect(text()).toContain("No repositories match your filter.");
  });

  describe("row menu", () => {
    const openMenu = (name: string) => {
      const trigger = container.querySelector<HTMLButtonElement>(`button[aria-label="Actions for ${name}"]`)!;
      act(() => {
        trigger.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
      });
    };
    const menuItem = (label: string) =>
      [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((m) => m.textContent === label)!;
    const dialogButton = (label: string) =>
      [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) => b.textContent === label);

    async function repositories(handlers: Handlers) {
      const forget = vi.fn<(path: string) => void>();
      const close = vi.fn<(path: string) => void>();
      render(
        tabsFor("/src/app"),
        { get_repo_summary: () => summary(), get_ci_summary_batch: () => [], get_commit_stats: () => stats(), ...handlers },
        { paths: ["/src/app", "/old/lib"], timestamps: {} },
        () => {},
        { onForget: forget, onClosePath: close },
      );
      await wait();
      act(() => buttonNamed("Repositories")!.click());
      return { forget, close };
    }

    it("removes an entry from the list and closes its tab, touching nothing on disk", async () => {
      const { forget, close } = await repositories({});
      openMenu("app");
      act(() => menuItem("Remove from Korvane").click());
      expect(forget).toHaveBeenCalledWith("/src/app");
      expect(close).toHaveBeenCalledWith("/src/app");
      expect(callsOf("delete_directory")).toEqual([]);
    });

    const refuse = (): null => {
      throw new Error("Permission denied");
    };
    it.each([
      ["succeeds", (): null => null, false],
      ["fails", refuse, true],
    ] as const)("deleting from disk after the confirmation drops the entry even when the deletion %s", async (_n, answer, stays) => {
      const { forget, close } = await repositories({ delete_directory: answer });
      openMenu("lib");
      act(() => menuItem("Delete from disk...").click());
      await wait();
      expect(document.querySelector('[role="dialog"]')?.textContent).toContain("Delete repository from disk?");
      expect(document.querySelector('[role="dialog"]')?.textContent).toContain("/old/lib");
      expect(callsOf("delete_directory")).toEqual([]);
      act(() => dialogButton("Delete permanently")!.click());
      await wait();
      expect(callsOf("delete_directory")).toEqual([{ path: "/old/lib" }]);
      expect(forget).toHaveBeenCalledWith("/old/lib");
      expect(close).toHaveBeenCalledWith("/old/lib");
      // A failed deletion keeps the dialog, so the user sees the path it could not remove.
      expect(document.querySelector('[role="dialog"]') !== null).toBe(stays);
    });
  });
});

describe("chart detail dialogs", () => {
  it("opens a chart's dialog from its title, with the description, the filters and the recent releases", async () => {
    render(tabsFor("/r/a", "/r/b"), {
      get_repo_summary: () => summary(),
      get_ci_summary_batch: () => [],
      get_commit_stats: () =>
        stats({
          totalReleases: 2,
          releasesByMonth: [{ month: "2026-03", releases: 2 }],
          releases: [
            { tag: "v1.0.0", repo: "a", date: "2026-03-01" },
            { tag: "v1.1.0", repo: "b", date: "2026-03-20" },
          ],
        }),
    });
    await wait();
    const title = [...container.querySelectorAll<HTMLButtonElement>("section h3 button")].find((b) => b.textContent === "Release Frequency")!;
    act(() => title.click());
    await wait();
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")?.textContent).toBe("Release Frequency");
    expect(dialog.textContent).toContain("Release frequency by month, based on git tags. Shows how often each repository ships.");
    // The filters are repeated in the dialog.
    const labels = [...dialog.querySelectorAll("button")].map((b) => b.textContent);
    expect(labels).toEqual(expect.arrayContaining(["All authors", "All repos", "90 days"]));
    const releases = [...dialog.querySelectorAll('[aria-label="Recent Releases"] li')].map((li) => li.textContent);
    expect(releases).toEqual(["v1.1.0b20 Mar 2026", "v1.0.0a1 Mar 2026"]);
  });
});
