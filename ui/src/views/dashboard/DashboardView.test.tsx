import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommitStats, RepoSummary } from "@/lib/types";
import { DASHBOARD_PATH, type RecentRepos, type Tab } from "@/state/tabs";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { DashboardView } from "./DashboardView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function summary(over: Partial<RepoSummary> = {}): RepoSummary {
  return {
    branch: "main",
    detachedAt: null,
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

function render(tabs: Tab[], handlers: Handlers, recent: RecentRepos = NO_RECENT, onOpen = (_path: string) => {}) {
  installFakeCore(handlers);
  act(() =>
    root.render(<DashboardView tabs={tabs} workspaceName={null} recent={recent} onActivate={() => {}} onOpen={onOpen} />),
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
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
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

  it("reads a plain line without open repositories", async () => {
    render(tabsFor(), { get_commit_stats: () => stats() });
    await wait();
    expect(text()).toContain("No repos open. Press ⌘T or ⌘O to open one.");
    expect(text()).toContain("No commit data available.");
    expect(callsOf("get_commit_stats")).toHaveLength(0);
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
});
