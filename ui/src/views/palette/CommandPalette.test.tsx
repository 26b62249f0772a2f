import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setMacPlatformForTests } from "@/lib/shortcuts/platform";
import type { BranchRow, CommitRow } from "@/lib/types";

// The native side as the palette sees it: answers per command (a function may hold one
// back), and every call and emitted event in order.
const native = vi.hoisted(() => ({
  answers: new Map<string, (args: unknown) => Promise<unknown>>(),
  log: [] as { cmd: string; args: unknown }[],
}));

vi.mock("@/lib/ipc", () => ({
  call: (cmd: string, args: unknown) => {
    native.log.push({ cmd, args });
    const answer = native.answers.get(cmd);
    return answer ? answer(args) : Promise.reject({ code: "INTERNAL", message: `Command ${cmd} not found` });
  },
  emit: (event: string, payload: unknown) => {
    native.log.push({ cmd: `emit:${event}`, args: payload });
    return Promise.resolve();
  },
}));

vi.mock("@/lib/refresh", () => ({ announceMutation: vi.fn(() => Promise.resolve()) }));

vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: vi.fn(),
  notifySuccess: vi.fn(),
  uiLog: vi.fn(),
}));

import { notifySuccess, reportError, uiLog } from "@/lib/errors";
import { announceMutation } from "@/lib/refresh";
import { resetQueriesForTests } from "@/lib/query";
import { mount, unmountAll } from "@/test/render";
import { buildPaletteActions, CommandPalette, type CommandPaletteProps, type PaletteActionHandlers } from "./index";

const REPO = "/work/repos/app";

function commit(i: number): CommitRow {
  return {
    hash: `${i}`.padStart(40, "c"),
    shortHash: `${i}`.padStart(7, "c"),
    parents: [],
    message: `change number ${i}`,
    author: "Ada",
    date: 0,
    refs: [],
    isStash: false,
  };
}

function branch(name: string, extra: Partial<BranchRow> = {}): BranchRow {
  return { name, current: false, ahead: 0, behind: 0, hasRemote: false, trackingRemote: null, remoteBranch: null, ...extra };
}

function handlers(): PaletteActionHandlers {
  const names = [
    "toggleSettings",
    "toggleGithub",
    "toggleTimeMachine",
    "toggleStack",
    "togglePushSheet",
    "toggleCommitBar",
    "toggleBranchCleanup",
    "toggleRelease",
    "toggleRadar",
    "toggleFileSearch",
    "toggleBottomPanel",
    "openGithubTab",
  ] as const;
  return Object.fromEntries(names.map((n) => [n, vi.fn()])) as unknown as PaletteActionHandlers;
}

let root: Root;
let props: CommandPaletteProps;

function render(changes: Partial<CommandPaletteProps> = {}) {
  props = { ...props, ...changes };
  act(() => root.render(<CommandPalette {...props} />));
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const headings = () => [...document.querySelectorAll("[cmdk-group-heading]")].map((h) => h.textContent);
const rowsIn = (heading: string) => {
  const group = [...document.querySelectorAll("[cmdk-group]")].find(
    (g) => g.querySelector("[cmdk-group-heading]")?.textContent === heading,
  );
  return group ? [...group.querySelectorAll<HTMLElement>("[cmdk-item]")] : [];
};
const rowTexts = (heading: string) => rowsIn(heading).map((r) => r.textContent);
const calls = (cmd: string) => native.log.filter((c) => c.cmd === cmd);

async function type(text: string) {
  const input = document.querySelector<HTMLInputElement>("[cmdk-input]")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle();
}

async function click(el: HTMLElement) {
  await act(async () => el.click());
  await settle();
}

async function open(changes: Partial<CommandPaletteProps> = {}) {
  render({ ...changes, open: true });
  await settle();
}

async function close() {
  render({ open: false });
  await settle();
}

beforeEach(() => {
  setMacPlatformForTests(false);
  native.answers.clear();
  native.log.length = 0;
  vi.mocked(reportError).mockClear();
  vi.mocked(notifySuccess).mockClear();
  vi.mocked(uiLog).mockClear();
  vi.mocked(announceMutation).mockClear();
  window.localStorage.clear();
  window.localStorage.setItem(
    `korvane:sidebar:branches:${REPO}`,
    JSON.stringify([
      branch("main", { current: true, hasRemote: true, trackingRemote: "origin", remoteBranch: "main" }),
      branch("feature/login", { hasRemote: true, trackingRemote: "origin", remoteBranch: "feature/login" }),
      branch("fix-42"),
    ]),
  );
  native.answers.set("get_commit_log", async () => ({
    commits: Array.from({ length: 50 }, (_, i) => commit(i)),
    graphRows: [],
    hasMore: true,
  }));
  native.answers.set("list_tracked_files", async () => ["src/app.ts", "README.md"]);
  native.answers.set("checkout_branch", async () => null);

  ({ root } = mount());
  const onOpenChange = vi.fn((next: boolean) => render({ open: next }));
  props = {
    open: false,
    onOpenChange,
    repoPath: REPO,
    actions: buildPaletteActions(handlers()),
    currentBranch: "main",
    onSelectCommit: vi.fn(),
    onOpenBlame: vi.fn(),
    patchStatus: vi.fn(),
  };
  render();
});

afterEach(() => {
  unmountAll();
  setMacPlatformForTests(null);
  // A read a test left unanswered must not hold the next test's identical read.
  resetQueriesForTests();
});

describe("opening", () => {
  it("shows the actions, the other branches and 20 of 50 commits, without files until a query", async () => {
    await open();
    expect(dialog()?.getAttribute("aria-labelledby")).toBeTruthy();
    expect(document.getElementById(dialog()!.getAttribute("aria-labelledby")!)?.textContent).toBe("Command Palette");
    expect(calls("get_commit_log")[0].args).toEqual({ repoPath: REPO, count: 50 });
    expect(headings()).toEqual(["Actions", "Switch Branch", "Recent Commits"]);
    expect(rowsIn("Actions")).toHaveLength(15);
    expect(rowTexts("Switch Branch")).toEqual(["feature/loginorigin/feature/login", "fix-42"]);
    expect(rowsIn("Recent Commits")).toHaveLength(20);
    expect(rowTexts("Actions")[4]).toBe("Quick PushCtrl+P");
  });

  it("leaves out groups with nothing in them, and reports no failure", async () => {
    window.localStorage.clear();
    native.answers.delete("get_commit_log");
    native.answers.delete("list_tracked_files");
    await open();
    expect(headings()).toEqual(["Actions"]);
    await type("readme");
    expect(headings()).not.toContain("Files");
    expect(reportError).not.toHaveBeenCalled();
  });

  it("starts every opening with an empty query", async () => {
    await open();
    await type("stack");
    await close();
    await open();
    expect(document.querySelector<HTMLInputElement>("[cmdk-input]")!.value).toBe("");
    expect(headings()).toEqual(["Actions", "Switch Branch", "Recent Commits"]);
  });
});

describe("tracked files", () => {
  it("are loaded once per repository, and again for another one", async () => {
    await open();
    await close();
    await open();
    expect(calls("list_tracked_files")).toHaveLength(1);
    await close();
    await open({ repoPath: "/work/repos/other" });
    expect(calls("list_tracked_files").map((c) => c.args)).toEqual([{ repoPath: REPO }, { repoPath: "/work/repos/other" }]);
  });

  it("show a loading row while the list is on its way, and drop an answer that comes after closing", async () => {
    let deliver: (paths: string[]) => void = () => {};
    native.answers.set("list_tracked_files", () => new Promise((resolve) => (deliver = resolve)));
    await open();
    await type("app");
    expect(headings()).toContain("Files (loading...)");
    expect(document.body.textContent).toContain("Loading file list...");
    await close();
    await act(async () => deliver(["src/app.ts"]));
    native.answers.set("list_tracked_files", async () => ["src/app.ts"]);
    await open();
    expect(calls("list_tracked_files")).toHaveLength(2);
    await type("app");
    expect(rowTexts("Files")).toEqual(["src/app.ts"]);
  });

  it("offer only the first 200 of a large repository", async () => {
    const paths = Array.from({ length: 5000 }, (_, i) => `src/mod${String(i).padStart(4, "0")}.ts`);
    native.answers.set("list_tracked_files", async () => paths);
    await open();
    const offered = () => rowTexts("Files").map((path) => paths.indexOf(path!));
    await type("mod0199");
    expect(offered()[0]).toBe(199);
    expect(Math.max(...offered())).toBeLessThan(200);
    await type("mod4999");
    expect(offered()).not.toContain(4999);
    expect(Math.max(-1, ...offered())).toBeLessThan(200);
  });
});

describe("filtering", () => {
  it("ranks groups and rows by score and restores the natural order when the query is cleared", async () => {
    await open();
    await type("branch");
    expect(headings()[0]).toBe("Switch Branch");
    expect(rowsIn("Switch Branch")).toHaveLength(2);
    // A keyword counts like the label: "branches" of Push Dialog, "Branch" of Branch Cleanup.
    expect(rowTexts("Actions").map((t) => t!.replace(/Ctrl.*$/, ""))).toEqual(["Push Dialog", "Branch Cleanup"]);
    await type("");
    expect(headings()).toEqual(["Actions", "Switch Branch", "Recent Commits"]);
    expect(rowTexts("Actions")[0]).toMatch(/^Open Settings/);
  });

  it("says so when nothing matches", async () => {
    await open();
    await type("zzzzqqq");
    expect(document.body.textContent).toContain("No results found");
  });
});

describe("running a row", () => {
  it("closes first, then runs the action", async () => {
    const order: string[] = [];
    const onOpenChange = vi.fn((next: boolean) => {
      order.push(`open:${next}`);
      render({ open: next });
    });
    const actions = buildPaletteActions({ ...handlers(), toggleStack: () => order.push("stack") });
    await open({ onOpenChange, actions });
    await click(rowsIn("Actions")[3]);
    expect(order).toEqual(["open:false", "stack"]);
    expect(dialog()).toBeNull();
  });

  it("selects a commit and opens a file's blame at line 1", async () => {
    await open();
    await click(rowsIn("Recent Commits")[2]);
    expect(props.onSelectCommit).toHaveBeenCalledWith(commit(2).hash);
    await open();
    await type("readme");
    await click(rowsIn("Files")[0]);
    expect(props.onOpenBlame).toHaveBeenCalledWith("README.md", 1);
  });

  it("runs the last row after Ctrl+Down and Enter", async () => {
    await open();
    const list = document.querySelector<HTMLElement>("[cmdk-root]")!;
    const key = async (init: KeyboardEventInit) => {
      await act(async () => {
        list.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
      });
      await settle();
    };
    await key({ key: "ArrowDown", ctrlKey: true });
    await key({ key: "Enter" });
    expect(props.onSelectCommit).toHaveBeenCalledWith(commit(19).hash);
  });
});

describe("switching branch", () => {
  it("patches the tab and the sidebar, checks out, announces and confirms", async () => {
    await open();
    await click(rowsIn("Switch Branch")[1]);
    expect(props.patchStatus).toHaveBeenCalledWith({ branch: "fix-42" });
    expect(native.log.filter((c) => c.cmd.startsWith("emit:") || c.cmd === "checkout_branch")).toEqual([
      { cmd: "emit:branch-patch", args: { branch: "main", current: false } },
      { cmd: "emit:branch-patch", args: { branch: "fix-42", current: true } },
      { cmd: "checkout_branch", args: { repoPath: REPO, branch: "fix-42" } },
    ]);
    expect(announceMutation).toHaveBeenCalledWith(REPO);
    expect(notifySuccess).toHaveBeenCalledWith("Switched branch", "fix-42");
    expect(uiLog).toHaveBeenCalledWith("git", "Branch checked out (palette)", expect.objectContaining({ branch: "fix-42" }));
    expect(reportError).not.toHaveBeenCalled();
  });

  it("puts the previous branch back and reports a failed checkout", async () => {
    const failure = { code: "CHECKOUT_CONFLICT", message: "Your local changes would be overwritten" };
    native.answers.set("checkout_branch", () => Promise.reject(failure));
    await open();
    await click(rowsIn("Switch Branch")[1]);
    expect(vi.mocked(props.patchStatus).mock.calls).toEqual([[{ branch: "fix-42" }], [{ branch: "main" }]]);
    expect(native.log.filter((c) => c.cmd === "emit:branch-patch").map((c) => c.args)).toEqual([
      { branch: "main", current: false },
      { branch: "fix-42", current: true },
      { branch: "main", current: true },
      { branch: "fix-42", current: false },
    ]);
    expect(reportError).toHaveBeenCalledWith("Checkout failed", failure, expect.anything());
    expect(announceMutation).not.toHaveBeenCalled();
    expect(notifySuccess).not.toHaveBeenCalled();
  });

  it("ignores branch rows while a switch runs, showing which one is under way", async () => {
    let finish: () => void = () => {};
    native.answers.set("checkout_branch", () => new Promise((resolve) => (finish = () => resolve(null))));
    await open();
    await click(rowsIn("Switch Branch")[0]);
    await open({ currentBranch: "feature/login" });
    const rows = rowsIn("Switch Branch");
    expect(rows.map((r) => r.getAttribute("aria-disabled"))).toEqual(["true", "true"]);
    await click(rows[0]);
    expect(calls("checkout_branch")).toHaveLength(1);
    await close();
    await act(async () => finish());
    await open();
    expect(rowsIn("Switch Branch").map((r) => r.getAttribute("aria-disabled"))).toEqual(["false", "false"]);
  });
});

describe("buildPaletteActions", () => {
  it("lists the tab's actions in order with platform hints, and Quick Push asks the toolbar", async () => {
    const h = handlers();
    const actions = buildPaletteActions(h);
    expect(actions.map((a) => [a.id, a.shortcut ?? null])).toEqual([
      ["nav.settings", "Ctrl+,"],
      ["nav.github", "Ctrl+G"],
      ["nav.timemachine", "Ctrl+Shift+T"],
      ["nav.stack", "Ctrl+Shift+S"],
      ["git.push", "Ctrl+P"],
      ["git.push-dialog", "Ctrl+Shift+P"],
      ["git.commit", "Ctrl+Shift+C"],
      ["view.branches", "Ctrl+B"],
      ["view.release", "Ctrl+E"],
      ["view.radar", "Ctrl+D"],
      ["view.filesearch", "Alt+Shift+F"],
      ["view.toggle-bottom", "Ctrl+Shift+L"],
      ["nav.github-prs", null],
      ["nav.github-actions", null],
      ["nav.github-issues", null],
    ]);
    actions[4].handler();
    expect(native.log).toContainEqual({ cmd: "emit:trigger-quick-push", args: undefined });
    actions[13].handler();
    expect(h.openGithubTab).toHaveBeenCalledWith("actions");
  });
});

describe("the quick undo row", () => {
  it("is there only while an undo is offered, named after the step, and runs the undo", async () => {
    expect(buildPaletteActions(handlers()).map((a) => a.id)).not.toContain("git.undo");
    const run = vi.fn();
    const actions = buildPaletteActions({ ...handlers(), quickUndo: { label: "Undo commit: add the parser", run } });
    const row = actions.find((a) => a.id === "git.undo")!;
    expect(actions.map((a) => a.id).slice(2, 5)).toEqual(["nav.timemachine", "git.undo", "nav.stack"]);
    expect([row.label, row.shortcut]).toEqual(["Undo commit: add the parser", "Ctrl+Alt+Z"]);
    await open({ actions });
    await type("undo");
    expect(rowTexts("Actions")[0]).toContain("Undo commit: add the parser");
    await click(rowsIn("Actions")[0]);
    expect(run).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
  });
});
