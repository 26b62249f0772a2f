import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { CommandFailure } from "@/lib/ipc";
import type { ChangedFileRow, CommitContext, FileDiffWire, RepoStatus } from "@/lib/types";
import { DEFAULT_LAYOUT, OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, fireEvent, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { click, mount, settle, unmountAll } from "@/test/render";
import { ChangesPanel } from "./ChangesPanel";
import { requestCommitBarOpen, resetCommitBarForTests } from "./commitBar";
import { forgetCommitDraftsForTests } from "./draft";
import { encodeDragPayload, STAGING_DRAG_TYPE } from "./dragPayload";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal, { openUrl: vi.fn() })));

const offerStaleLockRemoval = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/lib/errors")>();
  return { ...actual, offerStaleLockRemoval: (...args: unknown[]) => offerStaleLockRemoval(...args) };
});

const REPO = "/work/demo";

// ---- a stand-in for the core ------------------------------------------------------------------

let core: Handlers;

function row(file: string, fields: Partial<ChangedFileRow> = {}): ChangedFileRow {
  return { file, status: "M", added: 1, removed: 0, binary: false, ...fields };
}

function wire(raw: string): FileDiffWire {
  const lines = raw.split("\n");
  const hunks = lines
    .map((line, rawLine) => ({ line, rawLine }))
    .filter(({ line }) => line.startsWith("@@"))
    .map(({ line, rawLine }, i) => ({
      hunkNum: i + 1,
      startLine: 1,
      endLine: 2,
      context: "",
      rawHeader: line.slice(0, line.indexOf("@@", 2) + 2),
      oldStart: 1,
      newStart: 1,
      rawLine,
    }));
  return { status: "ok", showBothGutters: true, raw, hunks };
}

const DIFF_A = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-one\n+two\n";

// ---- mounting -----------------------------------------------------------------------------------

let container: HTMLDivElement;
let root: Root;
let tab: RepoTabState;

function status(fields: Partial<RepoStatus> = {}): RepoStatus {
  return {
    branch: "main",
    inMerge: false,
    inRebase: false,
    isClean: false,
    stagedCount: 0,
    unstagedCount: 0,
    conflictCount: 0,
    statusToken: "t1",
    remote: "origin",
    aheadCount: 2,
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

function render(fields: Partial<RepoTabState> = {}) {
  tab = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    status: status(),
    layout: DEFAULT_LAYOUT,
    patchStatus: vi.fn(),
    updateLayout: vi.fn(),
    ...fields,
  };
  act(() =>
    root.render(
      <TooltipProvider>
        <RepoTabContext.Provider value={tab}>
          <ChangesPanel repoPath={REPO} />
        </RepoTabContext.Provider>
      </TooltipProvider>,
    ),
  );
}

function setContext(ctx: CommitContext) {
  core.get_commit_context = () => ctx;
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  core = installFakeCore({
    get_commit_context: () => ({ staged: [], unstaged: [] }),
    get_file_diff: () => wire(DIFF_A),
    stage_files: () => "ok",
    unstage_files: () => "ok",
    fetch_remote: () => null,
  });
  offerStaleLockRemoval.mockReset();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  resetCommitBarForTests();
  forgetCommitDraftsForTests();
  resetFakeCore();
  localStorage.clear();
});

// ---- reading the screen ---------------------------------------------------------------------------

const listRows = (side: "Staged" | "Unstaged") =>
  [...container.querySelectorAll(`[aria-label="${side} files"] [data-path]`)].map((el) => el.getAttribute("data-path"));
const rowEl = (side: "Staged" | "Unstaged", path: string) =>
  container.querySelector(`[aria-label="${side} files"] [data-path="${CSS.escape(path)}"]`) as HTMLElement;
const bannerText = () => container.querySelector('[role="alert"]')?.textContent ?? null;
const buttonNamed = (name: string) => {
  const buttons = [...document.querySelectorAll("button")];
  return (buttons.find((b) => b.textContent === name) ?? buttons.find((b) => b.getAttribute("aria-label") === name)) as
    | HTMLButtonElement
    | undefined;
};

// ---- tests ---------------------------------------------------------------------------------------

describe("loading", () => {
  it("shows the lists of the context, and applies only the latest of overlapping loads", async () => {
    const answers: Array<(ctx: CommitContext) => void> = [];
    core.get_commit_context = () =>
      new Promise<CommitContext>((resolve) => {
        answers.push(resolve);
      });
    render();
    expect(container.textContent).toContain("Loading...");
    // The status moves on before the first answer: a second load starts.
    render({ status: status({ statusToken: "t2" }) });
    await settle();
    expect(answers).toHaveLength(2);
    act(() => answers[1]({ staged: [], unstaged: [row("new.txt")] }));
    await settle();
    act(() => answers[0]({ staged: [], unstaged: [row("old.txt")] }));
    await settle();
    expect(listRows("Unstaged")).toEqual(["new.txt"]);
  });

  it("coalesces a burst of file-change events into one load after 500 ms", async () => {
    setContext({ staged: [], unstaged: [row("a.txt")] });
    render();
    await settle();
    vi.useFakeTimers();
    try {
      const before = callsOf("get_commit_context").length;
      for (let i = 0; i < 5; i++) {
        act(() => fireEvent("repo-fs-changed", { repoPath: REPO }));
        act(() => vi.advanceTimersByTime(300));
      }
      act(() => fireEvent("repo-fs-changed", { repoPath: "/other/repo" }));
      expect(callsOf("get_commit_context").length).toBe(before);
      act(() => vi.advanceTimersByTime(500));
      expect(callsOf("get_commit_context").length).toBe(before + 1);
    } finally {
      vi.useRealTimers();
    }
    await settle();
  });

  it.each([
    [1, "1 line"],
    [4, "4 lines"],
  ])("counts the lines of a new file in the right number (%i)", async (added, text) => {
    core.get_commit_context = () => ({ staged: [], unstaged: [row("new.txt", { status: "?", added })] });
    render();
    await settle();
    // The count closes the row: "new.txt" then "1 line".
    expect(rowEl("Unstaged", "new.txt")?.textContent?.endsWith(`new.txt${text}`)).toBe(true);
  });
});

describe("staging", () => {
  it("moves the focused file's diff to the staged side without losing the focus", async () => {
    setContext({ staged: [], unstaged: [row("a.txt"), row("b.txt")] });
    render();
    await settle();
    click(rowEl("Unstaged", "a.txt"));
    await settle();
    expect(callsOf("get_file_diff").at(-1)).toMatchObject({ file: "a.txt", staged: false });

    setContext({ staged: [row("a.txt")], unstaged: [row("b.txt")] });
    click(rowEl("Unstaged", "a.txt").querySelector('input[type="checkbox"]')!);
    // The row moves before the core answers.
    expect(listRows("Staged")).toEqual(["a.txt"]);
    await settle();
    expect(callsOf("stage_files").at(-1)).toEqual({ repoPath: REPO, files: ["a.txt"] });
    expect(callsOf("get_file_diff").at(-1)).toMatchObject({ file: "a.txt", staged: true });
    expect(rowEl("Staged", "a.txt").getAttribute("aria-selected")).toBe("true");
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: false });
  });

  it("shows a failed stage in the banner, keeps it through the reload, and puts the file back", async () => {
    setContext({ staged: [], unstaged: [row("a.txt")] });
    core.stage_files = () => {
      throw new CommandFailure("stage_files", { code: "GIT_FAILURE", message: "index is corrupt" });
    };
    render();
    await settle();
    click(buttonNamed("Stage All")!);
    expect(listRows("Staged")).toEqual(["a.txt"]);
    await settle();
    expect(bannerText()).toBe("index is corrupt");
    expect(listRows("Staged")).toEqual([]);
    expect(listRows("Unstaged")).toEqual(["a.txt"]);
  });

  it("offers to remove a stale lock instead of the banner, with a retry of the same files", async () => {
    setContext({ staged: [], unstaged: [row("a.txt"), row("b.txt")] });
    core.stage_files = () => {
      throw new CommandFailure("stage_files", { code: "STALE_INDEX_LOCK", message: "stale lock", details: { ageSeconds: 90 } });
    };
    render();
    await settle();
    click(buttonNamed("Stage All")!);
    await settle();
    expect(bannerText()).toBeNull();
    expect(offerStaleLockRemoval).toHaveBeenCalledTimes(1);
    const [, repoPath, retry] = offerStaleLockRemoval.mock.calls[0] as [unknown, string, () => Promise<void>];
    expect(repoPath).toBe(REPO);
    core.stage_files = () => "ok";
    await act(async () => {
      await retry();
    });
    expect(callsOf("stage_files").at(-1)).toEqual({ repoPath: REPO, files: ["a.txt", "b.txt"] });
  });

  it("stages the hunk's patch, and reports a refused hunk in the banner", async () => {
    setContext({ staged: [], unstaged: [row("a.txt")] });
    core.stage_hunk = () => "Hunk staged";
    render();
    await settle();
    click(rowEl("Unstaged", "a.txt"));
    await settle(10);
    click(buttonNamed("Stage Hunk")!);
    await settle();
    expect(callsOf("stage_hunk")).toEqual([{ repoPath: REPO, patch: DIFF_A }]);
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: false });

    core.stage_hunk = () => {
      throw new CommandFailure("stage_hunk", { code: "GIT_FAILURE", message: "Failed to stage hunk: corrupt patch" });
    };
    click(buttonNamed("Stage Hunk")!);
    await settle();
    expect(bannerText()).toBe("Hunk stage failed: Failed to stage hunk: corrupt patch");
  });
});

describe("discarding", () => {
  it("reports a partial discard in the banner, which the reload that follows keeps", async () => {
    const files = ["a", "b", "c", "d", "e"];
    setContext({ staged: [row("s")], unstaged: files.map((f) => row(f)) });
    core.discard_files = () => {
      setContext({ staged: [row("s")], unstaged: [row("d"), row("e")] });
      return { discarded: ["a", "b", "c"], failed: [{ file: "d", error: "locked" }, { file: "e", error: "denied" }] };
    };
    render();
    await settle();
    click(rowEl("Unstaged", "a"));
    click(rowEl("Unstaged", "e"), { shiftKey: true });
    act(() => {
      rowEl("Unstaged", "c").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
    });
    await settle(2);
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent === "Discard 5 files");
    expect(item).toBeDefined();
    click(item!);
    await settle(2);
    expect(document.body.textContent).toContain("This will permanently discard changes to 5 files. This cannot be undone.");
    click(buttonNamed("Discard")!);
    await settle();
    expect(callsOf("discard_files")[0]).toEqual({ repoPath: REPO, files });
    expect(bannerText()).toBe("Discarded 3/5. Failed: d: locked | e: denied");
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: false, unstagedCount: 2 });
    expect(listRows("Unstaged")).toEqual(["d", "e"]);
  });
});

describe("drag and drop", () => {
  function dragEvent(type: string, clientY: number, data: Record<string, string>) {
    const event = new Event(type, { bubbles: true, cancelable: true });
    const dataTransfer = {
      types: Object.keys(data),
      getData: (t: string) => data[t] ?? "",
      setData: vi.fn(),
      dropEffect: "none",
      effectAllowed: "all",
    };
    Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
    Object.defineProperty(event, "clientY", { value: clientY });
    return event;
  }

  async function setUpWithStagedPaneEndingAt(bottom: number) {
    setContext({ staged: [row("s1"), row("s2")], unstaged: [row("u1")] });
    render();
    await settle();
    const stagedPane = container.querySelector('[aria-label="Staged files"]')!.closest(".flex.h-full.flex-col") as HTMLElement;
    vi.spyOn(stagedPane, "getBoundingClientRect").mockReturnValue({ bottom } as DOMRect);
    return container.querySelector('[aria-label="Changed files"]') as HTMLElement;
  }

  it.each([
    { name: "staged files dropped below the staged pane are unstaged", from: "staged", y: 250, cmd: "unstage_files", files: ["s1", "s2"] },
    { name: "unstaged files dropped on the staged pane are staged", from: "unstaged", y: 50, cmd: "stage_files", files: ["u1"] },
  ] as const)("$name", async ({ from, y, cmd, files }) => {
    const column = await setUpWithStagedPaneEndingAt(100);
    const { custom } = encodeDragPayload({ from, files: [...files] });
    act(() => {
      column.dispatchEvent(dragEvent("drop", y, { [STAGING_DRAG_TYPE]: custom }));
    });
    await settle();
    expect(callsOf(cmd).at(-1)).toEqual({ repoPath: REPO, files });
  });

  it("does nothing when staged files are dropped onto the staged pane", async () => {
    const column = await setUpWithStagedPaneEndingAt(100);
    const { custom } = encodeDragPayload({ from: "staged", files: ["s1"] });
    const over = dragEvent("dragover", 100, { [STAGING_DRAG_TYPE]: custom });
    act(() => {
      column.dispatchEvent(over);
    });
    expect(over.defaultPrevented).toBe(false);
    act(() => {
      column.dispatchEvent(dragEvent("drop", 100, { [STAGING_DRAG_TYPE]: custom }));
    });
    await settle();
    expect(callsOf("stage_files")).toHaveLength(0);
    expect(callsOf("unstage_files")).toHaveLength(0);
  });
});

describe("commit bar", () => {
  async function openWithStaged(fields: Partial<RepoTabState> = {}) {
    setContext({ staged: [row("a.txt")], unstaged: [row("b.txt")] });
    requestCommitBarOpen();
    render(fields);
    await settle();
  }

  /** Nothing staged, and the menu's Amend Commit over a last commit "Old" with a body. */
  async function startAmend({ pushed }: { pushed: boolean }) {
    setContext({ staged: [], unstaged: [] });
    core.get_amend_context = () => ({ shortHash: "abc1234", subject: "Old", fullMessage: "Old\n\nold body", pushed });
    core.amend_commit = () => "Commit amended";
    requestCommitBarOpen();
    render();
    await settle();
    act(() => fireEvent("menu-amend-commit"));
    await settle();
  }

  function type(label: string, value: string) {
    const field = document.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLTextAreaElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
    act(() => {
      setter.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    return field;
  }

  it("commits the joined message, puts the branch one further ahead and announces the change", async () => {
    core.create_commit = () => "Committed successfully";
    await openWithStaged();
    type("Summary", "  Fix the parser  ");
    type("Description", "It read past the end.\n");
    click(buttonNamed("Commit")!);
    await settle();
    expect(callsOf("create_commit")[0]).toEqual({ repoPath: REPO, message: "Fix the parser\n\nIt read past the end." });
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: false, stagedCount: 0, unstagedCount: 1, aheadCount: 3 });
    expect(emitted("branch-patch")).toEqual([{ branch: "main", ahead: 3 }]);
    expect(emitted("korvane:refresh")).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "log", "status"] }]);
    expect(callsOf("fetch_remote")).toHaveLength(1);
    expect((document.querySelector('[aria-label="Summary"]') as HTMLInputElement).value).toBe("");
  });

  it("after commit and push leaves the branch level and shows the push loading around the push", async () => {
    core.create_commit = () => "ok";
    core.push_current_branch = () => "ok";
    await openWithStaged();
    type("Summary", "Ship it");
    click(buttonNamed("Commit & Push")!);
    await settle();
    expect(emitted("sidebar-push-loading")).toEqual(["main", null]);
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: false, stagedCount: 0, unstagedCount: 1, aheadCount: 0 });
    expect(emitted("branch-patch")).toEqual([{ branch: "main", ahead: 0 }]);
    expect(emitted("korvane:refresh")).toEqual([
      { repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "log", "status", "github", "prs", "ci-changed"] },
    ]);
  });

  it("keeps the message and shows the failure with its hint when no identity is set", async () => {
    core.create_commit = () => {
      throw new CommandFailure("create_commit", { code: "IDENTITY_NOT_SET", message: "Author identity unknown" });
    };
    await openWithStaged();
    type("Summary", "Fix");
    click(buttonNamed("Commit")!);
    await settle();
    expect(bannerText()).toContain("Author identity unknown");
    expect(bannerText()).toContain("git config --global user.name");
    expect((document.querySelector('[aria-label="Summary"]') as HTMLInputElement).value).toBe("Fix");
    expect(tab.patchStatus).not.toHaveBeenCalled();
  });

  it("fills the message from the generated one, and shows a failed generation in the banner", async () => {
    core.generate_commit_message = () => ({ message: "Fix the parser\n\nIt read past the end." });
    await openWithStaged();
    click(buttonNamed("Generate with AI")!);
    await settle();
    expect(callsOf("generate_commit_message")).toEqual([{ repoPath: REPO }]);
    expect((document.querySelector('[aria-label="Summary"]') as HTMLInputElement).value).toBe("Fix the parser");
    expect(bannerText()).toBeNull();

    core.generate_commit_message = () => {
      throw new CommandFailure("generate_commit_message", { code: "AUTH_ERROR", message: "Anthropic API error (401): invalid x-api-key" });
    };
    click(buttonNamed("Generate with AI")!);
    await settle();
    expect(bannerText()).toContain("Anthropic API error (401): invalid x-api-key");
    expect((document.querySelector('[aria-label="Summary"]') as HTMLInputElement).value).toBe("Fix the parser");
  });

  it("keeps the message after a failed push, while the lists and counts follow the commit", async () => {
    core.create_commit = () => "ok";
    core.push_current_branch = () => {
      throw new CommandFailure("push_current_branch", { code: "NETWORK_ERROR", message: "Could not resolve host" });
    };
    await openWithStaged();
    type("Summary", "Ship it");
    click(buttonNamed("Commit & Push")!);
    await settle();
    expect(bannerText()).toContain("Could not resolve host");
    expect((document.querySelector('[aria-label="Summary"]') as HTMLInputElement).value).toBe("Ship it");
    expect(emitted("sidebar-push-loading")).toEqual(["main", null]);
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: false, stagedCount: 0, unstagedCount: 1, aheadCount: 3 });
  });

  it("amends with nothing staged and leaves the ahead count to the next status read", async () => {
    await startAmend({ pushed: true });
    expect((document.querySelector('[aria-label="Summary"]') as HTMLInputElement).value).toBe("Old");
    expect((document.querySelector('[aria-label="Description"]') as HTMLTextAreaElement).value).toBe("old body");
    expect(container.textContent).toContain("⚠ Pushed — needs force push");
    click(buttonNamed("Amend")!);
    await settle();
    expect(callsOf("amend_commit")[0]).toEqual({ repoPath: REPO, message: "Old\n\nold body" });
    expect(tab.patchStatus).toHaveBeenCalledWith({ isClean: true, stagedCount: 0, unstagedCount: 0 });
    expect(emitted("branch-patch")).toEqual([]);
  });

  it("commits on Ctrl+Enter in the summary, while Enter alone moves to the body", async () => {
    core.create_commit = () => "ok";
    await openWithStaged();
    const summary = type("Summary", "Fix");
    act(() => {
      summary.focus();
      summary.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Description");
    expect(callsOf("create_commit")).toHaveLength(0);
    act(() => {
      summary.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    await settle();
    expect(callsOf("create_commit")).toHaveLength(1);
  });

  describe("the message survives the tab showing another view", () => {
    // The tab swaps the log (and the panel with it) for settings and back: an unmount and a new mount.
    const leaveAndComeBack = async () => {
      act(() => root.render(<div />));
      render();
      await settle();
    };
    const field = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLTextAreaElement | null;

    it("comes back with the summary, the body and the bar open", async () => {
      core.create_commit = () => "ok";
      await openWithStaged();
      type("Summary", "Fix the parser");
      type("Description", "It read past the end.");
      await leaveAndComeBack();
      expect(field("Summary")?.value).toBe("Fix the parser");
      expect(field("Description")?.value).toBe("It read past the end.");
      click(buttonNamed("Commit")!);
      await settle();
      expect(callsOf("create_commit")[0]).toEqual({ repoPath: REPO, message: "Fix the parser\n\nIt read past the end." });

      // A committed message is gone for good, and a closed bar stays closed.
      await leaveAndComeBack();
      expect(field("Summary")?.value).toBe("");
      act(() => fireEvent("toggle-commit-bar"));
      await leaveAndComeBack();
      expect(field("Summary")).toBeNull();
    });

    it("keeps a message typed while amending, and the commit it amends", async () => {
      await startAmend({ pushed: false });
      type("Summary", "Old, reworded");
      await leaveAndComeBack();
      expect(field("Summary")?.value).toBe("Old, reworded");
      expect(field("Description")?.value).toBe("old body");
      expect(container.textContent).toContain("abc1234 · Old");
      click(buttonNamed("Amend")!);
      await settle();
      expect(callsOf("amend_commit")[0]).toEqual({ repoPath: REPO, message: "Old, reworded\n\nold body" });
    });
  });

  it("refuses a summary of blanks", async () => {
    core.create_commit = () => "ok";
    await openWithStaged();
    type("Summary", "    ");
    expect(buttonNamed("Commit")!.disabled).toBe(true);
    act(() => fireEvent("menu-commit"));
    await settle();
    expect(callsOf("create_commit")).toHaveLength(0);
  });
});
