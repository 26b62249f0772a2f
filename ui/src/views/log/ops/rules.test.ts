import { describe, expect, it } from "vitest";
import type { CommitRow } from "@/lib/types";
import { addTagRef, localBranchNames } from "../model";
import {
  activation,
  bannerText,
  cherryPickMenuLabel,
  pickOutcome,
  resetCounts,
  resetMoveWarning,
  resetOverwriteWarning,
  resetStashesUntracked,
  resetTitleText,
  revertParentNumber,
  type Activation,
  type ActivationContext,
} from "./rules";

function commit(hash: string, refs: string[] = []): CommitRow {
  return { hash, shortHash: hash.slice(0, 7), parents: [], message: `msg ${hash}`, author: "Erin", date: 0, refs, isStash: false };
}

describe("activating a row", () => {
  // main is checked out at h1; dev is local at h2; origin/dev is dev's remote twin; h3 holds
  // only a remote branch and a tag; h4 nothing; h5 a tag named like a local branch.
  const rows = [
    commit("h1aaaaaaaa", ["HEAD -> main", "origin/main"]),
    commit("h2aaaaaaaa", ["dev", "origin/dev"]),
    commit("h3aaaaaaaa", ["origin/feature", "tag: v1"]),
    commit("h4aaaaaaaa"),
    commit("h5aaaaaaaa", ["tag: dev"]),
    commit("h6aaaaaaaa", ["origin/main", "main"]),
  ];
  const local = localBranchNames(rows);
  const ctx: ActivationContext = { headHash: "h1aaaaaaaa", currentBranch: "main", localBranches: local, checkoutRunning: false };
  it.each<[string, CommitRow, Partial<ActivationContext>, Activation]>([
    ["the HEAD commit does nothing", rows[0], {}, { kind: "none" }],
    ["a local branch other than the current one checks it out", rows[1], {}, { kind: "branch", branch: "dev" }],
    ["a remote branch only detaches", rows[2], {}, { kind: "detach" }],
    ["a commit without refs detaches", rows[3], {}, { kind: "detach" }],
    ["a tag is never taken for the branch of its name", rows[4], {}, { kind: "detach" }],
    ["the current branch elsewhere (HEAD detached) detaches", rows[5], { headHash: "h4aaaaaaaa" }, { kind: "detach" }],
    ["while a checkout runs nothing starts", rows[1], { checkoutRunning: true }, { kind: "none" }],
    [
      "on a detached HEAD a local branch is still checked out",
      rows[1],
      { headHash: "h4aaaaaaaa", currentBranch: null },
      { kind: "branch", branch: "dev" },
    ],
  ])("%s", (_, row, over, expected) => {
    expect(activation(row, { ...ctx, ...over })).toEqual(expected);
  });

  it("strips 'HEAD -> ' from a checked-out branch that is not the current one", () => {
    const other = commit("h7aaaaaaaa", ["HEAD -> topic"]);
    expect(activation(other, { ...ctx, localBranches: new Set(["topic"]) })).toEqual({ kind: "branch", branch: "topic" });
  });
});

describe("the counts after a reset", () => {
  it.each<[string, number, number, number, { ahead: number; behind: number }]>([
    ["5 back on a branch 2 ahead, 0 behind", 2, 0, 5, { ahead: 0, behind: 3 }],
    ["only unpushed commits leave", 3, 1, 2, { ahead: 1, behind: 1 }],
    ["exactly the unpushed ones", 2, 4, 2, { ahead: 0, behind: 4 }],
    ["nothing moves (count unknown)", 2, 1, 0, { ahead: 2, behind: 1 }],
    ["already behind, more fall behind", 0, 2, 3, { ahead: 0, behind: 5 }],
  ])("%s", (_, ahead, behind, moved, expected) => {
    expect(resetCounts(ahead, behind, moved)).toEqual(expected);
  });
});

describe("the reset dialog's texts", () => {
  it.each<[number | null, "soft" | "mixed" | "hard", string | null]>([
    [null, "hard", null],
    [0, "hard", null],
    [1, "mixed", "⚠️ This will move 1 commit out of the branch."],
    [3, "soft", "⚠️ This will move 3 commits out of the branch."],
    [2, "hard", "⚠️ This will move 2 commits out of the branch. Hard reset permanently discards those changes."],
  ])("%s commit(s), %s", (count, mode, text) => {
    expect(resetMoveWarning(count, mode)).toBe(text);
  });

  it.each<[number, "soft" | "mixed" | "hard", string | null]>([
    [0, "hard", null],
    [4, "mixed", null],
    [4, "soft", null],
    [1, "hard", "⚠️ 1 untracked file would be overwritten by the commit's version. It will be moved to the stash first:"],
    [4, "hard", "⚠️ 4 untracked files would be overwritten by the commit's version. They will be moved to the stash first:"],
  ])("%s untracked file(s) in the way, %s", (total, mode, text) => {
    expect(resetOverwriteWarning(total, mode)).toBe(text);
    // The leave to stash goes with exactly the resets that show the list.
    expect(resetStashesUntracked(total, mode)).toBe(text !== null);
  });

  it("names the branch, or the current branch when there is none", () => {
    expect(resetTitleText("main", "abc1234")).toBe("Reset main to commit abc1234");
    expect(resetTitleText(null, "abc1234")).toBe("Reset current branch to commit abc1234");
  });
});

describe("banners and labels", () => {
  it.each<[string, string, string]>([
    ["cherry-picked", bannerText.cherryPicked("abc1234", "Fix it"), "Cherry-picked abc1234: Fix it"],
    ["reverted", bannerText.reverted("abc1234", "Fix it"), "Reverted abc1234: Fix it"],
    ["revert failed", bannerText.revertFailed("conflict"), "Revert failed: conflict"],
    ["reset", bannerText.reset("abc1234", "hard"), "Reset to abc1234 (hard)"],
    ["reset failed", bannerText.resetFailed("locked"), "Reset failed: locked"],
    ["tag", bannerText.tagCreated("v1.0.0", "abc1234"), "Created tag v1.0.0 at abc1234"],
    ["tag failed", bannerText.tagFailed("exists"), "Tag creation failed: exists"],
    ["branch", bannerText.branchCreated("topic", "abc1234", false), "Created branch topic at abc1234"],
    ["branch switched", bannerText.branchCreated("topic", "abc1234", true), "Created branch topic at abc1234 (checked out)"],
    ["branch failed", bannerText.branchFailed("exists"), "Branch creation failed: exists"],
    ["pick entry", cherryPickMenuLabel("abc1234", false), "Cherry-pick abc1234"],
    ["pick entry while picking", cherryPickMenuLabel("abc1234", true), "Cherry-picking..."],
  ])("%s", (_, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("reading a pick or revert answer", () => {
  it.each<[string, unknown, { success: boolean; message: string }]>([
    ["done", { success: true, message: "Cherry-picked abc" }, { success: true, message: "Cherry-picked abc" }],
    [
      "stopped on conflicts is a failure",
      { success: false, message: "Cherry-pick conflicts detected", conflicts: [] },
      { success: false, message: "Cherry-pick conflicts detected" },
    ],
    ["an answer without fields", "ok", { success: true, message: "" }],
  ])("%s", (_, answer, expected) => {
    expect(pickOutcome(answer)).toEqual(expected);
  });

  it("reverts a merge against its first parent only", () => {
    expect(revertParentNumber(true)).toBe(1);
    expect(revertParentNumber(false)).toBeNull();
  });
});

describe("a tag created here", () => {
  const rows = [commit("h1aaaaaaaa", ["HEAD -> main"]), commit("h2aaaaaaaa")];
  it("is drawn on its commit after the commit's own refs, once", () => {
    const once = addTagRef(rows, "h1aaaaaaaa", "v2");
    expect(once[0].refs).toEqual(["HEAD -> main", "tag: v2"]);
    expect(once[1]).toBe(rows[1]);
    expect(addTagRef(once, "h1aaaaaaaa", "v2")).toBe(once);
  });
  it("leaves the list alone when its commit is not loaded", () => {
    expect(addTagRef(rows, "nothere", "v2")).toBe(rows);
  });
});
