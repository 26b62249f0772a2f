import { describe, expect, it } from "vitest";
import type { BranchRow } from "@/lib/types";
import type { GitflowConfig } from "@/views/branches/naming";
import { syncTitle } from "./marks";
import {
  branchTree,
  detectedGitflow,
  folderStack,
  gitflowGroups,
  remoteTree,
  stackMembership,
  type TreeNode,
} from "./tree";

const row = (name: string, fields: Partial<BranchRow> = {}): BranchRow => ({
  name,
  current: false,
  ahead: 0,
  behind: 0,
  hasRemote: false,
  trackingRemote: null,
  remoteBranch: null,
  gitflowType: null,
  ...fields,
});

/** The tree as text: folders "name/{key}[...]", leaves "name=fullName". */
function shape(nodes: TreeNode<unknown>[]): string[] {
  return nodes.map((n) => (n.kind === "folder" ? `${n.name}/{${n.key}}[${shape(n.children).join(",")}]` : `${n.name}=${n.fullName}`));
}

const FLOW: GitflowConfig = {
  developBranch: "develop",
  productionBranch: "main",
  prefixes: { feature: "feature/", hotfix: "hotfix/", bugfix: "bugfix/", release: "release/" },
};

describe("branch trees", () => {
  it("folds slash-separated names into folders, sorted with leaves among them", () => {
    const rows = ["main", "feature/a/b", "feature/c", "zeta", "feature/a/a", "b"].map((n) => row(n));
    expect(shape(branchTree(rows))).toEqual([
      "b=b",
      "feature/{feature/}[a/{feature/a/}[a=feature/a/a,b=feature/a/b],c=feature/c]",
      "main=main",
      "zeta=zeta",
    ]);
  });

  it("lists every leaf below a folder", () => {
    const [folder] = branchTree([row("x/y/z"), row("x/w")]);
    expect(folder.kind === "folder" && [...folder.leaves].sort()).toEqual(["x/w", "x/y/z"]);
  });

  it("shows feature/a/b as folder a with leaf b under git-flow, as feature and a without", () => {
    const rows = [row("feature/a/b", { gitflowType: "feature" })];
    const [features] = gitflowGroups(rows, FLOW);
    expect(features.label).toBe("Features");
    expect(shape(branchTree(features.rows, features.prefix))).toEqual(["a/{feature/a/}[b=feature/a/b]"]);
    expect(shape(branchTree(rows))).toEqual(["feature/{feature/}[a/{feature/a/}[b=feature/a/b]]"]);
  });

  it("builds remote trees without the remote name, keyed under the remote", () => {
    expect(shape(remoteTree("origin", ["origin/main", "origin/fix/x"]))).toEqual([
      "fix/{remote:origin/fix/}[x=origin/fix/x]",
      "main=origin/main",
    ]);
  });
});

describe("git-flow grouping", () => {
  it("puts rows in the groups their type names, in a fixed order, hiding empty groups", () => {
    const rows = [
      row("release/1.0", { gitflowType: "release" }),
      row("main"),
      row("feature/x", { gitflowType: "feature" }),
      row("support/1", { gitflowType: "support" }),
      row("hotfix/2", { gitflowType: "hotfix" }),
    ];
    const groups = gitflowGroups(rows, FLOW);
    expect(groups.map((g) => [g.label, g.rows.map((r) => r.name)])).toEqual([
      ["Features", ["feature/x"]],
      ["Hotfixes", ["hotfix/2"]],
      ["Releases", ["release/1.0"]],
      ["Other", ["main", "support/1"]],
    ]);
  });

  it("keeps a type's name when the configuration has no prefix for it", () => {
    const groups = gitflowGroups([row("feat-x", { gitflowType: "feature" })], { ...FLOW, prefixes: {} });
    expect(shape(branchTree(groups[0].rows, groups[0].prefix))).toEqual(["feat-x=feat-x"]);
  });

  it.each([
    [{ detected: false, prefixes: {} }, null],
    [null, null],
    [{ detected: true, developBranch: "dev", productionBranch: "prod", prefixes: { feature: "f/" } }, { developBranch: "dev", productionBranch: "prod", prefixes: { feature: "f/" } }],
  ])("configuration %j is kept as %j", (value, config) => {
    expect(detectedGitflow(value)).toEqual(config);
  });
});

describe("stack marks of folders", () => {
  const membership = stackMembership([
    { name: "s1", base: "main", branches: ["f/a", "f/b"], autoSync: false },
    { name: "s2", base: "main", branches: ["f/c"], autoSync: false },
  ]);
  it.each([
    [["f/a", "f/b"], "s1"],
    [["f/a", "f/c"], null],
    [["f/a", "g"], null],
  ])("leaves %j give %j", (leaves, stack) => {
    expect(folderStack(leaves, membership)).toBe(stack);
  });
  it("numbers stack members from the bottom", () => {
    expect(membership.get("f/b")).toEqual({ stack: "s1", position: 2, total: 2 });
  });
});

describe("remote distance tooltips", () => {
  it.each([
    [2, 3, "2 ahead, 3 behind remote"],
    [1, 0, "1 commit ahead of remote"],
    [4, 0, "4 commits ahead of remote"],
    [0, 1, "1 commit behind remote"],
    [0, 0, null],
  ])("ahead %d behind %d", (ahead, behind, title) => {
    expect(syncTitle(ahead, behind)).toBe(title);
  });
});

