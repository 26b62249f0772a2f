import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { CommandFailure, emit } from "@/lib/ipc";
import { REFRESH_EVENT } from "@/lib/refresh";
import type { RepoStatus } from "@/lib/types";
import { CLEAN } from "@/frame/repo/testStatus";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, fireEvent, installFakeCore, listenerCount, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { MergeDialog } from "./MergeDialog";
import { MergeDialogHost } from "./MergeDialogHost";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/work/demo";
const MARKED = "<<<<<<< HEAD\nours line\n=======\ntheirs line\n>>>>>>> feature\n";

let core: Handlers;
const fire = (event: string, payload: unknown = null) => fireEvent(event, payload, act);
const refreshes = () => emitted("korvane:refresh");

let container: HTMLDivElement;
let root: Root;

function tabState(status: Partial<RepoStatus> = {}): RepoTabState {
  return { ...OUTSIDE_TAB, repoPath: REPO, status: { ...CLEAN, isProtectedBranch: false, ...status } };
}

async function settle(rounds = 6) {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null;
const title = () => dialog()?.querySelector("h2")?.textContent ?? null;
const text = () => dialog()?.textContent ?? "";
const errorBox = () => dialog()?.querySelector('[role="alert"]')?.textContent ?? null;
function button(name: string, scope: ParentNode | null = dialog()): HTMLButtonElement {
  const all = [...(scope?.querySelectorAll("button") ?? [])] as HTMLButtonElement[];
  const found = all.find((b) => b.getAttribute("aria-label") === name) ?? all.find((b) => b.textContent?.trim() === name);
  if (!found) throw new Error(`no button ${name}: ${all.map((b) => b.getAttribute("aria-label") ?? b.textContent).join(" | ")}`);
  return found;
}
const row = (file: string) => dialog()?.querySelector(`li[aria-label="${CSS.escape(file)}"]`) as HTMLElement;
async function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
  await settle();
}

/** The tab's dialog host, in a tab whose status is `status`, shown (`active`) or in the background. */
function renderHost(status: Partial<RepoStatus> = {}, active = true) {
  act(() =>
    root.render(
      <TooltipProvider>
        <RepoTabContext.Provider value={{ ...tabState(status), active }}>
          <MergeDialogHost />
        </RepoTabContext.Provider>
      </TooltipProvider>,
    ),
  );
}

function renderDialog(props: Partial<Parameters<typeof MergeDialog>[0]> = {}, status: Partial<RepoStatus> = {}) {
  const onOpenChange = vi.fn();
  const onComplete = vi.fn();
  const draw = (open: boolean) =>
    act(() =>
      root.render(
        <TooltipProvider>
          <RepoTabContext.Provider value={tabState(status)}>
            <MergeDialog
              open={open}
              onOpenChange={(next) => {
                onOpenChange(next);
                if (!next) draw(false);
              }}
              mode="merge"
              onComplete={onComplete}
              {...props}
            />
          </RepoTabContext.Provider>
        </TooltipProvider>,
      ),
    );
  draw(true);
  return { onOpenChange, onComplete, reopen: () => draw(true) };
}

beforeEach(() => {
  // The shell's facilities (opening the editor's window) answer from the same table.
  core = installFakeCore({
    get_branches: () => ({
      branches: [
        { name: "main", current: true, ahead: 0, behind: 0, hasRemote: true, trackingRemote: "origin", remoteBranch: "main" },
        { name: "feature", current: false, ahead: 0, behind: 0, hasRemote: false, trackingRemote: null, remoteBranch: null },
      ],
    }),
    merge_preview: (a) => ({ currentBranch: "main", sourceBranch: a.branch, commitCount: 2, canFastForward: false }),
    merge_branch: () => ({ success: false, message: "Merge conflicts detected", operation: "merge", conflicts: [{ file: "a.txt", status: "UU" }] }),
    get_conflict_files: () => [{ file: "a.txt", status: "UU" }],
    get_conflict_versions: () => ({ base: "base line\n", ours: "ours line\n", theirs: "theirs line\n", working: MARKED }),
    write_resolved: () => "Resolved a.txt",
    resolve_conflict: (a) => `Resolved ${a.file}`,
    continue_operation: () => "Merge completed",
    abort_operation: () => "Merge aborted",
  });
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  resetFakeCore();
  localStorage.clear();
});

describe("a merge that stops on a conflict", () => {
  it("goes from configure through conflicts and the inline editor to continue and done", async () => {
    const { onComplete } = renderDialog({ sourceBranch: "feature" });
    await settle();
    expect(title()).toBe("Merge Branch");
    expect(text()).toContain("Merge feature into main");
    expect(text()).toContain("2 commits will be merged");
    expect(callsOf("merge_preview")).toEqual([{ repoPath: REPO, branch: "feature" }]);

    await click(button("Merge"));
    expect(callsOf("merge_branch")).toEqual([{ repoPath: REPO, branch: "feature", strategy: "no-ff" }]);
    expect(title()).toBe("Resolve Conflicts");
    expect(text()).toContain("Merge paused — resolve conflicts to continue");
    expect(text()).toContain("0 of 1 resolved");
    expect(button("Continue Merge").disabled).toBe(true);

    // The inline editor starts from the working text and saves what the result holds.
    await click(button("Open 3-way merge editor", row("a.txt")));
    const area = () => dialog()?.querySelector('textarea[aria-label="Result"]') as HTMLTextAreaElement;
    expect(area().value).toBe(MARKED);
    expect(text()).toContain("⚠ Conflict markers detected in result");
    await click(button("Accept theirs"));
    expect(area().value).toBe("theirs line\n");
    expect(text()).not.toContain("Conflict markers detected");

    core.get_conflict_files = () => [];
    await click(button("Mark Resolved"));
    expect(callsOf("write_resolved")).toEqual([{ repoPath: REPO, file: "a.txt", content: "theirs line\n" }]);
    expect(text()).toContain("1 of 1 resolved");
    expect(row("a.txt").querySelector('[aria-label="Resolved"]')).not.toBeNull();

    await click(button("Continue Merge"));
    expect(callsOf("continue_operation")).toEqual([{ repoPath: REPO }]);
    expect(title()).toBe("Merge Complete");
    expect(text().split("Merge completed successfully")).toHaveLength(2); // said once, not twice
    expect(refreshes()).toContainEqual({ repoPath: REPO, reason: "mutation", scopes: ["status", "log", "sidebar-core"] });

    await click(button("Done"));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("shows the message of a merge that failed without conflicts, and stays where it was", async () => {
    core.merge_branch = () => ({ success: false, message: "Not possible to fast-forward, aborting." });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    expect(title()).toBe("Merge Branch");
    expect(errorBox()).toBe("Not possible to fast-forward, aborting.");
    expect(button("Merge").disabled).toBe(false);
  });

  it("shows a rejected merge's text in the error box", async () => {
    core.merge_branch = () => {
      throw new CommandFailure("merge_branch", { code: "GIT_FAILURE", message: "fatal: refusing to merge unrelated histories" });
    };
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    expect(errorBox()).toBe("fatal: refusing to merge unrelated histories");
  });

  it("keeps the editor's text and shows the error when writing the result fails", async () => {
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Open 3-way merge editor", row("a.txt")));
    core.write_resolved = () => {
      throw new CommandFailure("write_resolved", "Failed to write file: disk full");
    };
    await click(button("Mark Resolved"));
    expect(errorBox()).toBe("Failed to write file: disk full");
    expect(dialog()?.querySelector('textarea[aria-label="Result"]')).not.toBeNull();
  });

  it("shows why the versions could not be read, and goes back to the list", async () => {
    core.get_conflict_versions = () => {
      throw new CommandFailure("get_conflict_versions", "fatal: path 'a.txt' does not have our version");
    };
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Open 3-way merge editor", row("a.txt")));
    expect(errorBox()).toBe("fatal: path 'a.txt' does not have our version");
    await click(button("Go Back"));
    expect(row("a.txt")).not.toBeNull();
    expect(callsOf("write_resolved")).toEqual([]);
  });

  it("offers only a side for a file it cannot show as text, and never writes the empty result", async () => {
    core.get_conflict_versions = () => ({ base: "", ours: "", theirs: "", working: "", textMergeable: false });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Open 3-way merge editor", row("a.txt")));
    expect(text()).toContain("This file cannot be merged as text");
    expect(dialog()?.querySelector('textarea[aria-label="Result"]')).toBeNull();
    core.get_conflict_files = () => [];
    await click(button("Keep Theirs"));
    expect(callsOf("resolve_conflict")).toEqual([{ repoPath: REPO, file: "a.txt", resolution: "theirs" }]);
    expect(callsOf("write_resolved")).toEqual([]);
    expect(text()).toContain("1 of 1 resolved");
  });

  it("shows a file our side deleted as deleted, never with their text under Ours, and deletes it when Ours is taken", async () => {
    core.merge_branch = () => ({ success: false, conflicts: [{ file: "gone.txt", status: "DU" }] });
    core.get_conflict_versions = () => ({
      base: "base\n",
      hasBase: true,
      hasOurs: false,
      hasTheirs: true,
      ours: "",
      textMergeable: true,
      theirs: "their edit\n",
      working: "their edit\n",
    });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    expect(row("gone.txt").textContent).toContain("deleted by us");
    expect(button("Ours", row("gone.txt")).title).toBe("Take our side: delete gone.txt (our side does not have it)");
    await click(button("Open 3-way merge editor", row("gone.txt")));
    const ours = dialog()?.querySelector('section[aria-label="Ours version"]');
    const theirs = dialog()?.querySelector('section[aria-label="Theirs version"]');
    expect(ours?.textContent).toContain("Deleted on this side");
    expect(ours?.textContent).not.toContain("their edit");
    expect(theirs?.textContent).toContain("their edit");
    expect(dialog()?.querySelector('textarea[aria-label="Result"]')).toBeNull();
    core.get_conflict_files = () => [];
    await click(button("Delete File (Ours)"));
    expect(callsOf("resolve_conflict")).toEqual([{ repoPath: REPO, file: "gone.txt", resolution: "ours" }]);
    expect(callsOf("write_resolved")).toEqual([]);
    expect(text()).toContain("1 of 1 resolved");
  });

  it("resolves a file by side, and a failed continue names the remaining conflicts again", async () => {
    core.merge_branch = () => ({
      success: false,
      conflicts: [
        { file: "a.txt", status: "UU" },
        { file: "b.txt", status: "UU" },
      ],
    });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Ours", row("a.txt")));
    await click(button("Mark as manually resolved (stages the file as-is)", row("b.txt")));
    expect(callsOf("resolve_conflict")).toEqual([
      { repoPath: REPO, file: "a.txt", resolution: "ours" },
      { repoPath: REPO, file: "b.txt", resolution: "manual" },
    ]);
    expect(text()).toContain("2 of 2 resolved");

    core.continue_operation = () => {
      throw new CommandFailure("continue_operation", "error: Committing is not possible because you have unmerged files (conflict)");
    };
    core.get_conflict_files = () => [{ file: "b.txt", status: "UU" }];
    await click(button("Continue Merge"));
    expect(errorBox()).toContain("unmerged files");
    expect(text()).toContain("1 of 2 resolved");
    expect(button("Continue Merge").disabled).toBe(true);
  });

  it("aborts and closes without counting as completed", async () => {
    const { onOpenChange, onComplete } = renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Abort Merge"));
    expect(callsOf("abort_operation")).toEqual([{ repoPath: REPO }]);
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
    expect(onComplete).not.toHaveBeenCalled();
    expect(dialog()).toBeNull();
  });
});

describe("configuring", () => {
  it("disables the start for a preview of 0 commits and for a dirty working tree", async () => {
    core.merge_preview = () => ({ currentBranch: "main", sourceBranch: "feature", commitCount: 0, canFastForward: false });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    expect(text()).toContain("Already up to date — nothing to merge.");
    expect(button("Merge").disabled).toBe(true);

    act(() => root.unmount());
    root = createRoot(container);
    core.merge_preview = () => ({ currentBranch: "main", sourceBranch: "feature", commitCount: 1, canFastForward: true });
    renderDialog({ sourceBranch: "feature" }, { isClean: false });
    await settle();
    expect(text()).toContain("Working tree has uncommitted changes");
    expect(text()).toContain("Commit or stash your changes before merging.");
    expect(text()).toContain("1 commit will be merged");
    expect(text()).toContain("Fast-forward is possible for this merge.");
    expect(button("Merge").disabled).toBe(true);
  });

  it("still merges when the preview cannot be had", async () => {
    delete core.merge_preview;
    core.merge_branch = () => ({ success: true, message: "ok" });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    expect(button("Merge").disabled).toBe(false);
    await click(button("Merge"));
    expect(title()).toBe("Merge Complete");
  });

  it("chooses the first branch that is not current when none was given", async () => {
    core.count_commits_between = () => 2;
    renderDialog({ mode: "rebase" });
    await settle();
    expect(title()).toBe("Rebase Branch");
    expect(text()).toContain("Rebase main onto feature");
    expect(text()).toContain("2 commits will be replayed");
    expect(text()).toContain("rebasing will require a force push.");
  });

  it("counts the current branch's own commits as replayed, not the incoming ones", async () => {
    // feature brings 12 commits; main has 4 of its own, and those are what a rebase replays.
    core.merge_preview = (a) => ({ currentBranch: "main", sourceBranch: a.branch, commitCount: 12, canFastForward: false });
    const counts: Record<string, number> = { "feature..HEAD": 4, "topic..HEAD": 1 };
    core.count_commits_between = (a) => counts[`${a.from}..${a.to}`];
    renderDialog({ mode: "rebase", sourceBranch: "feature" });
    await settle();
    expect(callsOf("count_commits_between")).toEqual([{ repoPath: REPO, from: "feature", to: "HEAD" }]);
    expect(text()).toContain("4 commits will be replayed");
    expect(text()).not.toContain("12 commits");

    act(() => root.unmount());
    root = createRoot(container);
    renderDialog({ mode: "rebase", sourceBranch: "topic" });
    await settle();
    expect(text()).toContain("1 commit will be replayed");

    // A merge still names what comes in, and asks for no replay count.
    act(() => root.unmount());
    root = createRoot(container);
    renderDialog({ mode: "merge", sourceBranch: "feature" });
    await settle();
    expect(text()).toContain("12 commits will be merged");
    expect(callsOf("count_commits_between")).toHaveLength(2);
  });
});

describe("opening while an operation is under way", () => {
  it("takes a cherry-pick up at its conflicts when opened through the bus", async () => {
    renderHost({ inProgressOp: "cherry-pick", conflictCount: 1 });
    await settle();
    fire("open-merge-dialog", null);
    await settle();
    expect(title()).toBe("Resolve Conflicts");
    expect(text()).toContain("Cherry-pick paused — resolve conflicts to continue");
    expect(text()).toContain("0 of 1 resolved");
    button("Abort Cherry-pick");
    button("Continue Cherry-pick");
    expect(callsOf("merge_preview")).toEqual([]);
  });

  // git's ours and theirs swap meaning in a rebase (ours is the branch rebased onto, theirs the
  // user's commit being replayed): the rows name each side by what it holds, and the core is
  // still sent git's own word.
  it.each<[NonNullable<RepoStatus["inProgressOp"]>, string, string, string, string, string]>([
    ["merge", "Ours", "Theirs", "deleted by us", "deleted by them", "Take their side: keep their version of both.txt"],
    ["rebase", "Upstream", "Your Commit", "deleted by upstream", "deleted by your commit", "Take your commit: keep your commit's version of both.txt"],
    [
      "cherry-pick",
      "Your Branch",
      "Picked Commit",
      "deleted by your branch",
      "deleted by the picked commit",
      "Take the picked commit: keep the picked commit's version of both.txt",
    ],
    ["revert", "Your Branch", "Revert", "deleted by your branch", "deleted by the revert", "Take the revert: keep the reverted version of both.txt"],
  ])("names the sides of a %s's rows by what they hold", async (op, ours, theirs, deletedByOurs, deletedByTheirs, theirsHint) => {
    core.get_conflict_files = () => [
      { file: "both.txt", status: "UU" },
      { file: "gone-ours.txt", status: "DU" },
      { file: "gone-theirs.txt", status: "UD" },
    ];
    renderHost({ inProgressOp: op, conflictCount: 3 });
    await settle();
    fire("open-merge-dialog", null);
    await settle();
    expect(row("gone-ours.txt").textContent).toContain(deletedByOurs);
    expect(row("gone-theirs.txt").textContent).toContain(deletedByTheirs);
    const sideButtons = [...row("both.txt").querySelectorAll("button")].slice(0, 2);
    expect(sideButtons.map((b) => b.textContent?.trim())).toEqual([ours, theirs]);
    expect(sideButtons[1].title).toBe(theirsHint);
    await click(sideButtons[1]);
    expect(callsOf("resolve_conflict")).toEqual([{ repoPath: REPO, file: "both.txt", resolution: "theirs" }]);
  });

  it("in a rebase, keeps the user's own commit's text from the inline editor", async () => {
    core.get_conflict_versions = () => ({ base: "base line\n", ours: "upstream line\n", theirs: "my commit's line\n", working: MARKED });
    renderHost({ inProgressOp: "rebase", conflictCount: 1 });
    await settle();
    fire("open-merge-dialog", null);
    await settle();
    await click(button("Open 3-way merge editor", row("a.txt")));
    const tabs = [...(dialog()?.querySelectorAll('[role="tab"]') ?? [])].map((t) => t.textContent);
    expect(tabs).toEqual(["Result (editable)", "Upstream", "Your Commit", "Base"]);
    await click(button("Accept your commit"));
    await click(button("Mark Resolved"));
    expect(callsOf("write_resolved")).toEqual([{ repoPath: REPO, file: "a.txt", content: "my commit's line\n" }]);
  });

  it("opens its conflicts with focus on the dialog, never on the abort button, so Enter aborts nothing", async () => {
    renderHost({ inProgressOp: "merge", conflictCount: 1 });
    await settle();
    fire("open-merge-dialog", null);
    await settle();
    expect(title()).toBe("Resolve Conflicts");
    expect(document.activeElement).not.toBe(button("Abort Merge"));
    expect(document.activeElement).toBe(dialog());
    act(() => {
      document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await settle();
    expect(callsOf("abort_operation")).toEqual([]);
  });

  it("configures a new merge when a branch was chosen", async () => {
    renderDialog({ sourceBranch: "feature" }, { inProgressOp: "merge" });
    await settle();
    expect(title()).toBe("Merge Branch");
  });

  it("opens a bisect on its own phase", async () => {
    renderDialog({}, { inProgressOp: "bisect", detachedAt: "abc1234", branch: "HEAD" });
    await settle();
    expect(title()).toBe("Bisect in Progress");
    expect(text()).toContain("Current: HEAD (abc1234)");
    // The marks are not answered by the core yet: the failure shows, the dialog stays.
    await click(button("Good"));
    expect(errorBox()).toContain("not found");
    expect(title()).toBe("Bisect in Progress");
  });
});

describe("the merge-editor window", () => {
  it("hands the conflicts over when the window is ready, and re-reads them when it closes", async () => {
    const created: unknown[] = [];
    core["window:create"] = (a) => {
      created.push(a);
      return null;
    };
    localStorage.setItem("korvane-merge-window-geometry", JSON.stringify({ width: 150, height: 900 }));
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Open 3-Way Merge Editor"));
    expect(created).toEqual([
      expect.objectContaining({
        label: "merge-editor",
        page: "index.html?window=merge",
        title: "Merge Editor — merge: feature → main",
        width: 1400,
        height: 900,
        center: true,
        minWidth: 800,
        minHeight: 500,
      }),
    ]);
    expect(text()).toContain("Resolving conflicts in Merge Editor…");
    expect(button("Merge Editor Open").disabled).toBe(true);

    fire("merge-editor:ready");
    await settle();
    const inits = vi.mocked(emit).mock.calls.filter(([e]) => (e as string) === "merge-editor:init");
    expect(inits).toEqual([
      [
        "merge-editor:init",
        {
          repoPath: REPO,
          operation: "merge",
          sourceBranch: "feature",
          targetBranch: "main",
          conflictFiles: [{ file: "a.txt", status: "UU", resolved: false }],
        },
      ],
    ]);

    core.get_conflict_files = () => [];
    fire("merge-editor:closed");
    await settle();
    expect(text()).toContain("1 of 1 resolved");
    expect(text()).not.toContain("Resolving conflicts in Merge Editor…");
    expect(listenerCount("merge-editor:closed")).toBe(0);
  });

  it("counts each file the window resolves as it writes it, before the window closes", async () => {
    core["window:create"] = () => null;
    core.merge_branch = () => ({
      success: false,
      message: "Merge conflicts detected",
      operation: "merge",
      conflicts: [{ file: "a.txt", status: "UU" }, { file: "b.txt", status: "UU" }, { file: "c.txt", status: "UU" }],
    });
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Open 3-Way Merge Editor"));
    expect(text()).toContain("0 of 3 resolved");
    // The window wrote a.txt and announced the status stale.
    core.get_conflict_files = () => [{ file: "b.txt", status: "UU" }, { file: "c.txt", status: "UU" }];
    act(() => fire(REFRESH_EVENT, { repoPath: REPO, reason: "mutation", scopes: ["status"] }));
    await act(() => new Promise((r) => setTimeout(r, 200)));
    await settle();
    expect(text()).toContain("1 of 3 resolved");
    // Another repository's announcement changes nothing.
    core.get_conflict_files = () => [];
    act(() => fire(REFRESH_EVENT, { repoPath: "/elsewhere", reason: "mutation", scopes: ["status"] }));
    await act(() => new Promise((r) => setTimeout(r, 200)));
    await settle();
    expect(text()).toContain("1 of 3 resolved");
  });

  it("leaves the button usable when the window cannot be created", async () => {
    renderDialog({ sourceBranch: "feature" });
    await settle();
    await click(button("Merge"));
    await click(button("Open 3-Way Merge Editor"));
    expect(button("Open 3-Way Merge Editor").disabled).toBe(false);
    expect(listenerCount("merge-editor:ready")).toBe(0);
  });
});

describe("the tab's dialog host", () => {
  it("opens on the sidebar's request with its mode and branch, and announces a completed merge on closing", async () => {
    renderHost({}, true);
    await settle();
    fire("open-merge-dialog", { mode: "rebase", branch: "feature" });
    await settle();
    expect(title()).toBe("Rebase Branch");
    expect(text()).toContain("Rebase main onto feature");

    core.rebase_branch = () => ({ success: true, message: "Successfully rebased" });
    await click(button("Rebase"));
    expect(callsOf("rebase_branch")).toEqual([{ repoPath: REPO, onto: "feature" }]);
    expect(title()).toBe("Rebase Complete");
    vi.mocked(emit).mockClear();
    await click(button("Done"));
    expect(dialog()).toBeNull();
    expect(refreshes()).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["status", "log", "sidebar-core"] }]);
  });

  it("ignores requests while its tab is in the background", async () => {
    renderHost({}, false);
    await settle();
    fire("open-merge-dialog", { mode: "merge", branch: "feature" });
    await settle();
    expect(dialog()).toBeNull();
  });
});
