import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { CommandFailure } from "@/lib/ipc";
import { errorHistory, resetErrorHistoryForTests } from "@/lib/errors";
import { setMacPlatformForTests } from "@/lib/shortcuts/platform";
import type { OperationSides, PreparedConflictFile } from "@/lib/types";
import { callsOf, emitted, fireEvent, installFakeCore, listenerCount, type Handlers } from "@/test/fakeCore";
import { mount, unmountAll } from "@/test/render";
import { openMergeEditorWindow } from "../operations/mergeEditorWindow";
import MergeWindowRoot from "./MergeWindowRoot";
import { ONBOARDING_KEY } from "./window/MergeEditor";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
// The analysis as the editor reads it (the wire's decoding is tested with it): the fake core's
// prepare_conflict_file answers in that shape here.
vi.mock("./model/load", async () => {
  const { call } = await import("@/lib/ipc");
  return { loadPreparedFile: (repoPath: string, file: string) => call("prepare_conflict_file", { repoPath, file }) };
});

const REPO = "/work/demo";

// "top", conflict 1 (ours "a" / theirs "b"), "middle", conflict 2 (ours "c" / theirs "d"), "end".
function twoConflicts(): PreparedConflictFile {
  const conflict = (id: number, start: number, ours: string, theirs: string) => ({
    id,
    type: "conflict" as const,
    startLine: start,
    endLine: start + 4,
    oursLabel: "HEAD",
    theirsLabel: "feature",
    baseLabel: null,
    oursLines: [ours],
    theirsLines: [theirs],
    baseLines: null,
  });
  const clean = (id: number, start: number, line: string) => ({ id, type: "clean" as const, startLine: start, endLine: start, lines: [line] });
  return {
    base: "",
    ours: "",
    theirs: "",
    working: "",
    parseResult: {
      regions: [clean(0, 0, "top"), conflict(1, 1, "a", "b"), clean(2, 6, "middle"), conflict(3, 7, "c", "d"), clean(4, 12, "end")],
      hasDiff3: false,
      conflictCount: 2,
    },
    autoResolutions: {},
    classifications: {},
    wordDiffs: {},
    autoResolvedCount: 0,
    suggestedForAi: [],
    textMergeable: true,
    hasBase: true,
    hasOurs: true,
    hasTheirs: true,
  };
}

let core: Handlers;
let root: Root;

async function advance(ms = 0) {
  for (let i = 0; i < 4; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(i === 0 ? ms : 0);
    });
  }
}

const bodyText = () => document.body.textContent ?? "";
function button(name: string): HTMLButtonElement {
  const all = [...document.body.querySelectorAll("button")];
  const found =
    all.find((b) => b.getAttribute("aria-label") === name) ??
    all.find((b) => b.textContent?.trim() === name) ??
    all.find((b) => b.getAttribute("title") === name);
  if (!found) throw new Error(`no button ${name}: ${all.map((b) => b.getAttribute("aria-label") ?? b.textContent).join(" | ")}`);
  return found;
}
const hasButton = (name: string) => {
  try {
    button(name);
    return true;
  } catch {
    return false;
  }
};
async function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
  await advance();
}
async function key(k: string, init: KeyboardEventInit = {}) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
  });
  await advance();
}
const fileRows = () =>
  [...document.querySelectorAll('[role="listbox"][aria-label="Conflict files"] [role="option"]')].map((li) => ({
    file: li.querySelector(".font-mono")?.textContent,
    mark: li.getAttribute("data-mark"),
  }));

async function start(files: Array<{ file: string; resolved?: boolean }>, operation = "merge") {
  act(() =>
    root.render(
      <TooltipProvider>
        <MergeWindowRoot />
      </TooltipProvider>,
    ),
  );
  await advance();
  act(() =>
    fireEvent("merge-editor:init", {
      repoPath: REPO,
      operation,
      sourceBranch: "feature",
      targetBranch: "main",
      conflictFiles: files.map((f) => ({ status: "UU", resolved: false, ...f })),
    }),
  );
  await advance();
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem(ONBOARDING_KEY, "1");
  resetErrorHistoryForTests();
  core = installFakeCore({
    prepare_conflict_file: () => twoConflicts(),
    load_merge_state: () => null,
    save_merge_state: () => null,
    delete_merge_state: () => null,
    validate_merge_content: () => [],
    write_resolved: () => "ok",
    check_operation_state: () => ({ conflicts: [], inMerge: true, inRebase: false, inProgressOp: "merge" }),
    get_operation_sides: () => ({ incoming: "feature", incomingSubject: null, operation: "merge", target: "main" }),
    "korvane:refresh": () => null,
  });
  vi.spyOn(window, "close").mockImplementation(() => {});
  ({ root } = mount());
});

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the handshake", () => {
  it("says it is ready only once it listens for the merge, and waits for it", async () => {
    act(() => root.render(<MergeWindowRoot />));
    await advance();
    expect(emitted("merge-editor:ready")).toHaveLength(1);
    expect(listenerCount("merge-editor:init")).toBe(1);
    expect(bodyText()).toContain("Waiting for merge data…");
    // Handed no names (the main window opened it during a merge it did not start): the
    // header names the sides as git's files do.
    act(() => fireEvent("merge-editor:init", { repoPath: REPO, operation: "merge", conflictFiles: [{ file: "a.ts" }] }));
    await advance();
    expect(bodyText()).toContain("merge: feature → main");
    expect(bodyText()).not.toContain("unknown");
    expect(callsOf("get_operation_sides")).toEqual([{ repoPath: REPO }]);
    expect(callsOf("prepare_conflict_file")).toEqual([{ repoPath: REPO, file: "a.ts" }]);
  });

  it("analyses at most five files at a time, the next when one ends", async () => {
    const ends: Array<() => void> = [];
    core.prepare_conflict_file = () => new Promise((resolve) => ends.push(() => resolve(twoConflicts())));
    await start(["1", "2", "3", "4", "5", "6"].map((n) => ({ file: `f${n}.ts` })));
    expect(callsOf("prepare_conflict_file").map((a) => a.file)).toEqual(["f1.ts", "f2.ts", "f3.ts", "f4.ts", "f5.ts"]);
    act(() => ends[2]!());
    await advance();
    expect(callsOf("prepare_conflict_file").map((a) => a.file)).toEqual(["f1.ts", "f2.ts", "f3.ts", "f4.ts", "f5.ts", "f6.ts"]);
  });
});

describe("files settled by taking a side whole", () => {
  it("name their kind in the toolbar and the file list, never 'No conflicts'", async () => {
    const noText = (over: Partial<PreparedConflictFile>): PreparedConflictFile => ({
      ...twoConflicts(),
      parseResult: { regions: [], hasDiff3: false, conflictCount: 0 },
      ...over,
    });
    const answers: Record<string, PreparedConflictFile> = {
      "a.ts": twoConflicts(),
      "logo.png": noText({ textMergeable: false }),
      "notes.txt": noText({ hasTheirs: false }),
    };
    core.prepare_conflict_file = (args) => answers[(args as { file: string }).file];
    await start([{ file: "a.ts" }, { file: "logo.png" }, { file: "notes.txt" }]);
    const kindOf = (file: string) =>
      [...document.querySelectorAll('[role="option"]')].find((li) => li.querySelector(".font-mono")?.textContent === file)?.querySelector('[data-testid="file-kind"]')
        ?.textContent;
    expect([kindOf("a.ts"), kindOf("logo.png"), kindOf("notes.txt")]).toEqual([undefined, "Not text", "Deleted by them"]);
    const position = () => document.querySelector('[data-testid="conflict-position"]')!.textContent;
    const choose = async (file: string) =>
      click([...document.querySelectorAll('[role="option"]')].find((li) => li.querySelector(".font-mono")?.textContent === file)!);
    await choose("logo.png");
    expect(position()).toBe("Both modified, not text");
    await choose("notes.txt");
    expect(position()).toBe("Deleted by them");
    expect(bodyText()).not.toContain("No conflicts");
  });
});

describe("each side named by what it holds in the operation under way", () => {
  const paneTitle = (kind: string) => document.querySelector(`[data-pane="${kind}"] > div`)?.textContent;
  const inResult = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('[data-testid="merge-pane-result"] [data-testid="conflict-head"] button')].find(
      (b) => b.textContent?.replace(/\d$/, "").trim() === label,
    );
  const noTheirs: PreparedConflictFile = { ...twoConflicts(), parseResult: { regions: [], hasDiff3: false, conflictCount: 0 }, hasTheirs: false };

  // git's ours and theirs (stages 2 and 3) swap meaning in a rebase: ours is the branch rebased
  // onto, theirs the user's own commit being replayed. The names follow the header's sides; the
  // choice sent on stays git's own.
  it.each<[string, Partial<OperationSides>, string, string, string, string, string]>([
    ["merge", { incoming: "feature", target: "main" }, "Ours(current branch)", "Theirs(incoming)", "Ours", "Theirs", "Deleted by them"],
    ["rebase", { incoming: "feature", target: "main" }, "Upstream(main)", "Your Commit(feature)", "Upstream", "Your Commit", "Deleted by your commit"],
    [
      "cherry-pick",
      { incoming: "1a2b3c4", incomingSubject: "Fix the build", target: "main" },
      "Your Branch(main)",
      "Picked Commit(1a2b3c4)",
      "Your Branch",
      "Picked Commit",
      "Deleted by the picked commit",
    ],
    ["revert", { incoming: "9f8e7d6", target: "main" }, "Your Branch(main)", "Revert(undoes 9f8e7d6)", "Your Branch", "Revert", "Deleted by the revert"],
  ])("a %s", async (operation, named, oursTitle, theirsTitle, ours, theirs, theirsDeleted) => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(2000);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
    core.get_operation_sides = () => ({ incoming: null, incomingSubject: null, target: null, ...named, operation });
    core.prepare_conflict_file = (args) => ((args as { file: string }).file === "gone.txt" ? noTheirs : { ...twoConflicts(), ours: "a\nc", theirs: "b\nd" });
    await start([{ file: "a.ts" }, { file: "gone.txt" }], operation);

    expect([paneTitle("ours"), paneTitle("theirs")]).toEqual([oursTitle, theirsTitle]);
    const allChoices = document.querySelector('[data-testid="all-choices"]')!;
    expect([...allChoices.querySelectorAll("button")].slice(0, 2).map((b) => [b.textContent, b.title])).toEqual([
      [ours, `Accept ${ours} for all unresolved conflicts`],
      [theirs, `Accept ${theirs} for all unresolved conflicts`],
    ]);
    expect(inResult(ours)?.title).toBe(`Accept ${ours} (1)`);
    expect(inResult(theirs)?.title).toBe(`Accept ${theirs} (2)`);
    const kindOfGone = [...document.querySelectorAll('[role="option"]')].find((li) => li.textContent?.includes("gone.txt"));
    expect(kindOfGone?.querySelector('[data-testid="file-kind"]')?.textContent).toBe(theirsDeleted);
    await key("?");
    expect(bodyText()).toContain(`Accept ${theirs}`);
    await key("Escape");

    // Taking the theirs side, by its own name, writes stage 3's lines ("b", "d").
    await click(inResult(theirs)!);
    expect(document.querySelector('[data-testid="resolved-head"]')?.textContent).toContain(`Accepted ${theirs}`);
    await click(button(theirs));
    await click(button("Mark Resolved"));
    expect(callsOf("write_resolved")).toEqual([{ repoPath: REPO, file: "a.ts", content: "top\nb\nmiddle\nd\nend" }]);
    expect(document.querySelector('[data-testid="conflict-position"]')?.textContent).toBe(theirsDeleted);
    expect(button(`Keep ${ours}`)).toBeTruthy();
    expect(button(`Delete File (${theirs})`)).toBeTruthy();
  });
});

describe("shortcut names", () => {
  it("are this platform's in the shortcut list and the toolbar", async () => {
    setMacPlatformForTests(false);
    try {
      await start([{ file: "a.ts" }]);
      await key("?");
      expect(bodyText()).toContain("Keyboard Shortcuts");
      for (const keys of ["Ctrl+S", "Ctrl+[ / Ctrl+]", "Ctrl+B", "Ctrl+H", "Alt+Up / Alt+Down"]) expect(bodyText()).toContain(keys);
      expect(hasButton("Show base panel (Ctrl+B)")).toBe(true);
      expect(bodyText()).not.toContain("⌘");
    } finally {
      setMacPlatformForTests(null);
    }
  });
});

describe("choosing and keeping drafts", () => {
  it("resolves by keys and toolbar, keeps drafts in the saved state and stages nothing until Mark Resolved", async () => {
    await start([{ file: "a.ts" }, { file: "b.ts" }]);
    expect(bodyText()).toContain("Conflict 1/2");
    await key("2");
    // The active conflict moved on to the next unresolved one.
    expect(bodyText()).toContain("Conflict 2/2");
    expect(fileRows()[1]).toEqual({ file: "a.ts", mark: "partial" });
    await key("1", { ctrlKey: true }); // not a choice with ⌘ held
    expect(fileRows()[1]).toEqual({ file: "a.ts", mark: "partial" });
    await click(button("Both"));
    expect(fileRows()).toEqual([
      { file: "b.ts", mark: "unresolved" },
      { file: "a.ts", mark: "resolved" },
    ]);

    await advance(3000);
    expect(callsOf("save_merge_state").at(-1)).toEqual({
      repoPath: REPO,
      state: {
        resolutions: {
          "a.ts": {
            "1": { conflictId: 1, choice: "theirs", lines: ["b"] },
            "3": { conflictId: 3, choice: "both", lines: ["c", "d"] },
          },
        },
        activeFileIndex: 0,
        timestamp: expect.any(Number),
      },
    });
    expect(callsOf("write_resolved")).toEqual([]);

    await click(button("Close"));
    expect(bodyText()).toContain("There are unresolved conflicts. What would you like to do?");
    expect(hasButton("Abort Merge")).toBe(true);
    await click(button("Close Without Saving"));
    expect(emitted("merge-editor:closed")).toHaveLength(1);
    expect(callsOf("write_resolved")).toEqual([]);
    expect(callsOf("resolve_conflict")).toEqual([]);
    expect(callsOf("abort_operation")).toEqual([]);
  });

  it("writes the merged text on Mark Resolved, moves to the next file, and hands over when the last is written", async () => {
    await start([{ file: "a.ts" }, { file: "b.ts" }]);
    expect(button("Mark Resolved").disabled).toBe(true);
    await click(button("Ours"));
    await click(button("Mark Resolved"));
    expect(callsOf("write_resolved")).toEqual([{ repoPath: REPO, file: "a.ts", content: "top\na\nmiddle\nc\nend" }]);
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "mutation", scopes: ["status"] });
    expect(bodyText()).toContain("1/2 files");
    expect(document.querySelector('[aria-selected="true"] .font-mono')?.textContent).toBe("b.ts");

    await key("3");
    await key("3");
    await key("s", { ctrlKey: true });
    expect(callsOf("write_resolved")[1]).toEqual({ repoPath: REPO, file: "b.ts", content: "top\na\nb\nmiddle\nc\nd\nend" });
    expect(emitted("merge-editor:all-resolved")).toEqual([null]);
    expect(callsOf("continue_operation")).toEqual([]);
  });

  it("leaves a user who picked another file during the write on that file", async () => {
    let written = () => {};
    core.write_resolved = () => new Promise((resolve) => (written = () => resolve("ok")));
    await start([{ file: "a.ts" }, { file: "b.ts" }, { file: "c.ts" }]);
    await click(button("Ours"));
    await click(button("Mark Resolved"));
    const row = [...document.querySelectorAll('[role="option"]')].find((li) => li.textContent?.includes("c.ts"));
    await click(row as HTMLElement);
    await act(async () => written());
    await advance();
    expect(bodyText()).toContain("1/3 files");
    expect(document.querySelector('[aria-selected="true"] .font-mono')?.textContent).toBe("c.ts");
  });

  it("shows a failed write in the error strip and keeps the file open", async () => {
    core.write_resolved = () => {
      throw new CommandFailure("write_resolved", { code: "IO_ERROR", message: "disk full" });
    };
    await start([{ file: "a.ts" }]);
    await click(button("Theirs"));
    await click(button("Mark Resolved"));
    expect(document.querySelector('[role="alert"]')?.textContent).toContain("disk full");
    expect(emitted("merge-editor:all-resolved")).toEqual([]);
  });
});

describe("finishing", () => {
  it("closes at once when every file is written, and asks otherwise", async () => {
    await start([{ file: "a.ts", resolved: true }]);
    await click(button("Close"));
    expect(emitted("merge-editor:closed")).toHaveLength(1);
    expect(bodyText()).not.toContain("Unresolved Conflicts");
  });

  it("Done continues; a failing continue still closes, and the failure travels with the event", async () => {
    core.continue_operation = () => {
      throw new CommandFailure("continue_operation", { code: "GIT_FAILURE", message: "hook refused the commit" });
    };
    await start([{ file: "a.ts", resolved: true }, { file: "b.ts", resolved: true }]);
    await click(button("Done"));
    expect(callsOf("continue_operation")).toEqual([{ repoPath: REPO }]);
    expect(callsOf("delete_merge_state").length).toBeGreaterThan(0);
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "mutation", scopes: ["status", "log", "sidebar-core"] });
    expect(emitted("merge-editor:all-resolved")).toEqual([
      { continueError: { code: "GIT_FAILURE", message: "hook refused the commit" } },
    ]);
    expect(window.close).toHaveBeenCalled();
    // A page the browser would not close no longer offers the finished merge.
    expect(bodyText()).toContain("No merge in progress");
  });

  it("a failed abort stays in the window with the reason", async () => {
    core.abort_operation = () => {
      throw new CommandFailure("abort_operation", "no merge to abort");
    };
    await start([{ file: "a.ts" }], "rebase");
    await click(button("Abort"));
    await click(button("Abort Rebase"));
    expect(document.querySelector('[role="alert"]')?.textContent).toContain("Abort failed: no merge to abort");
    expect(emitted("merge-editor:closed")).toEqual([]);
  });

  it("closes when the operation ended elsewhere", async () => {
    await start([{ file: "a.ts" }]);
    core.check_operation_state = () => ({ conflicts: [], inMerge: false, inRebase: false, inProgressOp: null });
    await advance(5000);
    expect(emitted("merge-editor:closed")).toHaveLength(1);
  });
});

describe("an earlier session", () => {
  it("offers to resume, saves nothing until asked, and takes only files still conflicted", async () => {
    core.load_merge_state = () => ({
      resolutions: {
        "b.ts": { "1": { conflictId: 1, choice: "ours", lines: ["a"] } },
        "gone.ts": { "1": { conflictId: 1, choice: "ours", lines: ["x"] } },
      },
      activeFileIndex: 1,
      timestamp: 1,
    });
    await start([{ file: "a.ts" }, { file: "b.ts" }]);
    expect(bodyText()).toContain("Previous merge session found. Resume where you left off?");
    await key("1");
    await advance(3000);
    expect(callsOf("save_merge_state")).toEqual([]);

    await click(button("Resume"));
    expect(bodyText()).not.toContain("Previous merge session found");
    expect(document.querySelector('[aria-selected="true"] .font-mono')?.textContent).toBe("b.ts");
    // a.ts is not in the saved state and keeps the choice made meanwhile.
    expect(fileRows()).toEqual([
      { file: "a.ts", mark: "partial" },
      { file: "b.ts", mark: "partial" },
    ]);
    await advance(1000);
    const saved = callsOf("save_merge_state").at(-1)!.state as { resolutions: Record<string, unknown> };
    expect(Object.keys(saved.resolutions)).toEqual(["a.ts", "b.ts"]);
    expect(saved.resolutions["b.ts"]).toEqual({ "1": { conflictId: 1, choice: "ours", lines: ["a"] } });
  });

  it("keeps a draft resumed before the file's analysis has come", async () => {
    core.load_merge_state = () => ({
      resolutions: { "a.ts": { "1": { conflictId: 1, choice: "theirs", lines: ["b"] } } },
      activeFileIndex: 0,
      timestamp: 1,
    });
    const ends: (() => void)[] = [];
    core.prepare_conflict_file = () => new Promise((resolve) => ends.push(() => resolve(twoConflicts())));
    await start([{ file: "a.ts" }]);
    await click(button("Resume"));
    ends.forEach((end) => end());
    await advance(1000);
    expect(fileRows()).toEqual([{ file: "a.ts", mark: "partial" }]);
    const saved = callsOf("save_merge_state").at(-1)!.state as { resolutions: Record<string, unknown> };
    expect(saved.resolutions["a.ts"]).toEqual({ "1": { conflictId: 1, choice: "theirs", lines: ["b"] } });
  });

  it("Discard drops the stored state", async () => {
    core.load_merge_state = () => ({ resolutions: {}, activeFileIndex: 0, timestamp: 1 });
    await start([{ file: "a.ts" }]);
    await click(button("Discard"));
    expect(callsOf("delete_merge_state")).toEqual([{ repoPath: REPO }]);
    expect(bodyText()).not.toContain("Previous merge session found");
  });
});

describe("validation", () => {
  it("shows the counts of the merged text's issues half a second after a change", async () => {
    core.validate_merge_content = () => [
      { line: 1, message: "unbalanced brace", severity: "error" },
      { line: 2, message: "x", severity: "error" },
      { line: 3, message: "y", severity: "warning" },
    ];
    await start([{ file: "a.ts" }]);
    await click(button("Ours"));
    await advance(500);
    expect(callsOf("validate_merge_content").at(-1)).toEqual({ file: "a.ts", content: "top\na\nmiddle\nc\nend" });
    expect(document.querySelector('[data-testid="validation-strip"]')?.textContent).toBe("2 errors · 1 warning in resolved content");
  });
});

describe("the main window's side", () => {
  function launch(
    request: Partial<Parameters<typeof openMergeEditorWindow>[0]> = {},
    sides: () => Promise<OperationSides | null> = async () => null,
  ) {
    const handlers = new Map<string, (payload: unknown) => void>();
    const onEnded = vi.fn();
    const createWindow = vi.fn(async () => {});
    void openMergeEditorWindow(
      { repoPath: REPO, operation: "rebase", sourceBranch: "feature", targetBranch: "main", files: () => [], onEnded, ...request },
      {
        listen: async (event, handler) => {
          handlers.set(event, handler);
          return () => handlers.delete(event);
        },
        emit: async () => {},
        createWindow,
        storedGeometry: () => null,
        operationSides: sides,
      },
    );
    return { handlers, onEnded, createWindow };
  }

  const sidesOf = (over: Partial<OperationSides>): OperationSides => ({ operation: null, incoming: null, incomingSubject: null, target: null, ...over });

  // The conflicts dialog opened during an operation knows no source: the title names git's sides.
  it.each([
    ["the core's merge sides", "merge", null, sidesOf({ operation: "merge", incoming: "feature", target: "main" }), "Merge Editor — merge: feature → main"],
    ["a cherry-pick's commit", "cherry-pick", null, sidesOf({ incoming: "1a2b3c4", incomingSubject: "Fix it", target: "main" }), "Merge Editor — cherry-pick: 1a2b3c4 “Fix it” → main"],
    ["a rebase, as the header words it", "rebase", null, sidesOf({ incoming: "feature", target: "main" }), "Merge Editor — rebase: feature onto main"],
    ["the dialog's names when the core cannot say", "merge", "feature", null, "Merge Editor — merge: feature → main"],
    ["no source at all", "merge", null, null, "Merge Editor — merge into main"],
  ])("titles the window with %s", async (_name, operation, sourceBranch, sides, title) => {
    const { createWindow } = launch({ operation, sourceBranch, targetBranch: "main" }, async () => sides);
    await advance();
    expect(createWindow).toHaveBeenCalledWith(expect.objectContaining({ title }));
  });

  it("still opens the window when asking for the sides fails", async () => {
    const { createWindow } = launch({ operation: "merge", sourceBranch: null }, () => Promise.reject(new Error("gone")));
    await advance();
    expect(createWindow).toHaveBeenCalledWith(expect.objectContaining({ title: "Merge Editor — merge into main" }));
  });

  it("reports a failed continue in a toast and the error history", async () => {
    const { handlers, onEnded } = launch();
    await advance();
    handlers.get("merge-editor:all-resolved")!({ continueError: { code: "GIT_FAILURE", message: "hook refused the commit" } });
    expect(onEnded).toHaveBeenCalledWith("closed");
    expect(errorHistory()[0]).toMatchObject({ title: "Failed to continue the rebase", message: "hook refused the commit", code: "GIT_FAILURE" });
  });

  it.each([null, {}, { continueError: { message: "" } }])("records nothing for an all-resolved event carrying %j", async (payload) => {
    const { handlers, onEnded } = launch();
    await advance();
    handlers.get("merge-editor:all-resolved")!(payload);
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(errorHistory()).toEqual([]);
  });
});
