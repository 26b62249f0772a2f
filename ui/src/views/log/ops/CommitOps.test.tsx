import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { errorHistory, resetErrorHistoryForTests } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { CommitRow, RepoStatus } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, createdButNotSwitched, emitted, fireEvent, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { CommitLog } from "../CommitLog";
import { SUCCESS_BANNER_MS } from "./useResultBanner";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const hashOf = (n: number) => n.toString(16).padStart(7, "0") + "d".repeat(33);

// main at 0 (2 ahead of its upstream), dev (a local branch) at 2, origin/dev beside it.
function history(): CommitRow[] {
  return Array.from({ length: 8 }, (_, n) => ({
    hash: hashOf(n),
    shortHash: hashOf(n).slice(0, 7),
    parents: [hashOf(n + 1)],
    message: `commit ${n}`,
    author: "Erin Example",
    date: Date.UTC(2024, 2, 5, 9, 7),
    refs: n === 0 ? ["HEAD -> main"] : n === 2 ? ["dev", "origin/dev"] : [],
    isStash: false,
  }));
}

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

let core: Handlers;
let container: HTMLDivElement;
let root: Root;
let patches: Partial<RepoStatus>[];

function render(selected: number | null = null) {
  const value: RepoTabState = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    active: true,
    status: status(),
    patchStatus: (fields) => patches.push(fields),
    selectedCommitHash: selected === null ? null : hashOf(selected),
    setSelectedCommitHash: () => {},
  };
  act(() =>
    root.render(
      <TooltipProvider>
        <RepoTabContext.Provider value={value}>
          <CommitLog />
        </RepoTabContext.Provider>
      </TooltipProvider>,
    ),
  );
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
  core = installFakeCore({
    get_commit_log: () => ({ commits: history(), graphRows: [], hasMore: false }),
    get_tags: () => [],
  });
  resetErrorHistoryForTests();
  patches = [];
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  resetQueriesForTests();
  resetFakeCore();
  localStorage.clear();
  vi.useRealTimers();
});

const row = (n: number) => container.querySelector(`[data-hash="${hashOf(n)}"]`) as HTMLElement;
const dialog = (title: string) =>
  [...document.querySelectorAll('[role="dialog"]')].find((d) => d.querySelector("h2")?.textContent === title) ?? null;
const banner = (label: string) => document.querySelector(`[role="status"][aria-label="${label}"]`) as HTMLElement | null;
const button = (scope: ParentNode, text: string) =>
  [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

function doubleClick(el: HTMLElement) {
  act(() => {
    el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  });
}

async function click(el: HTMLElement) {
  act(() => el.click());
  await settle();
}

async function menu(event: string) {
  act(() => fireEvent(event));
  await settle();
}

describe("activating a row", () => {
  it("checks out a local branch at once, asks before detaching, and leaves HEAD alone", async () => {
    core.checkout_branch = () => "ok";
    render();
    await settle();

    doubleClick(row(0));
    await settle();
    expect(callsOf("checkout_branch")).toEqual([]);
    expect(dialog("Detach HEAD?")).toBeNull();

    doubleClick(row(2));
    await settle();
    expect(callsOf("checkout_branch")).toEqual([{ repoPath: REPO, branch: "dev" }]);
    expect(dialog("Detach HEAD?")).toBeNull();
    expect(patches).toContainEqual({ branch: "dev" });
    expect(emitted("branch-patch")).toEqual([
      { branch: "main", current: false },
      { branch: "dev", current: true },
    ]);

    doubleClick(row(4));
    await settle();
    const detach = dialog("Detach HEAD?")!;
    expect(detach.textContent).toContain(`Checking out commit ${hashOf(4).slice(0, 7)} will put you in a detached HEAD state.`);
    expect(callsOf("checkout_branch")).toHaveLength(1);
    await click(button(detach, "Detach HEAD"));
    expect(callsOf("checkout_branch").at(-1)).toEqual({ repoPath: REPO, branch: hashOf(4) });
  });

  it("reports a failed checkout under its title", async () => {
    core.checkout_branch = () => {
      throw new CommandFailure("checkout_branch", "would be overwritten");
    };
    render();
    await settle();
    doubleClick(row(2));
    await settle();
    expect(errorHistory()[0]).toMatchObject({ title: "Checkout failed", message: "would be overwritten" });
    expect(patches).toEqual([]);
  });
});

describe("cherry-pick from the menu bar", () => {
  it.each<[string, () => unknown, { success: boolean; text: string; patched: boolean }]>([
    ["done", () => ({ success: true, message: "ok" }), { success: true, text: "Cherry-picked 0000004: commit 4", patched: true }],
    [
      "stopped on conflicts",
      () => ({ success: false, message: "Cherry-pick conflicts detected", conflicts: [] }),
      { success: false, text: "Cherry-pick conflicts detected", patched: false },
    ],
    [
      "refused",
      () => {
        throw new CommandFailure("cherry_pick", "local changes would be overwritten");
      },
      { success: false, text: "local changes would be overwritten", patched: false },
    ],
  ])("%s", async (_, answer, expected) => {
    core.cherry_pick = answer;
    render(4);
    await settle();
    await menu("menu-cherry-pick");
    expect(callsOf("cherry_pick")).toEqual([{ repoPath: REPO, commitHash: hashOf(4) }]);
    const shown = banner("Cherry-pick result")!;
    expect(shown.dataset.success).toBe(String(expected.success));
    expect(shown.textContent).toContain(expected.text);
    if (expected.patched) {
      expect(patches).toEqual([{ aheadCount: 3 }]);
      expect(emitted("branch-patch")).toEqual([{ branch: "main", ahead: 3 }]);
    } else {
      expect(shown.textContent).not.toContain("Cherry-picked");
      expect(patches).toEqual([]);
      expect(emitted("branch-patch")).toEqual([]);
    }
  });

  it("ignores the HEAD commit and a second request while one runs", async () => {
    let finish: (v: unknown) => void = () => {};
    core.cherry_pick = () => new Promise((resolve) => (finish = resolve));
    render(0);
    await settle();
    await menu("menu-cherry-pick");
    expect(callsOf("cherry_pick")).toEqual([]);

    render(5);
    await settle();
    await menu("menu-cherry-pick");
    await menu("menu-cherry-pick");
    expect(callsOf("cherry_pick")).toHaveLength(1);
    finish({ success: true, message: "" });
    await settle();
  });
});

describe("reset", () => {
  it("warns from the counts, resets in the chosen mode and patches ahead and behind", async () => {
    core.count_commits_between = () => 5;
    core.is_last_commit_pushed = () => true;
    core.reset_to_commit = () => "ok";
    // The commits left were not all on the upstream: the core's counts differ from the guess.
    core.get_repo_status = () => ({ branch: "main", aheadCount: 5, behindCount: 0 });
    render(5);
    await settle();
    await menu("menu-reset-to-commit");
    expect(callsOf("count_commits_between")).toEqual([{ repoPath: REPO, from: hashOf(5), to: "HEAD" }]);
    expect(callsOf("is_last_commit_pushed")).toEqual([{ repoPath: REPO, target: hashOf(5) }]);
    const d = dialog("Reset Current Branch")!;
    expect(d.textContent).toContain(`Reset main to commit ${hashOf(5).slice(0, 7)}`);
    expect(d.textContent).toContain("⚠️ This will move 5 commits out of the branch.");
    expect(d.textContent).not.toContain("Hard reset permanently discards those changes.");
    expect(d.textContent).toContain("⚠️ Commits have been pushed to remote. Resetting will require a force push.");

    await click(button(d, "Reset (mixed)"));
    expect(callsOf("reset_to_commit")).toEqual([{ repoPath: REPO, commitHash: hashOf(5), mode: "mixed" }]);
    await settle();
    // At once a guess for the toolbar, then the core's counts, which the sidebar gets.
    expect(patches).toEqual([
      { aheadCount: 0, behindCount: 3 },
      { aheadCount: 5, behindCount: 0 },
    ]);
    expect(emitted("branch-patch")).toEqual([{ branch: "main", ahead: 5, behind: 0 }]);
    expect(banner("Operation result")!.textContent).toContain(`Reset to ${hashOf(5).slice(0, 7)} (mixed)`);
    expect(dialog("Reset Current Branch")).toBeNull();
  });

  it("opens without warnings when both questions fail, and reports a failed reset", async () => {
    core.count_commits_between = () => {
      throw new CommandFailure("count_commits_between", "bad");
    };
    core.is_last_commit_pushed = () => {
      throw new CommandFailure("is_last_commit_pushed", "bad");
    };
    core.reset_to_commit = () => {
      throw new CommandFailure("reset_to_commit", "index.lock exists");
    };
    render(3);
    await settle();
    await menu("menu-reset-to-commit");
    const d = dialog("Reset Current Branch")!;
    expect(d.textContent).not.toContain("This will move");
    expect(d.textContent).not.toContain("pushed to remote");
    await click(button(d, "Reset (mixed)"));
    expect(banner("Operation result")!.textContent).toContain("Reset failed: index.lock exists");
    expect(errorHistory()[0]).toMatchObject({ title: "Reset failed" });
    expect(patches).toEqual([]);
  });

  const radio = (scope: ParentNode, label: string) => scope.querySelector(`[role="radio"][aria-label="${label}"]`) as HTMLElement;

  it("lists the untracked files a hard reset would write over and sends the leave to stash them", async () => {
    core.count_commits_between = () => 1;
    core.is_last_commit_pushed = () => false;
    core.get_reset_overwrites = () => ({
      files: [
        { path: ".env", ignored: true },
        { path: "x.txt", ignored: false },
      ],
      total: 5,
      truncated: true,
    });
    const answer = `Reset (hard) to ${hashOf(3).slice(0, 7)}. 5 untracked files the reset replaced are in the stash ("Reset auto-stash (files the reset replaced)"): .env, x.txt and 3 more`;
    core.reset_to_commit = () => answer;
    render(3);
    await settle();
    await menu("menu-reset-to-commit");
    expect(callsOf("get_reset_overwrites")).toEqual([{ repoPath: REPO, commitHash: hashOf(3) }]);
    const d = dialog("Reset Current Branch")!;
    // Soft and mixed leave the work tree alone: nothing to list.
    expect(d.textContent).not.toContain("x.txt");

    await click(radio(d, "Hard"));
    const list = d.querySelector("ul")!;
    expect([...list.querySelectorAll("li")].map((li) => li.textContent)).toEqual([".env(ignored)", "x.txt"]);
    expect(d.textContent).toContain("⚠️ 5 untracked files would be overwritten by the commit's version. They will be moved to the stash first:");
    expect(d.textContent).toContain("and 3 more");

    await click(button(d, "Reset (hard)"));
    expect(callsOf("reset_to_commit")).toEqual([{ repoPath: REPO, commitHash: hashOf(3), mode: "hard", stashUntracked: true }]);
    expect(banner("Operation result")!.textContent).toContain(answer);
  });

  it.each<[string, unknown]>([
    ["none would be written over", { files: [], total: 0, truncated: false }],
    ["the list could not be had", null],
  ])("a hard reset without a list asks nothing more when %s", async (_, overwrites) => {
    core.count_commits_between = () => 1;
    core.is_last_commit_pushed = () => false;
    core.get_reset_overwrites = () => {
      if (overwrites === null) throw new CommandFailure("get_reset_overwrites", "bad");
      return overwrites;
    };
    core.reset_to_commit = () => "Reset (hard) to x";
    render(3);
    await settle();
    await menu("menu-reset-to-commit");
    const d = dialog("Reset Current Branch")!;
    await click(radio(d, "Hard"));
    expect(d.querySelector("ul")).toBeNull();
    expect(d.textContent).not.toContain("moved to the stash");
    await click(button(d, "Reset (hard)"));
    // Without the leave, the core refuses a reset that would write over a file after all.
    expect(callsOf("reset_to_commit")).toEqual([{ repoPath: REPO, commitHash: hashOf(3), mode: "hard" }]);
    expect(banner("Operation result")!.textContent).toContain(`Reset to ${hashOf(3).slice(0, 7)} (hard)`);
  });
});

describe("revert", () => {
  it.each<[string, boolean, number | null]>([
    ["a merge commit against its first parent", true, 1],
    ["a plain commit", false, null],
  ])("%s", async (_, isMerge, parentNumber) => {
    core.is_merge_commit = () => isMerge;
    core.revert_commit = () => ({ success: true, message: "ok" });
    render(3);
    await settle();
    await menu("menu-revert-commit");
    const d = dialog("Revert Commit?")!;
    expect(d.textContent).toContain(`This creates a new commit that undoes the changes from ${hashOf(3).slice(0, 7)}.`);
    await click(button(d, "Revert"));
    expect(callsOf("revert_commit")).toEqual([{ repoPath: REPO, commitHash: hashOf(3), parentNumber }]);
    expect(banner("Operation result")!.textContent).toContain(`Reverted ${hashOf(3).slice(0, 7)}: commit 3`);
  });

  it("shows a revert stopped on conflicts as a failure", async () => {
    core.is_merge_commit = () => false;
    core.revert_commit = () => ({ success: false, message: "Revert conflicts detected" });
    render(3);
    await settle();
    await menu("menu-revert-commit");
    await click(button(dialog("Revert Commit?")!, "Revert"));
    const shown = banner("Operation result")!;
    expect(shown.dataset.success).toBe("false");
    expect(shown.textContent).toContain("Revert failed: Revert conflicts detected");
    expect(errorHistory()[0]).toMatchObject({ title: "Revert failed" });
    expect(patches).toEqual([]);
  });
});

describe("the result banner", () => {
  it("shows the last result only, takes it away when the next operation starts, and lets a success close by itself", async () => {
    core.cherry_pick = () => ({ success: true, message: "" });
    core.is_merge_commit = () => false;
    let finishRevert: (v: unknown) => void = () => {};
    core.revert_commit = () => new Promise((resolve) => (finishRevert = resolve));
    render(4);
    await settle();
    await menu("menu-cherry-pick");
    expect(banner("Cherry-pick result")?.textContent).toContain("Cherry-picked 0000004");

    // The revert starts: the cherry-pick's result is old news and goes at once.
    render(3);
    await settle();
    await menu("menu-revert-commit");
    await click(button(dialog("Revert Commit?")!, "Revert"));
    expect(banner("Cherry-pick result")).toBeNull();
    expect(banner("Operation result")).toBeNull();
    finishRevert({ success: false, message: "Revert conflicts detected" });
    await settle();
    expect(banner("Operation result")?.dataset.success).toBe("false");

    // A failure holds its reason until dismissed or replaced.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SUCCESS_BANNER_MS * 3);
    });
    expect(banner("Operation result")?.textContent).toContain("Revert failed: Revert conflicts detected");

    // A success replaces it in the other place, and closes by itself.
    render(5);
    await settle();
    await menu("menu-cherry-pick");
    expect(banner("Operation result")).toBeNull();
    expect(banner("Cherry-pick result")?.dataset.success).toBe("true");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SUCCESS_BANNER_MS - 1);
    });
    expect(banner("Cherry-pick result")).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(banner("Cherry-pick result")).toBeNull();
  });
});

describe("a stash row's menu", () => {
  const menuOf = async (n: number) => {
    act(() => {
      row(n).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 }));
    });
    await settle();
    return [...document.querySelectorAll('[role="menuitem"]')] as HTMLElement[];
  };
  const STASH_ITEMS = ["Apply stash", "Apply and keep stash", "Rename stash…", "Delete stash", "Copy full hash", "Copy short hash", "Copy message"];

  beforeEach(() => {
    // Row 1 is a stash: a merge of its index commit onto its base, as git records it.
    core.get_commit_log = () => ({
      commits: history().map((c, n) => (n === 1 ? { ...c, isStash: true, parents: [hashOf(2), hashOf(20)], refs: ["refs/stash"] } : c)),
      graphRows: [],
      hasMore: false,
    });
  });

  it("offers the stash's actions and no commit operation; a commit's row keeps them", async () => {
    render();
    await settle();
    expect((await menuOf(1)).map((m) => m.textContent)).toEqual(STASH_ITEMS);
    act(() => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    await settle();
    const commitItems = (await menuOf(3)).map((m) => m.textContent);
    expect(commitItems).toEqual(expect.arrayContaining(["Checkout this commit", `Cherry-pick ${hashOf(3).slice(0, 7)}`, "Revert this commit"]));
    expect(commitItems).not.toContain("Apply stash");
  });

  it.each<[string, string]>([
    ["Apply stash", "apply"],
    ["Apply and keep stash", "apply-keep"],
    ["Rename stash…", "rename"],
    ["Delete stash", "delete"],
  ])("%s hands the stash to the stashes section as %s", async (label, action) => {
    render();
    await settle();
    const item = (await menuOf(1)).find((m) => m.textContent === label)!;
    await click(item);
    expect(emitted("sidebar:stash-action")).toEqual([{ oid: hashOf(1), action }]);
    expect(callsOf("cherry_pick")).toEqual([]);
  });
});

describe("creating a branch from a commit", () => {
  it("says that only the switch failed when the branch was made, and refreshes so it is listed", async () => {
    const { message, refuse } = createdButNotSwitched("topic");
    core.create_branch = refuse;
    render();
    await settle();
    act(() => {
      row(3).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 }));
    });
    await settle();
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent?.includes("Create branch from here"));
    await click(item as HTMLElement);
    const d = dialog("Create Branch")!;
    const input = d.querySelector('input[placeholder="feature/my-feature"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "topic");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button(d, "Create Branch"));
    expect(banner("Operation result")!.textContent).toContain(message);
    expect(banner("Operation result")!.textContent).not.toContain("Branch creation failed");
    expect(errorHistory()[0]).toMatchObject({ title: "Checkout failed", message });
    expect(emitted("korvane:refresh").length).toBe(1);
  });
});

describe("tag", () => {
  it("creates a lightweight tag under the trimmed name and shows it local-only at once", async () => {
    core.create_tag = () => "ok";
    render(6);
    await settle();
    await menu("menu-create-tag");
    const d = dialog("Create Tag")!;
    expect(button(d, "Create Tag").disabled).toBe(true);
    const input = d.querySelector('input[placeholder="v1.0.0"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "  v2.0  ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button(d, "Create Tag"));
    expect(callsOf("create_tag")).toEqual([
      { repoPath: REPO, name: "v2.0", commit: hashOf(6), annotated: false, message: "", pushAfter: false },
    ]);
    expect(emitted("tag-created")).toEqual([{ name: "v2.0", pushed: false, oid: hashOf(6) }]);
    expect(banner("Operation result")!.textContent).toContain(`Created tag v2.0 at ${hashOf(6).slice(0, 7)}`);
    expect(row(6).querySelector('[data-icon="local-only"]')).not.toBeNull();
  });

  describe("an annotated tag needs a message, as git keeps none without one", () => {
    const typeIn = (input: HTMLInputElement, text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });

    it.each<[string, boolean, string, boolean]>([
      // name, annotated, message, Create enabled (and no hint)
      ["v2.0", false, "", true],
      ["v2.0", true, "", false],
      ["v2.0", true, "   ", false],
      ["v2.0", true, "Release 2.0", true],
      ["", true, "Release 2.0", false],
    ])("name %j, annotated %s, message %j: Create enabled %s", async (name, annotated, message, enabled) => {
      render(6);
      await settle();
      await menu("menu-create-tag");
      const d = dialog("Create Tag")!;
      typeIn(d.querySelector('input[placeholder="v1.0.0"]') as HTMLInputElement, name);
      if (annotated) {
        act(() => (d.querySelector('[role="checkbox"]') as HTMLElement).click());
        typeIn(d.querySelector('input[placeholder="Release 1.0.0"]') as HTMLInputElement, message);
      }
      expect(button(d, "Create Tag").disabled).toBe(!enabled);
      expect(d.textContent?.includes("An annotated tag needs a message")).toBe(annotated && name !== "" && !enabled);
    });

    it("Enter in the name field sends nothing while the message is missing", async () => {
      core.create_tag = () => "ok";
      render(6);
      await settle();
      await menu("menu-create-tag");
      const d = dialog("Create Tag")!;
      const input = d.querySelector('input[placeholder="v1.0.0"]') as HTMLInputElement;
      typeIn(input, "v2.0");
      act(() => (d.querySelector('[role="checkbox"]') as HTMLElement).click());
      act(() => {
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      });
      await settle();
      expect(callsOf("create_tag")).toEqual([]);
      typeIn(d.querySelector('input[placeholder="Release 1.0.0"]') as HTMLInputElement, "Release 2.0");
      await click(button(d, "Create Tag"));
      expect(callsOf("create_tag")).toEqual([
        { repoPath: REPO, name: "v2.0", commit: hashOf(6), annotated: true, message: "Release 2.0", pushAfter: false },
      ]);
    });
  });
});
