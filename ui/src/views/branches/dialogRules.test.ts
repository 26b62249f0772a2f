import { describe, expect, it } from "vitest";
import type { BranchRow, BranchSafetyReport } from "@/lib/types";
import { insertIntoStack } from "./AddBranchToStackDialog";
import { filterBranches } from "./BranchSwitcher";
import { deleteButtonText, isRemoteOnlySafe, shownLevel } from "./DeleteBranchDialog";
import { trackingBranches } from "./DeleteRemoteBranchDialog";
import { defaultTagName, hotfixVersion } from "./gitflow";

const report = (fields: Partial<BranchSafetyReport> = {}): BranchSafetyReport => ({
  branch: "x",
  hasUpstream: false,
  upstreamName: null,
  existsOnRemote: false,
  remoteTipMatches: false,
  localTipReachableFromRemote: false,
  mergedIntoHead: false,
  mergedInto: [],
  squashMergedInto: [],
  aheadOfUpstream: 0,
  behindUpstream: 0,
  localOnlyCommits: 0,
  unpushedCommits: 0,
  riskLevel: "safe",
  risks: [],
  safeReasons: [],
  ...fields,
});

const row = (name: string, fields: Partial<BranchRow> = {}): BranchRow => ({
  name,
  current: false,
  ahead: 0,
  behind: 0,
  hasRemote: false,
  trackingRemote: null,
  remoteBranch: null,
  ...fields,
});

describe("the delete dialog's level and button", () => {
  it.each<[string, Partial<BranchSafetyReport>, boolean, string, string | null]>([
    ["merged safe branch", { mergedIntoHead: true, hasUpstream: true }, true, "safe", "Delete"],
    ["remote-only safe branch, remote kept", { existsOnRemote: true }, false, "safe", "Delete"],
    ["remote-only safe branch, remote deleted too", { existsOnRemote: true }, true, "unsafe", "Force Delete"],
    ["remote-only by upstream, remote deleted too", { hasUpstream: true }, true, "unsafe", "Force Delete"],
    ["merged elsewhere is not remote-only", { existsOnRemote: true, mergedInto: ["main"] }, true, "safe", "Delete"],
    ["squash-merged is not remote-only", { existsOnRemote: true, squashMergedInto: ["main"] }, true, "safe", "Delete"],
    ["caution", { riskLevel: "caution", existsOnRemote: true }, true, "caution", "Delete Anyway"],
    ["unsafe", { riskLevel: "unsafe" }, false, "unsafe", "Force Delete"],
    ["protected has no delete button", { riskLevel: "protected" }, false, "protected", null],
  ])("%s", (_, fields, deleteRemote, level, button) => {
    const r = report(fields);
    const shown = shownLevel(r, deleteRemote);
    expect(shown).toBe(level);
    expect(deleteButtonText(shown)).toBe(button);
  });

  it("a local-only safe branch is not remote-only", () => {
    expect(isRemoteOnlySafe(report())).toBe(false);
  });
});

describe("inserting into a stack", () => {
  const stack = { name: "s", base: "main", branches: ["a", "b", "c"], autoSync: false };
  it.each([
    ["after the base: at the bottom", "main", ["x", "a", "b", "c"]],
    ["after the middle", "b", ["a", "b", "x", "c"]],
    ["after the top", "c", ["a", "b", "c", "x"]],
  ])("%s", (_, after, list) => {
    expect(insertIntoStack(stack, "x", after)).toEqual(list);
  });
});

describe("hotfix tag defaults", () => {
  it.each([
    ["hotfix/1.2.1", undefined, "1.2.1", "v1.2.1"],
    ["hf/v2.0.1", "hf/", "v2.0.1", "v2.0.1"],
    ["hotfix/x", "", "x", "vx"],
  ])("%s with prefix %j", (branch, prefix, version, tag) => {
    expect(hotfixVersion(branch, prefix)).toBe(version);
    expect(defaultTagName(version)).toBe(tag);
  });
});

describe("local branches tracking a remote branch", () => {
  it("are the ones with that remote and remote branch", () => {
    const rows = [
      row("a", { hasRemote: true, trackingRemote: "origin", remoteBranch: "x" }),
      row("b", { hasRemote: true, trackingRemote: "fork", remoteBranch: "x" }),
      row("c", { hasRemote: true, trackingRemote: "origin", remoteBranch: "y" }),
      row("d", { hasRemote: true, trackingRemote: "origin", remoteBranch: "x" }),
    ];
    expect(trackingBranches(rows, "origin", "x").map((r) => r.name)).toEqual(["a", "d"]);
  });
});

describe("the branch switcher's filter", () => {
  it("keeps names holding the text, ignoring case", () => {
    const rows = ["main", "Feature/Login", "fix-login", "dev"].map((n) => row(n));
    expect(filterBranches(rows, "LOGIN").map((r) => r.name)).toEqual(["Feature/Login", "fix-login"]);
    expect(filterBranches(rows, "").length).toBe(4);
  });
});
