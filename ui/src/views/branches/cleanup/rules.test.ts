import { describe, expect, it } from "vitest";
import type { BranchClassification, ClassifiedBranch } from "@/lib/types";
import {
  allSafeNames,
  cleanupCounts,
  confirmText,
  deleteButtonText,
  deletionOutcome,
  differingCopies,
  foldProgress,
  promotable,
  remoteCopies,
  remoteDeletionOutcome,
  remoteOptionText,
  safeEntryLabel,
  toggled,
  unsafeEntryLabel,
} from "./rules";

function branch(name: string, over: Partial<ClassifiedBranch> = {}): ClassifiedBranch {
  return {
    branch: name,
    hasUpstream: false,
    localOnlyCommitCount: 0,
    mergedInto: [],
    onRemote: false,
    remoteTipMatches: false,
    riskLevel: "safe",
    risks: [],
    safe: true,
    safeReasons: [],
    squashMergedInto: [],
    unpushedCommitCount: 0,
    ...over,
  };
}

const classification: BranchClassification = {
  currentBranch: "work",
  protected: ["main", "develop"],
  kept: [
    { name: "work", reason: "current" },
    { name: "shared", reason: "on remote" },
    { name: "theirs", reason: "on remote (diverged)" },
  ],
  safe: [branch("merged-a", { mergedInto: ["main"] }), branch("squashed-b", { squashMergedInto: ["main"] })],
  unsafe: [branch("local-c", { safe: false, riskLevel: "unsafe", localOnlyCommitCount: 2, unpushedCommitCount: 2 })],
};

describe("which kept branches may be moved into the safe list", () => {
  // The reasons the core gives kept branches, and the one a tab gives after a branch switch.
  it.each([
    ["on remote (behind)", true],
    ["on remote (ahead)", false],
    ["on remote (diverged)", false],
    ["on remote", false],
    ["current", false],
    ["caution", false],
  ])("%s: %s", (reason, expected) => {
    expect(promotable({ name: "x", reason })).toBe(expected);
  });
});

describe("clean-up counts and selection", () => {
  it.each([
    { promoted: [], counts: { protected: 2, kept: 3, safe: 2, unsafe: 1 }, all: ["merged-a", "squashed-b"] },
    { promoted: ["shared"], counts: { protected: 2, kept: 2, safe: 3, unsafe: 1 }, all: ["merged-a", "squashed-b", "shared"] },
    // A promoted name the classification no longer keeps counts nowhere.
    { promoted: ["deleted-meanwhile"], counts: { protected: 2, kept: 3, safe: 2, unsafe: 1 }, all: ["merged-a", "squashed-b"] },
  ])("promoted $promoted", ({ promoted, counts, all }) => {
    const set = new Set(promoted);
    expect(cleanupCounts(classification, set)).toEqual(counts);
    expect(allSafeNames(classification, set)).toEqual(all);
  });

  it("never offers an unsafe, kept or protected branch for deletion", () => {
    const offered = allSafeNames(classification, new Set());
    for (const name of ["local-c", "work", "shared", "theirs", "main", "develop"]) expect(offered).not.toContain(name);
  });

  it("toggles one name at a time without touching the rest", () => {
    const one = toggled(new Set(["a"]), "b");
    expect([...one].sort()).toEqual(["a", "b"]);
    expect([...toggled(one, "a")]).toEqual(["b"]);
  });
});

describe("clean-up labels", () => {
  const PROTECTED = ["main", "develop"];
  it.each([
    [branch("x", { mergedInto: ["main", "develop"] }), "merged → main"],
    [branch("x", { mergedInto: ["develop"], squashMergedInto: ["main"] }), "merged → develop"],
    // git lists the containing branches alphabetically: the protected one is named, not the first.
    [branch("x", { mergedInto: ["bugfix/typo", "main"] }), "merged → main"],
    [branch("x", { mergedInto: ["bugfix/typo"], squashMergedInto: ["main"] }), "squash → main"],
    // Held by no protected branch at all: the branch that holds it is still named.
    [branch("x", { mergedInto: ["bugfix/typo", "feature/a"] }), "merged → bugfix/typo"],
    [branch("x", { squashMergedInto: ["main"] }), "squash → main"],
    [branch("x", { safeReasons: ["All commits pushed to upstream"] }), "All commits pushed to upstream"],
  ])("safe entry %#", (b, label) => expect(safeEntryLabel(b, PROTECTED)).toBe(label));

  it.each([
    [3, 1, "3 unpushed, 1 local-only"],
    [0, 2, "2 local-only"],
    [4, 0, "4 unpushed"],
    [0, 0, "unmerged work"],
  ])("unsafe entry %i unpushed, %i local-only", (unpushed, local, label) =>
    expect(unsafeEntryLabel(branch("x", { unpushedCommitCount: unpushed, localOnlyCommitCount: local }))).toBe(label),
  );

  it.each([
    [1, "This will permanently delete 1 local branch. This action cannot be undone.", "Delete 1 Branch"],
    [3, "This will permanently delete 3 local branches. This action cannot be undone.", "Delete 3 Branches"],
  ])("confirmation for %i", (n, text, button) => {
    expect(confirmText(n)).toBe(text);
    expect(deleteButtonText(n)).toBe(button);
  });
});

describe("deletion outcome", () => {
  const fail = (b: string) => ({ branch: b, error: `cannot delete ${b}` });
  it.each([
    { deleted: ["a"], failed: [], asked: 1, success: "Deleted 1 branch.", error: null },
    { deleted: ["a", "b"], failed: [], asked: 2, success: "Deleted 2 branches.", error: null },
    {
      deleted: [],
      failed: [fail("a")],
      asked: 1,
      success: "Deleted 0/1 branch.",
      error: "Some branches could not be deleted: a: cannot delete a",
    },
    {
      deleted: ["a"],
      failed: [fail("b")],
      asked: 2,
      success: "Deleted 1/2 branches.",
      error: "Some branches could not be deleted: b: cannot delete b",
    },
    {
      deleted: ["a"],
      failed: ["b", "c", "d", "e"].map(fail),
      asked: 5,
      success: "Deleted 1/5 branches.",
      error: "Some branches could not be deleted: b: cannot delete b | c: cannot delete c | d: cannot delete d (+1 more)",
    },
  ])("$success", ({ deleted, failed, asked, success, error }) => {
    expect(deletionOutcome({ deleted, failed }, asked)).toEqual({ success, error });
  });
});

describe("streamed verdicts", () => {
  it("starts a new scan on the list of branches and fills in verdicts in any order", () => {
    let scan = foldProgress(null, { repoPath: "/r", done: 0, total: 3, pending: ["a", "b", "c"] });
    scan = foldProgress(scan, { repoPath: "/r", done: 2, total: 3, branch: "c", riskLevel: "unsafe" });
    scan = foldProgress(scan, { repoPath: "/r", done: 1, total: 3, branch: "a", riskLevel: "safe" });
    expect(scan).toEqual({ branches: ["a", "b", "c"], verdicts: { a: "safe", c: "unsafe" }, done: 2, total: 3 });
    // A later scan replaces what the earlier one found.
    expect(foldProgress(scan, { repoPath: "/r", done: 0, total: 1, pending: ["z"] })).toEqual({
      branches: ["z"],
      verdicts: {},
      done: 0,
      total: 1,
    });
  });

  it("ignores a verdict that arrives without a scan begun", () => {
    expect(foldProgress(null, { repoPath: "/r", done: 1, total: 1, branch: "a", riskLevel: "safe" })).toBeNull();
  });
});

describe("deleting the remote copies too", () => {
  const c: BranchClassification = {
    currentBranch: "main",
    protected: ["main"],
    kept: [{ name: "shared", reason: "on remote" }],
    safe: [
      branch("same", { onRemote: true, remoteTipMatches: true, hasUpstream: true }),
      branch("pushed-plain", { onRemote: true, remoteTipMatches: true }),
      // The remote copy moved on (a colleague's commits): it is not ours to delete.
      branch("moved", { onRemote: true, remoteTipMatches: false, hasUpstream: true }),
      branch("local", { mergedInto: ["main"] }),
    ],
    unsafe: [branch("wip", { onRemote: true, remoteTipMatches: true, safe: false })],
  };

  it("offers only chosen safe branches whose remote copy is the local tip, in the chosen order", () => {
    expect(remoteCopies(c, ["pushed-plain", "moved", "local", "same", "shared", "wip"])).toEqual(["pushed-plain", "same"]);
    expect(remoteCopies(c, ["local"])).toEqual([]);
    expect(differingCopies(c, ["pushed-plain", "moved", "local", "same"])).toEqual(["moved"]);
  });

  it.each([
    [1, "Also delete its copy on origin"],
    [3, "Also delete their 3 copies on origin"],
  ])("labels the option for %i", (n, label) => {
    expect(remoteOptionText(n, "origin")).toBe(label);
  });

  it.each([
    ["all deleted", ["a", "b"], [], { success: "Also deleted 2 on origin.", error: null }],
    ["none asked", [], [], { success: null, error: null }],
    [
      "four refused",
      ["a"],
      [1, 2, 3, 4].map((i) => ({ branch: `b${i}`, error: "protected" })),
      { success: "Also deleted 1 on origin.", error: "Some branches could not be deleted on origin: b1: protected | b2: protected | b3: protected (+1 more)" },
    ],
  ])("%s", (_what, deleted, failed, expected) => {
    expect(remoteDeletionOutcome("origin", deleted, failed)).toEqual(expected);
  });
});
