import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { REFRESH_EVENT } from "@/lib/refresh";
import type { EventDetail, RestorePreview, RestoreSafety, TimelineEvent } from "@/lib/types";
import { callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { TimeMachineView, type QuickUndoRequest } from "./TimeMachineView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/repos/tm";

function event(id: string, fields: Partial<TimelineEvent> = {}): TimelineEvent {
  return {
    id,
    type: "commit",
    summary: `summary ${id}`,
    timestamp: "5 minutes ago",
    beforeHash: `${id}-before`.padEnd(40, "0"),
    afterHash: `${id}-after`.padEnd(40, "0"),
    shortBeforeHash: `${id}b`,
    shortAfterHash: `${id}a`,
    reflogEntries: 1,
    branch: "main",
    fromBranch: "",
    rawAction: "commit",
    selector: "HEAD@{0}",
    source: "reflog",
    time: 0,
    ...fields,
  };
}

function safety(fields: Partial<RestoreSafety> = {}): RestoreSafety {
  return {
    canUndo: true,
    commitsAfter: [],
    commitsAfterCount: 0,
    currentHead: "h".repeat(40),
    hasPushedCommits: false,
    hasUncommittedChanges: false,
    isProtectedBranch: false,
    level: "safe",
    origHeadAvailable: false,
    pushedTo: [],
    reasons: [{ level: "safe", message: "No commits after this point" }],
    replacedFiles: [],
    targetHash: "t".repeat(40),
    targetInHistory: true,
    unpushedCount: 0,
    upstream: "origin/main",
    ...fields,
  } as RestoreSafety;
}

function detail(files: number): EventDetail {
  return {
    eventId: "e1",
    diffStats: { additions: 7, deletions: 2 },
    fileCount: files,
    commitsInvolved: [{ hash: "c".repeat(40), shortHash: "ccccccc", message: "add things", author: "A", date: "today" }],
    filesChanged: Array.from({ length: files }, (_, i) => ({ path: `src/file${i}.ts`, status: i === 0 ? "added" : "modified" })),
  };
}

function preview(report: RestoreSafety): RestorePreview {
  return {
    safety: report,
    steps: [
      { description: "Save uncommitted changes", command: "git stash push -m 'Time Machine auto-stash'", reversible: true },
      { description: "Move the branch", command: "git reset --hard abc1234", reversible: true },
    ],
    resultingState: { branch: "main", head: "abcdef0123456789", workingTree: "stashed" },
  } as RestorePreview;
}

let container: HTMLDivElement;
let root: Root;
let core: Handlers;
let onClose: ReturnType<typeof vi.fn<() => void>>;

const text = () => container.textContent ?? "";
const button = (label: string) =>
  [...container.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label)!;

async function click(el: Element | undefined) {
  expect(el).toBeTruthy();
  act(() => {
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
}

async function openTimeline() {
  act(() => root.render(<TimeMachineView repoPath={REPO} onClose={onClose} />));
  await click(button("Open Time Machine"));
}

async function openEvent(id: string) {
  await click(container.querySelector(`[data-event-id="${id}"]`)!);
}

beforeEach(() => {
  ({ container, root } = mount());
  onClose = vi.fn<() => void>();
  core = installFakeCore({
    tm_get_timeline: () => ({
      currentBranch: "main",
      events: [event("e1", { reflogEntries: 3 }), event("e2", { type: "brand_new_kind" }), event("e3", { type: "reset" })],
    }),
    tm_get_event_detail: () => detail(25),
    tm_analyze_safety: () => safety(),
    tm_preview_restore: () => preview(safety()),
    tm_execute_restore: () => ({ success: true, restoredTo: "t", previousHead: "h", stashApplied: true }),
  });
});

afterEach(() => {
  unmountAll();
  // The quick-undo offer is cached per repository; each test gives its own.
  resetQueriesForTests();
});

describe("TimeMachineView", () => {
  it("loads the timeline from the intro and shows each event with its kind and grouping", async () => {
    await openTimeline();
    expect(callsOf("tm_get_timeline")).toEqual([{ repoPath: REPO, limit: 100 }]);
    expect(text()).toContain("3 events");
    const rows = [...container.querySelectorAll<HTMLElement>("[data-event-id]")];
    expect(rows.map((r) => r.dataset.eventId)).toEqual(["e1", "e2", "e3"]);
    expect(rows[0].textContent).toContain("3 entries");
    expect(rows[1].textContent).toContain("Other");
    expect(rows[1].textContent).not.toContain("entries");
    expect(rows[2].textContent).toContain("Reset");
    // Only the newest event carries the HEAD marker.
    expect(container.querySelectorAll('[aria-label="HEAD"]')).toHaveLength(1);
  });

  it("shows each row with short hashes and keeps its relative time moving while the view stays open", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    try {
      const start = Date.parse("2026-03-01T12:00:00Z");
      vi.setSystemTime(start);
      const full = (c: string) => c.repeat(40);
      core.tm_get_timeline = () => ({
        currentBranch: "main",
        events: [
          {
            id: "korvane-time_machine_restore-2026-03-01T11:55:00Z",
            source: "korvane",
            op: "time_machine_restore",
            ts: "2026-03-01T11:55:00Z",
            from: full("a"),
            to: full("b"),
            branch: "main",
            stashed: false,
          },
          event("c1", { summary: "Commit: add the parser", time: start / 1000 - 3 * 3600, timestamp: "3 hours ago", beforeHash: full("c"), shortBeforeHash: "ccccccc" }),
        ],
      });
      await openTimeline();
      const rows = () => [...container.querySelectorAll<HTMLElement>("[data-event-id]")].map((r) => r.textContent ?? "");
      expect(rows()).toEqual(["RestoreRestored main to bbbbbbb5m agoaaaaaaa", "CommitCommit: add the parser3h agoccccccc"]);

      act(() => {
        vi.advanceTimersByTime(60 * 60_000);
      });
      expect(rows()).toEqual(["RestoreRestored main to bbbbbbb1h agoaaaaaaa", "CommitCommit: add the parser4h agoccccccc"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("says so when the reflog is empty", async () => {
    core.tm_get_timeline = () => ({ currentBranch: "main", events: [] });
    await openTimeline();
    expect(text()).toContain("No operations found in the reflog.");
    expect(text()).toContain("0 events");
  });

  it("shows a failed first load on the intro, where it happened", async () => {
    core.tm_get_timeline = () => {
      throw new CommandFailure("tm_get_timeline", "Repository not found");
    };
    await openTimeline();
    expect(button("Open Time Machine")).toBeTruthy();
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("Repository not found");
    await click(button("Dismiss"));
    expect(container.querySelector('[role="alert"]')).toBeNull();
  });

  it("opens an event with its detail and safety report, listing 20 files and the count of the rest", async () => {
    await openTimeline();
    await openEvent("e2");
    expect(callsOf("tm_get_event_detail")).toEqual([{ repoPath: REPO, eventId: "e2", beforeHash: event("e2").beforeHash, afterHash: event("e2").afterHash }]);
    expect(callsOf("tm_analyze_safety")).toEqual([{ repoPath: REPO, targetHash: event("e2").beforeHash }]);
    expect(text()).toContain("Can you undo this? Yes, safely.");
    expect(text()).toContain("across 25 files");
    expect(container.querySelectorAll('[aria-label="Files changed"] li')).toHaveLength(20);
    expect(text()).toContain("... and 5 more files");
    expect(text()).not.toContain("Sub-operations");
    await click(button("Back"));
    await openEvent("e1");
    expect(text()).toContain("Sub-operations");
    expect(text()).toContain("(grouped into one event)");
  });

  it("keeps neither answer when one of the two detail calls fails, and says why on the detail screen", async () => {
    core.tm_analyze_safety = () => {
      throw new CommandFailure("tm_analyze_safety", "Invalid target hash");
    };
    await openTimeline();
    await openEvent("e1");
    expect(text()).toContain("Event Detail");
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("Invalid target hash");
    expect(text()).not.toContain("This operation changed:");
    expect(text()).not.toContain("Can you undo this?");
  });

  it("counts every commit the restore unwinds, past the ones the analysis lists", async () => {
    const listed = ["a", "b"].map((c) => ({ hash: c.repeat(40), shortHash: c.repeat(7), message: `work ${c}`, author: "A", date: "now" }));
    core.tm_preview_restore = () => preview(safety({ level: "warning", commitsAfter: listed, commitsAfterCount: 130 }));
    await openTimeline();
    await openEvent("e1");
    await click(button("Preview restore..."));
    expect(text()).toContain("work b");
    expect(text()).toContain("... and 128 more commits");
    expect(text()).toContain("The 130 commits listed above will be removed from your branch");
  });

  it("previews a risky restore with a destructive button and the questions that apply", async () => {
    core.tm_preview_restore = () =>
      preview(
        safety({
          level: "dangerous",
          hasPushedCommits: true,
          hasUncommittedChanges: true,
          commitsAfter: [{ hash: "d".repeat(40), shortHash: "ddddddd", message: "later work", author: "A", date: "now" }],
          reasons: [{ level: "dangerous", message: "1 commit was pushed" }],
        }),
      );
    await openTimeline();
    await openEvent("e1");
    await click(button("Preview restore..."));
    expect(callsOf("tm_preview_restore")).toEqual([{ repoPath: REPO, targetHash: event("e1").beforeHash }]);
    expect(text()).toContain("This restore is risky — please read carefully");
    expect(text()).toContain("Commits that will be unwound");
    expect(text()).toContain("later work");
    expect(text()).toContain("What about commits I've already pushed?");
    expect(text()).toContain("at least 30 days by default");
    expect(text()).not.toMatch(/90 days|Nothing is ever permanently lost/);
    expect(text()).toContain("HEAD commitabcdef0");
    expect(text()).toContain("Your changes will be re-applied from stash");
    const steps = [...container.querySelectorAll('[aria-label="Steps"] > li')];
    expect(steps).toHaveLength(2);
    expect(steps[1].textContent).toContain("This moves your branch pointer back");
    expect(button("Restore Now").className).toContain("bg-destructive");
  });

  it("previews a restore with no later commits without the unwound list", async () => {
    await openTimeline();
    await openEvent("e1");
    await click(button("Preview restore..."));
    expect(text()).toContain("This restore is safe");
    expect(text()).not.toContain("Commits that will be unwound");
    expect(text()).toContain("No. There are no commits after this point");
    expect(text()).not.toContain("What about commits I've already pushed?");
    expect(button("Restore Now").className).not.toContain("bg-destructive");
  });

  it("restores, announces the change, reloads the timeline and shows where the unapplied changes went", async () => {
    core.tm_execute_restore = () => ({
      success: true,
      restoredTo: "t",
      previousHead: "h",
      stashApplied: false,
      warning: "Your changes could not be re-applied; they are kept in stash@{0}.",
    });
    await openTimeline();
    await openEvent("e3");
    await click(button("Preview restore..."));
    await click(button("Restore Now"));
    expect(callsOf("tm_execute_restore")).toEqual([{ repoPath: REPO, targetHash: event("e3").beforeHash }]);
    expect(emitted(REFRESH_EVENT)).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["status", "log", "sidebar-core"] }]);
    expect(callsOf("tm_get_timeline")).toHaveLength(2);
    expect(text()).toContain("3 events");
    expect(container.querySelector('[role="status"]')?.textContent).toContain("stash@{0}");
  });

  it("shows a failed restore on the preview and stays there", async () => {
    core.tm_execute_restore = () => {
      throw new CommandFailure("tm_execute_restore", "Failed to reset to abc: locked");
    };
    await openTimeline();
    await openEvent("e1");
    await click(button("Preview restore..."));
    await click(button("Restore Now"));
    expect(text()).toContain("Preview Restore");
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("Failed to reset to abc: locked");
    expect(callsOf("tm_get_timeline")).toHaveLength(1);
    expect(emitted(REFRESH_EVENT)).toEqual([]);
    expect(button("Restore Now").disabled).toBe(false);
  });

  it("goes back to before a checkout on the branch it left: every call names it, and the preview says where HEAD lands", async () => {
    const checkout = event("e1", { type: "checkout", summary: "Checkout to main", fromBranch: "feature" });
    core.tm_get_timeline = () => ({ currentBranch: "main", events: [checkout] });
    core.tm_preview_restore = () => ({
      safety: safety({ reasons: [{ level: "safe", message: "'feature' is checked out again — no branch moves" }] }),
      steps: [{ description: "Switch back to branch feature (from main)", command: "git checkout feature", reversible: true }],
      resultingState: { branch: "feature", head: "f".repeat(40), workingTree: "clean" },
    });
    await openTimeline();
    await openEvent("e1");
    const sent = { repoPath: REPO, targetHash: checkout.beforeHash, switchTo: "feature" };
    expect(callsOf("tm_analyze_safety")).toEqual([sent]);
    await click(button("Preview restore..."));
    expect(callsOf("tm_preview_restore")).toEqual([sent]);
    const steps = [...container.querySelectorAll('[aria-label="Steps"] > li')];
    expect(steps[0].textContent).toContain("Switch back to branch feature (from main)");
    expect(steps[0].textContent).toContain("This switches your working directory back to the branch you were on before.");
    expect(text()).toContain("HEAD will move to fffffff");
    expect(text()).toContain("Branchfeature");
    await click(button("Restore Now"));
    expect(callsOf("tm_execute_restore")).toEqual([sent]);
  });

  it("names the commits a branch loses when the restore moves it to a commit it never had", async () => {
    const own = ["m", "n"].map((c) => ({ hash: c.repeat(40), shortHash: c.repeat(7), message: `main work ${c}`, author: "A", date: "now" }));
    core.tm_preview_restore = () => preview(safety({ level: "warning", commitsAfter: own, commitsAfterCount: 2, targetInHistory: false }));
    await openTimeline();
    await openEvent("e1");
    await click(button("Preview restore..."));
    expect(text()).toContain("Commits that will leave the branch");
    expect(text()).not.toContain("Commits that will be unwound");
    expect(text()).toContain("The commit you're restoring to is not in main's history.");
    const listed = [...container.querySelectorAll('[aria-label="Commits that will leave the branch"] li')].map((li) => li.textContent);
    expect(listed).toEqual([expect.stringContaining("main work m"), expect.stringContaining("main work n")]);
  });

  it("closes from any screen", async () => {
    await openTimeline();
    await openEvent("e1");
    await click(button("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("quick undo", () => {
  // The core offers to take back e1, the newest step: HEAD goes back to where e1 started.
  const offer = {
    available: true,
    currentHash: event("e1").afterHash,
    description: "Undo commit: add the parser",
    targetHash: event("e1").beforeHash,
    type: "commit",
  };
  const request = (id: number): QuickUndoRequest => ({
    id,
    offer: { description: offer.description, type: offer.type, currentHash: offer.currentHash, targetHash: offer.targetHash },
  });
  const undoButton = () => [...container.querySelectorAll<HTMLButtonElement>("button")].find((b) => /^Undo /.test(b.textContent ?? ""));

  it("offers the last step in the header and carries it out through the restore preview", async () => {
    core.tm_get_quick_undo = () => offer;
    await openTimeline();
    expect(undoButton()?.textContent).toBe("Undo commit: add the parser");
    expect(undoButton()?.disabled).toBe(false);
    await click(undoButton());
    expect(text()).toContain("Preview Restore");
    expect(text()).toContain("summary e1");
    expect(callsOf("tm_preview_restore")).toEqual([{ repoPath: REPO, targetHash: event("e1").beforeHash }]);
    // The offer was asked again before acting on it, not taken from the cache.
    expect(callsOf("tm_get_quick_undo").length).toBeGreaterThanOrEqual(2);
    await click(button("Restore Now"));
    expect(callsOf("tm_execute_restore")).toEqual([{ repoPath: REPO, targetHash: event("e1").beforeHash }]);
    expect(emitted(REFRESH_EVENT)).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["status", "log", "sidebar-core"] }]);
  });

  it("takes back the reflog step the offer names, not a stored restore record with the same commits", async () => {
    core.tm_get_quick_undo = () => offer;
    const e1 = event("e1");
    // The program's own record of a restore, as the core sends it, listed before the step.
    const record = { op: "time_machine_restore", ts: "2026-01-01T00:00:00Z", id: "korvane-restore", source: "korvane", from: e1.beforeHash, to: e1.afterHash, branch: "other", switchedTo: "other" };
    core.tm_get_timeline = () => ({ currentBranch: "main", events: [record, e1, event("e2")] });
    act(() => root.render(<TimeMachineView repoPath={REPO} onClose={onClose} undoRequest={request(3)} />));
    await settle();
    expect(text()).toContain("summary e1");
    expect(callsOf("tm_preview_restore")).toEqual([{ repoPath: REPO, targetHash: e1.beforeHash }]);
  });

  it.each<[string, () => unknown]>([
    ["nothing can be undone", () => ({ available: false })],
    ["the offer cannot be read", () => {
      throw new CommandFailure("tm_get_quick_undo", "not a git repository");
    }],
  ])("keeps the header button off when %s", async (_name, answer) => {
    core.tm_get_quick_undo = answer;
    await openTimeline();
    expect(undoButton()?.textContent).toBe("Undo Last Step");
    expect(undoButton()?.disabled).toBe(true);
  });

  it("opens the preview of an undo chosen outside the view once, and goes back to the step's detail", async () => {
    core.tm_get_quick_undo = () => offer;
    const consumed = vi.fn();
    const first = request(1);
    act(() => root.render(<TimeMachineView repoPath={REPO} onClose={onClose} undoRequest={first} onUndoRequestConsumed={consumed} />));
    await settle();
    expect(consumed).toHaveBeenCalledTimes(1);
    expect(text()).toContain("Preview Restore");
    // The host still holding the same choice does not open it again.
    act(() => root.render(<TimeMachineView repoPath={REPO} onClose={onClose} undoRequest={first} onUndoRequestConsumed={consumed} />));
    await settle();
    expect(callsOf("tm_preview_restore")).toHaveLength(1);
    await click(button("Cancel"));
    expect(text()).toContain("Event Detail");
    expect(callsOf("tm_get_event_detail")).toEqual([{ repoPath: REPO, eventId: "e1", beforeHash: event("e1").beforeHash, afterHash: event("e1").afterHash }]);
    expect(text()).toContain("Can you undo this? Yes, safely.");
  });

  it("restores nothing when the repository moved on since the undo was offered, and says so", async () => {
    core.tm_get_quick_undo = () => ({ ...offer, currentHash: "f".repeat(40), targetHash: offer.currentHash, description: "Undo commit: later work" });
    act(() => root.render(<TimeMachineView repoPath={REPO} onClose={onClose} undoRequest={request(2)} />));
    await settle();
    expect(callsOf("tm_preview_restore")).toEqual([]);
    expect(text()).toContain("3 events");
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("the last step is now “Undo commit: later work”");
  });
});
