import { describe, expect, it } from "vitest";
import type { StackBranchStatus, StackSyncStep } from "@/lib/types";
import {
  availableBranches,
  baseChoices,
  branchBadge,
  branchRowsOf,
  canCreate,
  createRequest,
  defaultBase,
  dropMark,
  healthDisplay,
  moveBranch,
  previewSummary,
  reorderRows,
  submitLabel,
  syncStoppedText,
  type BaseInput,
} from "./rules";

function branch(name: string, over: Partial<StackBranchStatus> = {}): StackBranchStatus {
  return {
    name,
    position: 1,
    existsLocally: true,
    commitsAhead: 1,
    commitsBehind: 0,
    needsRebase: false,
    hasConflict: false,
    behindReason: null,
    diffStats: { additions: 1, deletions: 0, files: 1 },
    pr: null,
    ...over,
  };
}

const pr = (number: number) => ({ number, url: `u${number}`, state: "open" as const, reviewState: "pending" as const, base: "main", title: "t" });

describe("stack health and branch badges", () => {
  it("labels each health and treats an unknown one as an error", () => {
    expect(["synced", "needs_rebase", "conflict", "error", "exploded"].map((h) => healthDisplay(h).label)).toEqual([
      "All synced",
      "Needs sync",
      "Conflicts",
      "Error",
      "Error",
    ]);
  });

  it.each([
    ["missing before anything else", branch("a", { existsLocally: false, hasConflict: true }), "missing"],
    ["conflict over behind", branch("a", { hasConflict: true, needsRebase: true, commitsBehind: 2 }), "conflict"],
    ["transitive lag needs a cascade", branch("a", { needsRebase: true, behindReason: "transitive", commitsBehind: 3 }), "needs cascade"],
    ["direct lag counts the commits", branch("a", { needsRebase: true, behindReason: "direct", commitsBehind: 3 }), "3 behind"],
    ["up to date", branch("a"), ""],
  ])("%s", (_, b, text) => {
    expect(branchBadge(b)?.text).toBe(text);
  });
});

describe("reordering a stack", () => {
  it("moves a branch and numbers the rows again from 1", () => {
    const rows = ["a", "b", "c"].map((n, i) => branch(n, { position: i + 1 }));
    expect(reorderRows(rows, 2, 0).map((r) => [r.name, r.position])).toEqual([
      ["c", 1],
      ["a", 2],
      ["b", 3],
    ]);
    expect(reorderRows(rows, 0, 1).map((r) => r.name)).toEqual(["b", "a", "c"]);
  });

  it("leaves the order alone for moves past either end", () => {
    expect(moveBranch(["a", "b"], 0, -1)).toEqual(["a", "b"]);
    expect(moveBranch(["a", "b"], 1, 2)).toEqual(["a", "b"]);
  });

  it("marks the drop above when dragging up and below when dragging down", () => {
    expect([dropMark(3, 1), dropMark(0, 2), dropMark(1, 1)]).toEqual(["above", "below", null]);
  });
});

describe("submit button", () => {
  it.each([
    [[null, null, null], false, "Submit 3 PRs", true],
    [[null, 1], false, "Submit 1 PR & update 1", true],
    [[1, 2], false, "All branches have PRs", false],
    [[null, null, 3], true, "Creating 2 PRs, updating 1...", false],
  ])("%j running=%s reads %s", (prs, running, text, enabled) => {
    const rows = prs.map((n, i) => branch(`b${i}`, { pr: n === null ? null : pr(n) }));
    expect(submitLabel(rows, running)).toEqual({ text, enabled });
  });
});

describe("sync preview and outcome", () => {
  const step = (name: string, action: StackSyncStep["action"]): StackSyncStep => ({
    name,
    action,
    parentBranch: "main",
    reason: "",
    conflictFiles: [],
  });

  it("has nothing to sync when every branch is skipped", () => {
    const s = previewSummary([step("a", "skip"), step("b", "skip")]);
    expect(s).toMatchObject({ rebaseCount: 0, title: "All clear", text: "Everything is already up to date. Nothing to do.", syncLabel: "Sync 0 branches" });
  });

  it("counts the rebases and flags a conflict", () => {
    expect(previewSummary([step("a", "rebase"), step("b", "skip")])).toMatchObject({
      text: "1 branch will be rebased. No conflicts expected.",
      syncLabel: "Sync 1 branch",
    });
    const conflicted = previewSummary([step("a", "rebase"), step("b", "conflict"), step("c", "waiting")]);
    expect(conflicted.title).toBe("Conflicts detected");
    // The core aborts the failing rebase: nothing is left for the conflict editor to pick up.
    expect(conflicted.text).toContain("Branches below it are rebased");
    expect(conflicted.text).not.toMatch(/run sync again/);
  });

  it("puts a blocker the core names before any promise of a clean sync", () => {
    const blocker = { code: "DIRTY_WORKING_TREE", message: "Working tree has uncommitted changes" };
    for (const steps of [[step("a", "rebase")], [step("a", "rebase"), step("b", "conflict")]]) {
      expect(previewSummary(steps, blocker)).toMatchObject({ blocked: true, title: "Sync blocked", text: blocker.message });
    }
    expect(previewSummary([step("a", "rebase")], null)).toMatchObject({ blocked: false, title: "All clear" });
  });

  it("says what a stopped sync rebased and that the conflicting branch is unchanged", () => {
    expect(
      syncStoppedText({ success: false, branchesRebased: ["feat/a"], conflictAt: "feat/b", conflictFiles: ["x.ts", "y.ts"] }),
    ).toBe("Conflict in feat/b: x.ts, y.ts. feat/a was rebased. feat/b is unchanged.");
    expect(syncStoppedText({ success: false, branchesRebased: [], conflictAt: "feat/a", conflictFiles: [] })).toBe(
      "Conflict in feat/a. No branch below it was rebased. feat/a is unchanged.",
    );
  });
});

describe("create dialog rules", () => {
  it.each<[string, BaseInput, string[], string | null]>([
    // what the repository holds, the chips, the base an empty field stands for
    [
      "only main exists: neither develop nor master is offered",
      { protectedBranches: ["main", "master", "develop"], current: "feat/x", local: ["main", "feat/x"], defaultBranch: "main" },
      ["main", "feat/x"],
      "main",
    ],
    [
      "develop exists: it comes first and is the default",
      { protectedBranches: ["main", "master", "develop"], current: "feat/x", local: ["main", "develop", "feat/x"], defaultBranch: "main" },
      ["develop", "feat/x", "main"],
      "develop",
    ],
    [
      "an unprotected default branch that exists is offered first",
      { protectedBranches: ["main", "master", "develop"], current: "trunk", local: ["trunk", "topic"], defaultBranch: "trunk" },
      ["trunk"],
      "trunk",
    ],
    [
      "a default branch that is not local is not offered",
      { protectedBranches: ["main"], current: "master", local: ["master"], defaultBranch: "main" },
      ["master"],
      "master",
    ],
    [
      "while the branches load only the checked-out one is known",
      { protectedBranches: ["main", "master", "develop"], current: "main", local: [], defaultBranch: null },
      ["main"],
      "main",
    ],
    ["detached, nothing loaded: nothing to offer", { protectedBranches: ["main"], current: null, local: [], defaultBranch: null }, [], null],
  ])("bases: %s", (_, input, chips, empty) => {
    expect(baseChoices(input)).toEqual(chips);
    expect(defaultBase(input)).toBe(empty);
  });

  it("leaves out chosen, base and protected branches and filters case-insensitively", () => {
    const rows = ["main", "develop", "feat/Login", "feat/logout", "fix/typo"].map((name) => ({ name, current: false }));
    const names = (chosen: string[], base: string, filter: string) =>
      availableBranches(rows, chosen, base, filter, ["main", "develop"]).map((b) => b.name);
    expect(names([], "main", "")).toEqual(["feat/Login", "feat/logout", "fix/typo"]);
    expect(names(["feat/logout"], " fix/typo ", "")).toEqual(["feat/Login"]);
    expect(names([], "main", "  LOG ")).toEqual(["feat/Login", "feat/logout"]);
    expect(names([], "main", "nothing")).toEqual([]);
  });

  it("reads both answer shapes of the branch list", () => {
    expect(branchRowsOf([{ name: "a", current: true }, { name: "" }, null])).toEqual([{ name: "a", current: true }]);
    expect(branchRowsOf({ branches: [{ name: "b" }] })).toEqual([{ name: "b", current: false }]);
    expect(branchRowsOf("nonsense")).toEqual([]);
  });

  it("trims what it sends, gives an empty base the default one and refuses an empty chain", () => {
    expect(createRequest("  auth  ", "   ", ["a", "b"], "main")).toEqual({ ok: true, name: "auth", base: "main", branches: ["a", "b"] });
    expect(createRequest("auth", " main ", ["a"], "develop")).toEqual({ ok: true, name: "auth", base: "main", branches: ["a"] });
    expect(createRequest("auth", "main", [], "main")).toEqual({ ok: false, error: "Add at least one branch" });
    expect(createRequest("auth", " ", ["a"], null)).toEqual({ ok: false, error: "Choose a base branch" });
  });

  it.each([
    ["auth", ["a"], false, true],
    ["   ", ["a"], false, false],
    ["auth", [], false, false],
    ["auth", ["a"], true, false],
  ])("create enabled for name %j, branches %j, running %j: %j", (name, branches, running, expected) => {
    expect(canCreate(name, branches, running)).toBe(expected);
  });
});
