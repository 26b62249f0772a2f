// The rules of the tags, worktrees and submodules sections, apart from their views.

import type { BranchRow, RemoteRow, TagRow, WorktreeRow } from "@/lib/types";

// ---- tags ----

export type TagPlace = "both" | "local" | "remote";

export const tagPlace = (tag: Pick<TagRow, "hasLocal" | "hasRemote">): TagPlace =>
  tag.hasLocal && tag.hasRemote ? "both" : tag.hasRemote ? "remote" : "local";

/** The confirmation's text for deleting `tag`. */
export function deleteTagMessage(tag: TagRow): string {
  switch (tagPlace(tag)) {
    case "remote":
      return `Tag "${tag.name}" exists only on the remote. This will delete it from the remote.`;
    case "local":
      return `Are you sure you want to delete the local tag "${tag.name}"?`;
    default:
      return `Are you sure you want to delete tag "${tag.name}"?`;
  }
}

/** Which sides a deletion removes: the local copy when there is one, the remote one when asked or when it is all there is. */
export function tagDeletion(tag: TagRow, alsoRemote: boolean): { deleteLocal: boolean; deleteRemote: boolean } {
  return { deleteLocal: tag.hasLocal, deleteRemote: tagPlace(tag) === "remote" || (tag.hasRemote && alsoRemote) };
}

export function tagDeletedText(name: string, deletedLocal: boolean, deletedRemote: boolean): string {
  if (deletedLocal && deletedRemote) return `${name} deleted locally and from remote`;
  return deletedRemote ? `${name} deleted from remote` : `${name} deleted locally`;
}

export const tagsPushedText = (count: number) => `${count} tag${count === 1 ? "" : "s"} pushed to remote`;

// ---- worktrees ----

export const lastSegment = (path: string) => path.replace(/\/+$/, "").split("/").pop() ?? path;

/** The tab label of a worktree: none for the main one, else "<folder> [<main folder>]". */
export function worktreeTabLabel(worktree: WorktreeRow, main: WorktreeRow | undefined): string | undefined {
  if (worktree.isMain) return undefined;
  return `${lastSegment(worktree.path)} [${main ? lastSegment(main.path) : "?"}]`;
}

/**
 * The directory offered for a new worktree: "../<repo>-worktrees/wt-<name>", the name with
 * its remote segment dropped (an existing remote branch) and every "/" made a "-".
 */
export function worktreeDirectory(name: string, repoPath: string, existing: boolean): string {
  let branch = name.trim();
  if (branch === "") return "";
  if (existing && branch.includes("/")) branch = branch.slice(branch.indexOf("/") + 1);
  const repo = repoPath ? lastSegment(repoPath) || "repo" : "repo";
  return `../${repo}-worktrees/wt-${branch.replaceAll("/", "-")}`;
}

export interface BranchChoice {
  value: string;
  label: string;
}

/** The branches a worktree can check out: local ones but the current, then remote ones with no local twin. */
export function existingBranchChoices(branches: readonly BranchRow[], remotes: readonly RemoteRow[], current: string | null): BranchChoice[] {
  const local = new Set(branches.map((b) => b.name));
  const choices: BranchChoice[] = branches.filter((b) => b.name !== current).map((b) => ({ value: b.name, label: b.name }));
  for (const remote of remotes) {
    for (const full of remote.branches) {
      const short = full.includes("/") ? full.slice(full.indexOf("/") + 1) : full;
      if (local.has(short) || full.includes("HEAD")) continue;
      choices.push({ value: full, label: `${full} (remote)` });
    }
  }
  return choices;
}

// ---- submodules ----

const HOSTS = ["github.com", "gitlab.com", "bitbucket.org"];

/** Whether a typed URL looks complete enough to list its refs. */
export function scannableUrl(url: string): boolean {
  const u = url.trim();
  if (u === "") return false;
  return HOSTS.some((h) => u.includes(h)) || u.endsWith(".git") || u.startsWith("git@");
}

/** "libs/<name>" from a URL's last segment without ".git"; empty when it has none. */
export function submodulePathFor(url: string): string {
  const last = url.trim().replace(/\/+$/, "").split(/[/:]/).pop() ?? "";
  const name = last.replace(/\.git$/, "");
  return name ? `libs/${name}` : "";
}
