import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { setMacPlatformForTests } from "@/lib/shortcuts/platform";
import type { BranchRow, StackBranchStatus, StackStatus } from "@/lib/types";
import { callsOf, emitted, fireEvent, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { StackView } from "./StackView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
const toasts = vi.hoisted(() => ({ errors: [] as [string, string][], warnings: [] as string[] }));
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: (title: string, e?: unknown) => toasts.errors.push([title, e instanceof Error ? e.message : String(e)]),
  notifySuccess: () => {},
  notifyWarning: (title: string) => toasts.warnings.push(title),
}));

const REPO = "/w/repo";

const row = (name: string, position: number, over: Partial<StackBranchStatus> = {}): StackBranchStatus => ({
  name,
  position,
  existsLocally: true,
  commitsAhead: 1,
  commitsBehind: 0,
  needsRebase: false,
  hasConflict: false,
  behindReason: null,
  diffStats: { additions: 2, deletions: 1, files: 1 },
  pr: null,
  ...over,
});

const statusOf = (health: StackStatus["health"], names = ["feat/a", "feat/b", "feat/c"]): StackStatus => ({
  name: "auth",
  base: "main",
  health,
  actionNeeded: null,
  branches: names.map((n, i) => row(n, i + 1)),
});

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  toasts.errors.length = 0;
  toasts.warnings.length = 0;
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
});

function core(over: Handlers = {}) {
  return installFakeCore({
    stack_list: () => ({ stacks: [{ name: "auth", base: "main", branches: ["feat/a", "feat/b", "feat/c"], autoSync: false }] }),
    stack_status_with_prs: () => statusOf("needs_rebase"),
    stack_status: () => statusOf("needs_rebase"),
    stack_check_merge_waterfall: () => ({ action: null }),
    stack_update: (args) => ({ name: "auth", base: "main", branches: args.branches, autoSync: false, created: "" }),
    ...over,
  });
}

let mounts = 0;
async function openStack() {
  act(() => root.render(<StackView key={++mounts} repoPath={REPO} onClose={() => {}} />));
  await settle();
  await click(container.querySelector("button.flex-col")!);
}

const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const labelled = (label: string) => [...container.querySelectorAll(`button[aria-label="${label}"]`)] as HTMLButtonElement[];
const click = async (el: Element) => {
  act(() => (el as HTMLElement).click());
  await settle();
};
const rowNames = () => [...container.querySelectorAll('[aria-label="Stack branches"] li span.truncate')].map((e) => e.textContent);

describe("StackView", () => {
  it("shows the intro without stacks and a stack's status after opening it", async () => {
    core({ stack_list: () => ({ stacks: [] }) });
    act(() => root.render(<StackView repoPath={REPO} onClose={() => {}} />));
    await settle();
    expect(container.textContent).toContain("Stacked branches");

    core();
    await openStack();
    expect(container.querySelector('[data-testid="stack-health"]')?.textContent).toContain("Needs sync");
    expect(rowNames()).toEqual(["feat/a", "feat/b", "feat/c"]);
    expect(callsOf("stack_check_merge_waterfall")).toEqual([{ repoPath: REPO, name: "auth" }]);
  });

  it("falls back to the plain status, so every branch is offered for submission", async () => {
    core({
      stack_status_with_prs: () => {
        throw new CommandFailure("stack_status_with_prs", "GitHub is not connected");
      },
    });
    await openStack();
    expect(button("Submit 3 PRs")).toBeDefined();
  });

  it("sends the new order on a move, and snaps back when the core refuses it", async () => {
    const handlers = core();
    await openStack();
    await click(labelled("Move down")[0]);
    expect(callsOf("stack_update")).toEqual([{ repoPath: REPO, name: "auth", branches: ["feat/b", "feat/a", "feat/c"] }]);
    // The sidebar shows the stack's branches in order too.
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "mutation", scopes: ["stacks"] });

    handlers.stack_update = () => {
      throw new CommandFailure("stack_update", "locked");
    };
    await click(labelled("Move up")[2]);
    expect(toasts.errors).toEqual([["Reorder failed", "locked"]]);
    // The status reload brings back the core's order.
    expect(rowNames()).toEqual(["feat/a", "feat/b", "feat/c"]);
  });

  it("after a sync stops at a conflict, says what was rebased and offers to rebase the branch by hand", async () => {
    core({
      stack_sync_dry_run: () => ({
        stackName: "auth",
        blocker: null,
        branches: [
          { name: "feat/a", parentBranch: "main", action: "rebase", reason: "", conflictFiles: [] },
          { name: "feat/b", parentBranch: "feat/a", action: "conflict", reason: "", conflictFiles: ["x.ts"] },
          { name: "feat/c", parentBranch: "feat/b", action: "waiting", reason: "", conflictFiles: [] },
        ],
      }),
      stack_sync: () => ({ success: false, branchesRebased: ["feat/a"], conflictAt: "feat/b", conflictFiles: ["x.ts"] }),
      checkout_branch: () => null,
    });
    await openStack();
    await click(button("Preview sync...")!);
    expect(container.textContent).toContain("Conflicts detected");
    await click(button("Sync 1 branch")!);
    expect(toasts.errors[0]).toEqual(["Sync stopped at conflict", "Conflict in feat/b: x.ts. feat/a was rebased. feat/b is unchanged."]);
    await click(button("Rebase feat/b onto feat/a...")!);
    expect(callsOf("checkout_branch")).toEqual([{ repoPath: REPO, branch: "feat/b" }]);
  });

  it("shows a dirty tree in the preview as a blocker, and a refused sync where its button was pressed", async () => {
    const dirty = {
      code: "DIRTY_WORKING_TREE",
      message: "Working tree has uncommitted changes — commit or stash them before syncing the stack",
    };
    const plan = (blocker: typeof dirty | null) => () => ({
      stackName: "auth",
      blocker,
      branches: [{ name: "feat/a", parentBranch: "main", action: "rebase", reason: "Will rebase onto main", conflictFiles: [] }],
    });
    const handlers = core({ stack_sync_dry_run: plan(dirty) });
    await openStack();
    await click(button("Preview sync...")!);
    const summary = () => container.querySelector('[data-testid="sync-preview-summary"]')?.textContent;
    expect(summary()).toContain("Sync blocked");
    expect(summary()).toContain(dirty.message);
    expect(summary()).not.toContain("All clear");
    expect(button("Sync 1 branch")?.disabled).toBe(true);

    // The tree was clean at the preview and is not any more when the sync runs.
    handlers.stack_sync_dry_run = plan(null);
    handlers.stack_sync = () => {
      handlers.stack_sync_dry_run = plan(dirty);
      throw new CommandFailure("stack_sync", dirty);
    };
    await click(button("Cancel")!);
    await click(button("Preview sync...")!);
    expect(summary()).toContain("All clear");
    await click(button("Sync 1 branch")!);
    expect(container.textContent).toContain("Sync Preview");
    expect(container.querySelector('[role="alert"]')?.textContent).toContain(dirty.message);
    // The preview is asked again, so it no longer says "All clear" beside the refusal.
    expect(summary()).toContain("Sync blocked");
    expect(button("Sync 1 branch")?.disabled).toBe(true);
  });

  describe("after a successful sync", () => {
    const branch = (name: string, hasRemote: boolean, behind: number): BranchRow => ({
      name,
      current: false,
      ahead: 1,
      behind,
      hasRemote,
      trackingRemote: hasRemote ? "origin" : null,
      remoteBranch: hasRemote ? name : null,
    });
    const notice = () => [...container.querySelectorAll("div")].find((d) => d.firstElementChild?.textContent === "Force-push required");

    async function syncWith(rows: BranchRow[] | Error, mac = false) {
      setMacPlatformForTests(mac);
      const handlers = core({
        stack_sync_dry_run: () => ({
          stackName: "auth",
          blocker: null,
          branches: [{ name: "feat/a", parentBranch: "main", action: "rebase", reason: "", conflictFiles: [] }],
        }),
        stack_sync: () => {
          handlers.stack_status_with_prs = () => statusOf("synced");
          return { success: true, branchesRebased: ["feat/a", "feat/b"], conflictAt: null, conflictFiles: [] };
        },
        get_branches: () => {
          if (rows instanceof Error) throw rows;
          return { branches: rows };
        },
      });
      await openStack();
      await click(button("Preview sync...")!);
      await click(button("Sync 1 branch")!);
      expect(container.textContent).toContain("All synced");
    }
    afterEach(() => setMacPlatformForTests(null));

    it.each([
      ["no rebased branch was ever pushed", false, [branch("feat/a", false, 0), branch("feat/b", false, 0)]],
      ["the pushed copy is still contained in the new tip", false, [branch("feat/a", true, 0), branch("feat/b", false, 0)]],
      ["only a branch the sync left alone diverged", false, [branch("feat/a", false, 0), branch("feat/c", true, 2)]],
      ["a rebased branch left its pushed copy behind", true, [branch("feat/a", false, 0), branch("feat/b", true, 1)]],
    ])("when %s, the force-push notice shows: %s", async (_, shown, rows) => {
      await syncWith(rows);
      expect(notice() !== undefined).toBe(shown);
    });

    it("warns when the branch list cannot be read", async () => {
      await syncWith(new Error("offline"));
      expect(notice()).toBeDefined();
    });

    it.each([
      [false, "Ctrl+Shift+P → Push"],
      [true, "⌘⇧P → Push"],
    ])("names the push key as this platform writes it (macOS: %s)", async (mac, keys) => {
      await syncWith([branch("feat/a", true, 3)], mac);
      expect(notice()?.querySelector("b")?.textContent).toBe(keys);
    });
  });

  it("warns once when a refresh finds a synced stack needing sync", async () => {
    const handlers = core({ stack_status_with_prs: () => statusOf("synced") });
    await openStack();
    handlers.stack_status = () => statusOf("needs_rebase");
    vi.useFakeTimers();
    try {
      for (let i = 0; i < 2; i++) {
        fireEvent("korvane:refresh", { repoPath: REPO, reason: "mutation", scopes: ["status"] });
        await act(async () => {
          vi.advanceTimersByTime(200);
        });
      }
    } finally {
      vi.useRealTimers();
    }
    await settle();
    expect(toasts.warnings).toEqual(["Stack 'auth' needs sync"]);
  });

  it("keeps the pull requests shown when a refresh brings a status without them", async () => {
    const withPrs = statusOf("synced");
    withPrs.branches = withPrs.branches.map((b, i) => ({
      ...b,
      pr: { number: i + 1, url: `https://github.com/o/r/pull/${i + 1}`, state: "open", reviewState: "none", title: b.name, base: "main" },
    }));
    const handlers = core({ stack_status_with_prs: () => withPrs });
    await openStack();
    expect(button("All branches have PRs")).toBeDefined();
    // The refresh's status says a branch is gone from the stack; the others keep their badges.
    handlers.stack_status = () => statusOf("synced", ["feat/a", "feat/c"]);
    vi.useFakeTimers();
    try {
      fireEvent("korvane:refresh", { repoPath: REPO, reason: "mutation", scopes: ["status"] });
      await act(async () => {
        vi.advanceTimersByTime(200);
      });
    } finally {
      vi.useRealTimers();
    }
    await settle();
    expect(rowNames()).toEqual(["feat/a", "feat/c"]);
    expect(button("All branches have PRs")).toBeDefined();
    expect(button("#1")).toBeDefined();
    expect(button("#3")).toBeDefined();
  });

  describe("create dialog", () => {
    const inDialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null;
    const dialogButton = (text: string) =>
      [...(inDialog()?.querySelectorAll("button") ?? [])].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
    const type = (label: string, value: string) => {
      const input = inDialog()!.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    };
    const chosenNames = () => [...inDialog()!.querySelectorAll('[aria-label="Chosen branches"] li span.font-mono')].map((e) => e.textContent);

    function createCore(over: Handlers = {}) {
      let stacks: unknown[] = [];
      return installFakeCore({
        stack_list: () => ({ stacks }),
        get_branches: () => ({
          branches: ["main", "develop", "feat/a", "feat/b", "feat/c"].map((name) => ({ name, current: name === "feat/c" })),
        }),
        stack_create: (args) => {
          stacks = [{ name: args.name, base: args.base, branches: args.branches, autoSync: false }];
          return { ...args, autoSync: false, created: "" };
        },
        ...over,
      });
    }

    async function openDialog() {
      act(() => root.render(<StackView key={++mounts} repoPath={REPO} onClose={() => {}} />));
      await settle();
      await click(button("Create a Stack")!);
      expect(inDialog()?.textContent).toContain("Create Stack");
    }

    it("builds the chain from the available branches and creates it with a trimmed name and the default base", async () => {
      createCore();
      await openDialog();
      // Protected branches are not offered as links of the chain.
      const available = () => [...inDialog()!.querySelectorAll('[aria-label="Available branches"] li')].map((e) => e.textContent);
      expect(available()).toEqual(["feat/a", "feat/b", "feat/ccurrent"]);
      expect(dialogButton("Create Stack (0)")?.disabled).toBe(true);

      for (const name of ["feat/b", "feat/a", "feat/c"]) {
        await click([...inDialog()!.querySelectorAll('[aria-label="Available branches"] button')].find((b) => b.textContent?.startsWith(name))!);
      }
      expect(inDialog()!.textContent).toContain("All branches have been added");
      await click(inDialog()!.querySelectorAll('button[aria-label="Move down (later in stack)"]')[0]);
      expect(chosenNames()).toEqual(["feat/a", "feat/b", "feat/c"]);
      expect(inDialog()!.textContent).toContain("(3 selected)");

      // A blank name keeps the button off.
      type("Stack name", "   ");
      expect(dialogButton("Create Stack (3)")?.disabled).toBe(true);
      type("Stack name", "  auth  ");
      await click(dialogButton("Create Stack (3)")!);
      expect(callsOf("stack_create")).toEqual([{ repoPath: REPO, name: "auth", base: "develop", branches: ["feat/a", "feat/b", "feat/c"] }]);
      expect(inDialog()).toBeNull();
      // The list is reloaded and shows the new stack.
      expect(container.textContent).toContain("Base: develop");
    });

    it("offers as bases only branches the repository holds, and an empty base is one of them", async () => {
      createCore({ get_branches: () => ({ branches: ["main", "feat/a"].map((name) => ({ name, current: false })) }) });
      await openDialog();
      const chips = [...inDialog()!.querySelectorAll("button[aria-pressed]")].map((b) => b.textContent);
      expect(chips).toEqual(["main"]);
      await click([...inDialog()!.querySelectorAll('[aria-label="Available branches"] button')][0]);
      type("Stack name", "auth");
      await click(dialogButton("Create Stack (1)")!);
      expect(callsOf("stack_create")).toEqual([{ repoPath: REPO, name: "auth", base: "main", branches: ["feat/a"] }]);
    });

    it("keeps the dialog open with the core's message when the create fails", async () => {
      createCore({
        stack_create: () => {
          throw new CommandFailure("stack_create", "Stack 'auth' already exists");
        },
      });
      await openDialog();
      await click(dialogButton("main")!);
      await click([...inDialog()!.querySelectorAll('[aria-label="Available branches"] button')][0]);
      type("Stack name", "auth");
      await click(dialogButton("Create Stack (1)")!);
      expect(callsOf("stack_create")).toEqual([{ repoPath: REPO, name: "auth", base: "main", branches: ["feat/a"] }]);
      expect(inDialog()?.querySelector('[role="alert"]')?.textContent).toBe("Stack 'auth' already exists");
    });

    it("fills the form from a detected stack", async () => {
      createCore({
        stack_suggest: () => ({ suggestions: [{ name: "login", base: "main", branches: ["feat/a", "feat/b"] }] }),
      });
      await openDialog();
      await click(dialogButton("Auto-detect stacks")!);
      expect(callsOf("stack_suggest")).toEqual([{ repoPath: REPO, protected: ["main", "master", "develop"] }]);
      expect(inDialog()!.textContent).toContain("Detected 1 possible stack");
      await click([...inDialog()!.querySelectorAll("button")].find((b) => b.textContent?.startsWith("login"))!);
      expect(chosenNames()).toEqual(["feat/a", "feat/b"]);
      expect((inDialog()!.querySelector('input[aria-label="Stack name"]') as HTMLInputElement).value).toBe("login");
      expect(inDialog()!.textContent).not.toContain("Detected 1 possible stack");
    });
  });
});
