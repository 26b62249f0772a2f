import { act, useEffect, useState } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { resetErrorHistoryForTests, errorHistory } from "@/lib/errors";
import { CommandFailure, emit } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { CommitRow, RepoStatus } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, fireEvent, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { CommitLog } from "./CommitLog";
import { useLogData, type LogData } from "./useLogData";
import { readFirstLogPageEarly } from "@/data/logPrefetch";
import { mount, settle, typeInto, unmountAll } from "@/test/render";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const VIEW_HEIGHT = 600;

// ---- a history and a stand-in for the core ---------------------------------------------------

const hashOf = (n: number) => n.toString(16).padStart(7, "0") + "c".repeat(33);

/** Commits `from`..`from+count-1` of a straight history; `stashAt` rows are stashes. */
function history(from: number, count: number, extra: (n: number) => Partial<CommitRow> = () => ({})): CommitRow[] {
  return Array.from({ length: count }, (_, i) => {
    const n = from + i;
    return {
      hash: hashOf(n),
      shortHash: hashOf(n).slice(0, 7),
      parents: [hashOf(n + 1)],
      message: `commit ${n}`,
      author: "Erin Example",
      date: Date.UTC(2024, 2, 5, 9, 7),
      refs: n === 0 ? ["HEAD -> main"] : [],
      isStash: false,
      ...extra(n),
    };
  });
}

let core: Handlers;
function fire(event: string, payload: unknown = null) {
  act(() => fireEvent(event, payload));
}

/** A log answer in the older object form, which the loader still reads; no graph rows, so the page lays out. */
const logAnswer = (commits: CommitRow[], hasMore: boolean) => ({ commits, graphRows: [], hasMore });

// ---- mounting ----------------------------------------------------------------------------------

let container: HTMLDivElement;
let root: Root;
let selection: { hash: string | null };

function status(fields: Partial<RepoStatus> = {}): RepoStatus {
  return {
    branch: "main",
    inMerge: false,
    inRebase: false,
    isClean: true,
    stagedCount: 0,
    unstagedCount: 0,
    conflictCount: 0,
    statusToken: "t1",
    remote: "origin",
    aheadCount: 0,
    behindCount: 0,
    detachedAt: null,
    unborn: false,
    hasRemote: true,
    inProgressOp: null,
    hasUpstream: true,
    upstreamBranch: "origin/main",
    lastFetchAt: null,
    isProtectedBranch: false,
    isLinkedWorktree: false,
    isShallow: false,
    shallowCommitCount: null,
    shallowDepth: null,
    hasLfs: false,
    lfsInstalled: false,
    ...fields,
  };
}

interface TabProps {
  dirty?: boolean;
  selectedBranch?: string | null;
  initialHash?: string | null;
}

function Tab({ dirty = false, selectedBranch = null, initialHash = null }: TabProps) {
  const [hash, setHash] = useState<string | null>(initialHash);
  useEffect(() => {
    selection.hash = hash;
  });
  const value: RepoTabState = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    status: status({ isClean: !dirty }),
    selectedBranch,
    selectedCommitHash: hash,
    setSelectedCommitHash: setHash,
  };
  return (
    <TooltipProvider>
      <RepoTabContext.Provider value={value}>
        <CommitLog />
      </RepoTabContext.Provider>
    </TooltipProvider>
  );
}

function render(props: TabProps = {}) {
  act(() => root.render(<Tab {...props} />));
}

// The page's timers (refresh and search debounces) run on a fake clock that the tests step:
// "nothing happened within 300 ms" is then a fact of the clock, not of a loaded machine.
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(VIEW_HEIGHT);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
  selection = { hash: null };
  core = installFakeCore({ get_commit_log: () => logAnswer(history(0, 20), false) });
  resetErrorHistoryForTests();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  resetQueriesForTests();
  resetFakeCore();
  localStorage.clear();
  vi.useRealTimers();
});

// ---- reading and driving the screen ----------------------------------------------------------------

const list = () => container.querySelector('[role="listbox"]') as HTMLElement;
/** Rows the list holds, read from the height it reserves. */
const rowCount = () => parseFloat((list().firstElementChild as HTMLElement).style.height) / 24;
const rowOf = (n: number) => container.querySelector(`[data-hash="${hashOf(n)}"]`) as HTMLElement | null;
const uncommittedRow = () => container.querySelector("[data-uncommitted]");

function scrollToEnd() {
  const el = list();
  act(() => {
    el.scrollTop = rowCount() * 24 - VIEW_HEIGHT;
    el.dispatchEvent(new Event("scroll"));
  });
  // The virtualizer takes the new offset first; the next scroll event sees the rows it drew.
  act(() => {
    el.dispatchEvent(new Event("scroll"));
  });
}

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = window) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
}

function refreshLog(scopes = ["log"]) {
  fire("korvane:refresh", { repoPath: REPO, reason: "mutation", scopes });
}

// ---- tests ---------------------------------------------------------------------------------------

describe("loading and paging", () => {
  it("asks the next page after the log commits only, and a reload returns to the first page", async () => {
    // The first page holds 2 stash rows beside 298 log commits.
    const first = history(0, 300, (n) => (n === 1 || n === 2 ? { isStash: true } : {}));
    const second = history(298, 300);
    core.get_commit_log = (args) => (args.skip ? logAnswer(second, false) : logAnswer(first, true));
    render();
    await settle();
    expect(rowCount()).toBe(300);
    expect(container.textContent).toContain("Load all history");

    scrollToEnd();
    await settle();
    expect(callsOf("get_commit_log").at(-1)).toEqual({ repoPath: REPO, count: 300, skip: 298 });
    expect(rowCount()).toBe(600);

    refreshLog();
    await wait(200);
    await settle();
    expect(callsOf("get_commit_log").at(-1)).toMatchObject({ skip: 0 });
    expect(rowCount()).toBe(300);
  });

  it("shows the first page asked for when the tab was made, and a refresh reads again", async () => {
    // The first call answers commits 0.., every later one commits 100..
    core.get_commit_log = () => logAnswer(history(callsOf("get_commit_log").length > 1 ? 100 : 0, 20), false);
    readFirstLogPageEarly(REPO);
    render();
    await settle();
    expect(callsOf("get_commit_log")).toHaveLength(1);
    expect(rowOf(0)).not.toBeNull();

    refreshLog();
    await wait(200);
    await settle();
    expect(callsOf("get_commit_log")).toHaveLength(2);
    expect(rowOf(100)).not.toBeNull();
  });

  it("reads again when the page asked for at the tab's making has grown old", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_000);
    readFirstLogPageEarly(REPO);
    vi.spyOn(Date, "now").mockReturnValue(10_000);
    render();
    await settle();
    expect(callsOf("get_commit_log")).toHaveLength(2);
  });

  it("reads two pages ahead of the last drawn row, and stops once the end is out of reach", async () => {
    core.get_commit_log = (args) => logAnswer(history(Number(args.skip ?? 0), 300), true);
    render();
    await settle();
    // Nothing is asked before the list is scrolled.
    expect(callsOf("get_commit_log")).toHaveLength(1);
    const el = list();
    const scrollTo = (row: number) => {
      act(() => {
        el.scrollTop = row * 24;
        el.dispatchEvent(new Event("scroll"));
      });
      act(() => {
        el.dispatchEvent(new Event("scroll"));
      });
    };
    // Far from the end: the pages after it come one after the other until 600 rows lie below
    // the last drawn row.
    scrollTo(10);
    await settle(20);
    expect(callsOf("get_commit_log").map((a) => a.skip ?? 0)).toEqual([0, 300, 600]);
    expect(rowCount()).toBe(900);
    scrollTo(700);
    await settle(20);
    expect(callsOf("get_commit_log").map((a) => a.skip ?? 0)).toEqual([0, 300, 600, 900, 1200]);
    expect(rowCount()).toBe(1500);
  });

  it("asks one page at a time and none once the history is complete", async () => {
    let answerPage: (value: unknown) => void = () => {};
    core.get_commit_log = (args) =>
      args.skip ? new Promise((resolve) => (answerPage = resolve)) : logAnswer(history(0, 300), true);
    render();
    await settle();
    scrollToEnd();
    scrollToEnd();
    await settle();
    expect(callsOf("get_commit_log").filter((a) => a.skip)).toHaveLength(1);
    expect(container.textContent).toContain("Loading more commits...");

    act(() => answerPage(logAnswer(history(300, 10), false)));
    await settle();
    expect(rowCount()).toBe(310);
    expect(container.textContent).not.toContain("Load all history");
    scrollToEnd();
    await settle();
    expect(callsOf("get_commit_log").filter((a) => a.skip)).toHaveLength(1);
  });

  it("loads the whole history on request, and reloads it whole from then on", async () => {
    core.get_commit_log = (args) => (args.all ? logAnswer(history(0, 700), false) : logAnswer(history(0, 300), true));
    render();
    await settle();
    const button = [...container.querySelectorAll("button")].find((b) => b.textContent === "Load all history")!;
    act(() => button.click());
    await settle();
    expect(callsOf("get_commit_log").at(-1)).toEqual({ repoPath: REPO, all: true });
    expect(rowCount()).toBe(700);
    expect(container.textContent).not.toContain("Load all history");

    refreshLog();
    await wait(200);
    await settle();
    expect(callsOf("get_commit_log").at(-1)).toEqual({ repoPath: REPO, all: true });
    expect(rowCount()).toBe(700);
  });

  it("keeps the loaded list when a reload brings the same hashes and refs, and replaces it when a ref moved", async () => {
    const seen: { data: LogData | null } = { data: null };
    function Probe({ report }: { report: (data: LogData) => void }) {
      const data = useLogData(REPO, "main:0:0");
      useEffect(() => report(data));
      return null;
    }
    let refs = ["HEAD -> main"];
    core.get_commit_log = () => logAnswer(history(0, 5, (n) => (n === 0 ? { refs } : {})), false);
    act(() => root.render(<Probe
          report={(data) => {
            seen.data = data;
          }}
        />));
    await settle();
    const first = seen.data!.commits;
    expect(first).toHaveLength(5);

    refreshLog();
    await wait(200);
    await settle();
    expect(seen.data!.commits).toBe(first);

    refs = ["HEAD -> main", "origin/main"];
    refreshLog();
    await wait(200);
    await settle();
    expect(seen.data!.commits).not.toBe(first);
    expect(seen.data!.commits[0].refs).toEqual(refs);
  });

  it("fills an empty view with the first answer to come, and lets no older answer replace a newer one", async () => {
    const answers: Array<(value: unknown) => void> = [];
    core.get_commit_log = () => new Promise((resolve) => answers.push(resolve));
    render();
    await settle();
    refreshLog();
    await wait(200);
    await settle();
    expect(answers).toHaveLength(2);
    // The older load answers first, while nothing is shown: it is drawn at once.
    act(() => answers[0](logAnswer(history(0, 10), false)));
    await settle();
    expect(rowCount()).toBe(10);
    act(() => answers[1](logAnswer(history(0, 12), false)));
    await settle();
    expect(rowCount()).toBe(12);

    // Once something is shown, only the latest load's answer counts.
    refreshLog();
    await wait(200);
    refreshLog();
    await wait(200);
    await settle();
    act(() => answers[3](logAnswer(history(0, 14), false)));
    await settle();
    act(() => answers[2](logAnswer(history(0, 11), false)));
    await settle();
    expect(rowCount()).toBe(14);
  });

  it("keeps what is shown when a reload fails", async () => {
    render();
    await settle();
    core.get_commit_log = () => {
      throw new CommandFailure("get_commit_log", { code: "INTERNAL", message: "walk failed" });
    };
    refreshLog();
    await wait(200);
    await settle();
    expect(rowCount()).toBe(20);
    expect(errorHistory()).toEqual([]);
  });

  it("shows the spinner, then 'No commits' for an empty history", async () => {
    let answer: (value: unknown) => void = () => {};
    core.get_commit_log = () => new Promise((resolve) => (answer = resolve));
    render();
    await settle();
    expect(container.querySelector('[aria-label="Loading commits"]')).not.toBeNull();
    act(() => answer(logAnswer([], false)));
    await settle();
    expect(container.textContent).toContain("No commits");
  });
});

describe("scrolling a long list", () => {
  const drawnRows = () => [...container.querySelectorAll<HTMLElement>("[data-hash]")];
  const scrollTo = (top: number) => {
    const el = list();
    act(() => {
      el.scrollTop = top;
      el.dispatchEvent(new Event("scroll"));
    });
  };

  it("hands the elements of rows scrolled out to the rows scrolled in, each showing its own commit", async () => {
    core.get_commit_log = () => logAnswer(history(0, 300), false);
    render();
    await settle();
    const before = drawnRows();
    const shownBefore = before.map((r) => r.dataset.hash);
    expect(shownBefore).toContain(hashOf(0));

    // A screen and more further down: none of the drawn commits stays in view.
    scrollTo(24 * 100);
    await settle();
    const after = drawnRows();
    expect(after.map((r) => r.dataset.hash).filter((h) => shownBefore.includes(h))).toEqual([]);
    // More rows are drawn away from the top (the overscan above), so some elements are new.
    expect(before.filter((r) => !after.includes(r))).toEqual([]);
    for (const row of after) {
      const n = parseInt(row.dataset.hash!.slice(0, 7), 16);
      expect(row.textContent).toContain(`commit ${n}`);
      expect(row.textContent).toContain(hashOf(n).slice(0, 7));
      expect(row.style.top).toBe(`${n * 24}px`);
      expect(row.querySelectorAll("circle")).toHaveLength(1);
    }

    // And back: the first rows are drawn again as they were.
    scrollTo(0);
    await settle();
    expect(rowOf(0)?.textContent).toContain("commit 0");
    expect(rowOf(0)?.querySelector('[data-badge="branch-head"]')?.textContent).toBe("main");
    expect(rowOf(1)?.querySelector("[data-badge]")).toBeNull();
  });
});

describe("moving the selection", () => {
  // Start: the selected commit index (-1: none); the key; whether the list has the focus.
  it.each<[string, boolean, number, string, KeyboardEventInit, number | "uncommitted"]>([
    ["Shift+Up from the first commit, dirty", true, 0, "ArrowUp", { shiftKey: true }, "uncommitted"],
    ["Shift+Up from the first commit, clean", false, 0, "ArrowUp", { shiftKey: true }, 0],
    ["Shift+Down from the uncommitted-changes row", true, -1, "ArrowDown", { shiftKey: true }, 0],
    ["Shift+Down from nothing, clean", false, -1, "ArrowDown", { shiftKey: true }, 0],
    ["Shift+Up in the middle", false, 5, "ArrowUp", { shiftKey: true }, 4],
    ["Ctrl+Up, dirty", true, 7, "ArrowUp", { ctrlKey: true }, "uncommitted"],
    ["Ctrl+Up, clean", false, 7, "ArrowUp", { ctrlKey: true }, 0],
    ["Ctrl+Down: the last loaded commit", false, 0, "ArrowDown", { ctrlKey: true }, 19],
  ])("%s", async (_, dirty, start, key, init, want) => {
    render({ dirty, initialHash: start >= 0 ? hashOf(start) : null });
    await settle();
    press(key, init);
    expect(selection.hash).toBe(want === "uncommitted" ? null : hashOf(want));
  });

  it.each<[string, boolean, number, string, number | "uncommitted"]>([
    ["Up from the first commit, dirty", true, 0, "ArrowUp", "uncommitted"],
    ["Up from the first commit, clean", false, 0, "ArrowUp", 0],
    ["Down", false, 3, "ArrowDown", 4],
    ["Down at the end", false, 19, "ArrowDown", 19],
  ])("plain arrows in the focused list: %s", async (_, dirty, start, key, want) => {
    render({ dirty, initialHash: hashOf(start) });
    await settle();
    press(key, {}, list());
    expect(selection.hash).toBe(want === "uncommitted" ? null : hashOf(want));
  });

  it.each<[string, KeyboardEventInit, boolean, number]>([
    // From the last loaded row: the next page is asked, and the move ends in it.
    ["Ctrl+Down goes to the end of the next page", { ctrlKey: true }, false, 309],
    ["Shift+Down steps into the next page", { shiftKey: true }, false, 300],
    ["Down in the focused list steps into the next page", {}, true, 300],
  ])("%s", async (_, init, onList, want) => {
    core.get_commit_log = (args) => (args.skip ? logAnswer(history(300, 10), false) : logAnswer(history(0, 300), true));
    render({ initialHash: hashOf(299) });
    await settle();
    press("ArrowDown", init, onList ? list() : window);
    await settle();
    expect(callsOf("get_commit_log").filter((a) => a.skip)).toEqual([{ repoPath: REPO, count: 300, skip: 300 }]);
    expect(rowCount()).toBe(310);
    expect(selection.hash).toBe(hashOf(want));
    // At the very end nothing more is asked, and the selection stays.
    press("ArrowDown", init, onList ? list() : window);
    press("ArrowDown", { ctrlKey: true });
    await settle();
    expect(callsOf("get_commit_log").filter((a) => a.skip)).toHaveLength(1);
    expect(selection.hash).toBe(hashOf(309));
  });

  it("keeps the selection on the last loaded row when the next page fails", async () => {
    core.get_commit_log = (args) => {
      if (args.skip) throw new Error("gone");
      return logAnswer(history(0, 300), true);
    };
    render({ initialHash: hashOf(299) });
    await settle();
    press("ArrowDown", { shiftKey: true });
    await settle();
    expect(selection.hash).toBe(hashOf(299));
    expect(rowCount()).toBe(300);
  });

  it("shows the uncommitted-changes row only while the working tree is dirty, and a click on it clears the selection", async () => {
    render({ dirty: false, initialHash: hashOf(2) });
    await settle();
    expect(uncommittedRow()).toBeNull();
    render({ dirty: true, initialHash: hashOf(2) });
    await settle();
    expect(uncommittedRow()?.textContent).toContain("Uncommitted changes");
    act(() => (uncommittedRow() as HTMLElement).click());
    expect(selection.hash).toBeNull();
  });

  it("selects a clicked row", async () => {
    render();
    await settle();
    act(() => rowOf(3)!.click());
    expect(selection.hash).toBe(hashOf(3));
    expect(rowOf(3)!.getAttribute("aria-selected")).toBe("true");
  });
});

describe("following the sidebar", () => {
  const refs: Record<number, string[]> = { 0: ["HEAD -> main"], 4: ["feature"], 6: ["tag: v1.0"], 9: ["origin/v1.0"] };
  it.each<[string, number]>([
    ["tag:v1.0", 6],
    ["feature", 4],
    ["main", 0],
  ])("%s highlights and selects its commit", async (selectedBranch, index) => {
    core.get_commit_log = () => logAnswer(history(0, 20, (n) => ({ refs: refs[n] ?? [] })), false);
    render({ selectedBranch });
    await settle();
    expect(selection.hash).toBe(hashOf(index));
    expect(rowOf(index)!.hasAttribute("data-highlighted")).toBe(true);
    expect(container.querySelectorAll("[data-highlighted]")).toHaveLength(1);
  });

  it("takes the selection only when the pointed-at commit changes", async () => {
    core.get_commit_log = () => logAnswer(history(0, 20, (n) => ({ refs: refs[n] ?? [] })), false);
    render({ selectedBranch: "feature" });
    await settle();
    act(() => rowOf(12)!.click());
    refreshLog();
    await wait(200);
    await settle();
    expect(selection.hash).toBe(hashOf(12));
    render({ selectedBranch: "tag:v1.0" });
    await settle();
    expect(selection.hash).toBe(hashOf(6));
  });

  it("follows the branch's moved tip only while the selection still stands on the old one", async () => {
    let tip = 4;
    core.get_commit_log = () => logAnswer(history(0, 20, (n) => ({ refs: n === tip ? ["feature"] : [] })), false);
    render({ selectedBranch: "feature" });
    await settle();
    expect(selection.hash).toBe(hashOf(4));
    tip = 3;
    refreshLog();
    await wait(200);
    await settle();
    expect(selection.hash).toBe(hashOf(3));
    act(() => rowOf(12)!.click());
    tip = 2;
    refreshLog();
    await wait(200);
    await settle();
    expect(selection.hash).toBe(hashOf(12));
  });
});

describe("badges", () => {
  const badgesOf = (n: number) =>
    [...rowOf(n)!.querySelectorAll("[data-badge]")].map((b) => {
      const icons = [...b.querySelectorAll("[data-icon]")].map((i) => i.getAttribute("data-icon"));
      return [b.getAttribute("data-badge"), b.textContent, ...icons].join(" ");
    });

  beforeEach(() => {
    core.get_commit_log = () =>
      logAnswer(
        history(0, 20, (n) =>
          n === 0 ? { refs: ["HEAD -> main", "origin/main"] } : n === 2 ? { refs: ["tag: mine", "tag: shared"] } : {},
        ),
        false,
      );
    core.get_tags = () => [
      { name: "mine", hasLocal: true, hasRemote: false, oid: hashOf(2) },
      { name: "shared", hasLocal: true, hasRemote: true, oid: hashOf(2) },
      { name: "theirs", hasLocal: false, hasRemote: true, oid: hashOf(3) },
    ];
  });

  it("shows branch, remote and tag refs, with the local-only and remote-only tag icons", async () => {
    render();
    await settle();
    expect(badgesOf(0)).toEqual(["branch-head main", "ref origin/main"]);
    expect(badgesOf(2)).toEqual(["tag mine local-only", "tag shared"]);
    expect(badgesOf(3)).toEqual(["tag theirs remote-only"]);
  });

  it.each<[string, string, object, string[]]>([
    ["a tag deleted here but kept on the remote", "tag-removed", { name: "mine", deletedLocal: true, deletedRemote: false }, ["tag mine remote-only", "tag shared"]],
    ["a tag deleted everywhere", "tag-removed", { name: "shared", deletedLocal: true, deletedRemote: true }, ["tag mine local-only"]],
    ["a local tag pushed", "tag-updated", { name: "mine", hasLocal: true, hasRemote: true }, ["tag shared"]],
  ])("%s", async (_, event, payload, want) => {
    render();
    await settle();
    fire(event, payload);
    expect(badgesOf(2)).toEqual(want);
  });

  it("asks for the tag list only once the first page is in, and still marks the rows", async () => {
    let answer: () => void = () => {};
    core.get_commit_log = () =>
      new Promise((done) => {
        answer = () => done(logAnswer(history(0, 20, (n) => (n === 2 ? { refs: ["tag: mine", "tag: shared"] } : {})), false));
      });
    render();
    await settle();
    expect(callsOf("get_commit_log")).toHaveLength(1);
    expect(callsOf("get_tags")).toEqual([]);
    answer();
    await settle();
    expect(callsOf("get_tags")).toEqual([{ repoPath: REPO }]);
    expect(badgesOf(3)).toEqual(["tag theirs remote-only"]);
  });

  it("works on without tags while the core does not answer them", async () => {
    delete core.get_tags;
    render();
    await settle();
    expect(badgesOf(2)).toEqual(["tag mine", "tag shared"]);
    expect(errorHistory()).toEqual([]);
  });

  it("takes a renamed stash's message", async () => {
    core.get_commit_log = () => logAnswer(history(0, 5, (n) => (n === 1 ? { isStash: true, message: "WIP on main" } : {})), false);
    render();
    await settle();
    fire("stash-renamed", { oid: hashOf(1), message: "On main: tidy" });
    expect(rowOf(1)!.textContent).toContain("On main: tidy");
  });
});

describe("dates", () => {
  it("writes the commit time in the row", async () => {
    const now = new Date();
    const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 5).getTime();
    core.get_commit_log = () =>
      logAnswer(history(0, 3, (n) => ({ date: n === 0 ? today : new Date(2024, 2, 5, 9, 7).getTime() })), false);
    render();
    await settle();
    expect(rowOf(0)!.textContent).toContain("Today at 00:05");
    expect(rowOf(1)!.textContent).toContain("5 Mar 2024 at 09:07");
  });
});

describe("issue links", () => {
  it("opens the issue without selecting the row", async () => {
    core.get_commit_log = () => logAnswer(history(0, 3, (n) => (n === 1 ? { message: "Fix crash (#12), see GH-3" } : {})), false);
    render();
    await settle();
    const links = [...rowOf(1)!.querySelectorAll("a")];
    expect(links.map((a) => [a.textContent, a.title])).toEqual([
      ["#12", "Issue #12"],
      ["GH-3", "Issue GH-3"],
    ]);
    act(() => links[1].click());
    expect(vi.mocked(emit)).toHaveBeenCalledWith("open-issue-view", { number: 3 });
    expect(selection.hash).toBeNull();
  });
});

describe("search", () => {
  const field = (placeholder: string) => container.querySelector(`input[placeholder="${placeholder}"]`) as HTMLInputElement;

  async function openSearch() {
    press("f", { ctrlKey: true });
    await settle();
  }

  it("searches 300 ms after the last key, shows the counts, and drops the results at once when the fields are emptied", async () => {
    core.search_commits = () => ({ commits: history(40, 2), totalCount: 2, repoTotalCount: 12345 });
    render();
    await settle();
    await openSearch();
    await wait(350);
    // Opening with empty fields searches nothing.
    expect(callsOf("search_commits")).toHaveLength(0);

    typeInto(field("Message..."), "fi");
    await wait(100);
    typeInto(field("Message..."), "fix");
    await wait(150);
    expect(callsOf("search_commits")).toHaveLength(0);
    await wait(250);
    await settle();
    expect(callsOf("search_commits")).toEqual([{ repoPath: REPO, message: "fix" }]);
    expect(container.textContent).toContain("2 matching commits");
    expect(container.textContent).toContain(`(of ${(12345).toLocaleString()} total)`);
    expect(rowCount()).toBe(2);
    expect(container.querySelector('[data-chip="message"]')?.textContent).toContain("message: fix");

    typeInto(field("Message..."), "");
    expect(rowCount()).toBe(20);
    expect(container.textContent).not.toContain("matching commits");
  });

  it.each([
    [1, "1 matching commit (of 20 total)"],
    [2, "2 matching commits (of 20 total)"],
  ])("%i found reads %s", async (n, text) => {
    core.search_commits = () => ({ commits: history(40, n), totalCount: n, repoTotalCount: 20 });
    render();
    await settle();
    await openSearch();
    typeInto(field("File path..."), "a.txt");
    await settle();
    expect(container.textContent).toContain(text);
  });

  it("opens the results at their first row, wherever the log was scrolled", async () => {
    core.get_commit_log = () => logAnswer(history(0, 300), false);
    core.search_commits = () => ({ commits: history(40, 60), totalCount: 60, repoTotalCount: 300 });
    render();
    await settle();
    scrollToEnd();
    await settle();
    expect(list().scrollTop).toBeGreaterThan(0);
    await openSearch();
    typeInto(field("Message..."), "fix");
    await wait(350);
    await settle();
    expect(rowCount()).toBe(60);
    expect(list().scrollTop).toBe(0);
    // The browser tells the list of the scroll it was given; the first result is drawn.
    act(() => {
      list().dispatchEvent(new Event("scroll"));
    });
    expect(rowOf(40)).not.toBeNull();
  });

  it("searches at once for a file path, runs one search at a time, and drops an answer the user has moved past", async () => {
    const answers: Array<(value: unknown) => void> = [];
    core.search_commits = () => new Promise((resolve) => answers.push(resolve));
    render();
    await settle();
    await openSearch();
    typeInto(field("File path..."), "a.txt");
    await settle();
    expect(callsOf("search_commits")).toEqual([{ repoPath: REPO, filePath: "a.txt" }]);
    typeInto(field("File path..."), "b.txt");
    await settle();
    // The second search waits for the first, then runs once with the fields as they are then.
    expect(callsOf("search_commits")).toHaveLength(1);
    act(() => answers[0]({ commits: history(50, 1), totalCount: 1, repoTotalCount: 20 }));
    await settle();
    expect(callsOf("search_commits").at(-1)).toEqual({ repoPath: REPO, filePath: "b.txt" });
    act(() => answers[1]({ commits: history(60, 3), totalCount: 3, repoTotalCount: 20 }));
    await settle();
    expect(container.textContent).toContain("3 matching commits");

    typeInto(field("File path..."), "c.txt");
    await settle();
    typeInto(field("File path..."), "");
    expect(rowCount()).toBe(20);
    act(() => answers[2]({ commits: history(70, 5), totalCount: 5, repoTotalCount: 20 }));
    await settle();
    expect(rowCount()).toBe(20);
    expect(container.textContent).not.toContain("matching commits");
  });

  it.each<[string, CommitRow[], string | null]>([
    ["clears a selection the results do not hold", history(40, 2), null],
    ["keeps a selection the results hold", [...history(40, 1), ...history(3, 1)], hashOf(3)],
  ])("%s", async (_, found, kept) => {
    core.search_commits = () => ({ commits: found, totalCount: found.length, repoTotalCount: 20 });
    render({ initialHash: hashOf(3) });
    await settle();
    expect(selection.hash).toBe(hashOf(3));
    await openSearch();
    typeInto(field("Message..."), "fix");
    await wait(350);
    await settle();
    expect(container.textContent).toContain(`${found.length} matching commits`);
    expect(selection.hash).toBe(kept);
  });

  it("reports a failed search and keeps the log", async () => {
    render();
    await settle();
    await openSearch();
    typeInto(field("File path..."), "a.txt");
    await settle();
    expect(errorHistory().map((e) => [e.title, e.message])).toEqual([["Search failed", "Command search_commits not found"]]);
    expect(rowCount()).toBe(20);
  });

  it.each<[string, () => void, boolean]>([
    ["Escape clears the fields and closes", () => press("Escape", {}, field("File path...")), false],
    ["Ctrl+F closes and keeps the fields for next time", () => press("f", { ctrlKey: true }), true],
  ])("%s", async (_, close, fieldsKept) => {
    core.search_commits = () => ({ commits: [], totalCount: 0, repoTotalCount: 20 });
    render();
    await settle();
    await openSearch();
    typeInto(field("File path..."), "gone.txt");
    await settle();
    expect(container.textContent).toContain("No commits match your filters");
    const searches = callsOf("search_commits").length;
    close();
    await settle();
    expect(field("File path...")).toBeNull();
    // The second search that opening timed (300 ms after) does not outlive the bar.
    await wait(350);
    expect(callsOf("search_commits")).toHaveLength(searches);
    expect(rowCount()).toBe(20);
    await openSearch();
    expect(field("File path...").value).toBe(fieldsKept ? "gone.txt" : "");
  });
});
