// Branch names with slashes become folders; git-flow repositories group their branches by
// type first. Pure functions, so the shapes can be checked without drawing anything.

import type { BranchRow, StackRow } from "@/lib/types";
import type { GitflowConfig } from "@/views/branches/naming";

export interface TreeLeaf<R> {
  kind: "leaf";
  /** The last segment, as shown. */
  name: string;
  fullName: string;
  row: R | null;
}

export interface TreeFolder<R> {
  kind: "folder";
  name: string;
  /** Folder path with a trailing "/", after the group's own key prefix. */
  key: string;
  children: TreeNode<R>[];
  /** Full names of every leaf below. */
  leaves: string[];
}

export type TreeNode<R> = TreeLeaf<R> | TreeFolder<R>;

interface Item<R> {
  path: string;
  fullName: string;
  row: R | null;
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

function build<R>(items: readonly Item<R>[], keyPrefix: string): TreeNode<R>[] {
  const root: TreeNode<R>[] = [];
  for (const item of items) {
    const segments = item.path.split("/");
    let level = root;
    let key = keyPrefix;
    const chain: TreeFolder<R>[] = [];
    for (const segment of segments.slice(0, -1)) {
      key += `${segment}/`;
      let folder = level.find((n): n is TreeFolder<R> => n.kind === "folder" && n.name === segment);
      if (!folder) {
        folder = { kind: "folder", name: segment, key, children: [], leaves: [] };
        level.push(folder);
      }
      chain.push(folder);
      level = folder.children;
    }
    for (const folder of chain) folder.leaves.push(item.fullName);
    level.push({ kind: "leaf", name: segments[segments.length - 1], fullName: item.fullName, row: item.row });
  }
  const sort = (nodes: TreeNode<R>[]) => {
    nodes.sort(byName);
    for (const n of nodes) if (n.kind === "folder") sort(n.children);
  };
  sort(root);
  return root;
}

/** The tree of branch rows; `prefix` is cut from the names that start with it (git-flow groups). */
export function branchTree(rows: readonly BranchRow[], prefix = ""): TreeNode<BranchRow>[] {
  return build(
    rows.map((row) => ({
      path: prefix !== "" && row.name.startsWith(prefix) ? row.name.slice(prefix.length) : row.name,
      fullName: row.name,
      row,
    })),
    prefix,
  );
}

/** The tree of one remote's branches (full names "<remote>/<branch>"). */
export function remoteTree(remote: string, fullNames: readonly string[]): TreeNode<never>[] {
  return build(
    fullNames.map((fullName) => ({ path: stripRemote(remote, fullName), fullName, row: null })),
    `remote:${remote}/`,
  );
}

/** "origin/feature/x" of remote "origin" is "feature/x". */
export function stripRemote(remote: string, fullName: string): string {
  return fullName.startsWith(`${remote}/`) ? fullName.slice(remote.length + 1) : fullName;
}

export type GitflowGroupType = "feature" | "hotfix" | "bugfix" | "release" | "other";

export interface GitflowGroup {
  type: GitflowGroupType;
  label: string;
  prefix: string;
  rows: BranchRow[];
}

const GROUPS: readonly [GitflowGroupType, string][] = [
  ["feature", "Features"],
  ["hotfix", "Hotfixes"],
  ["bugfix", "Bugfixes"],
  ["release", "Releases"],
  ["other", "Other"],
];

/** The non-empty git-flow groups in their fixed order; an unknown type goes to "Other". */
export function gitflowGroups(rows: readonly BranchRow[], config: GitflowConfig): GitflowGroup[] {
  return GROUPS.map(([type, label]) => ({
    type,
    label,
    prefix: type === "other" ? "" : (config.prefixes[type] ?? ""),
    rows: rows.filter((row) =>
      type === "other" ? !GROUPS.some(([t]) => t !== "other" && t === row.gitflowType) : row.gitflowType === type,
    ),
  })).filter((group) => group.rows.length > 0);
}

export interface StackMembership {
  stack: string;
  position: number;
  total: number;
}

/** Which stack each branch sits in, 1-based from the bottom. */
export function stackMembership(stacks: readonly StackRow[]): Map<string, StackMembership> {
  const out = new Map<string, StackMembership>();
  for (const stack of stacks) {
    stack.branches.forEach((branch, i) => {
      out.set(branch, { stack: stack.name, position: i + 1, total: stack.branches.length });
    });
  }
  return out;
}

/** The one stack every leaf of a folder belongs to, or null. */
export function folderStack(leaves: readonly string[], membership: ReadonlyMap<string, StackMembership>): string | null {
  let stack: string | null = null;
  for (const leaf of leaves) {
    const m = membership.get(leaf);
    if (!m) return null;
    if (stack === null) stack = m.stack;
    else if (stack !== m.stack) return null;
  }
  return stack;
}

/** The git-flow configuration of a `get_branches` answer, when it was detected. */
export function detectedGitflow(value: unknown): GitflowConfig | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.detected !== true) return null;
  const prefixes = typeof v.prefixes === "object" && v.prefixes !== null ? (v.prefixes as GitflowConfig["prefixes"]) : {};
  return {
    developBranch: typeof v.developBranch === "string" ? v.developBranch : "",
    productionBranch: typeof v.productionBranch === "string" ? v.productionBranch : "",
    prefixes,
  };
}

/** `list` with `key` added when it is missing and removed when it is there: an open/closed flip. */
export const toggle = (list: readonly string[], key: string) => (list.includes(key) ? list.filter((k) => k !== key) : [...list, key]);
