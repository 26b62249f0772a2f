// Tracking and git-flow finishing from the sidebar's branch menu.

import { notifyWarning, repoNameOf, reportError } from "@/lib/errors";
import { finishFeatureBranch, finishHotfixBranch, setUpstreamOf } from "@/data/branches";
import { announceRefresh } from "@/lib/refresh";
import type { GitflowFinishResult } from "@/lib/types";
import { notify } from "./sync";

export async function setUpstream(repoPath: string, branch: string, remote: string, remoteBranch: string): Promise<void> {
  try {
    const result = await setUpstreamOf({ repoPath, branch, remote, remoteBranch });
    notify("Upstream set", typeof result === "string" ? result : undefined);
    void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);
  } catch (error) {
    reportError("Failed to set upstream", error, { repoName: repoNameOf(repoPath) });
  }
}

function conflictWarning(repoPath: string, branch: string): void {
  notifyWarning("Merge conflict", `Resolve conflicts and retry. Branch ${branch} was not deleted.`);
  void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);
}

const isConflict = (r: GitflowFinishResult) => r?.result === "conflict";

export async function finishFeature(repoPath: string, branch: string, type: "feature" | "bugfix"): Promise<void> {
  try {
    const result = await finishFeatureBranch(repoPath, branch);
    if (isConflict(result)) {
      conflictWarning(repoPath, branch);
      return;
    }
    const targets = (result?.mergedInto ?? []).join(", ");
    notify(`${type === "feature" ? "Feature" : "Bugfix"} finished`, `${branch} merged into ${targets} and deleted.`);
    void announceRefresh(repoPath, "mutation", ["sidebar-core", "status", "log"]);
  } catch (error) {
    reportError("Finish failed", error, { repoName: repoNameOf(repoPath) });
  }
}

/** The hotfix's version: its name without the configured prefix ("hotfix/" when none). */
export function hotfixVersion(branch: string, prefix: string | undefined): string {
  const p = prefix || "hotfix/";
  return branch.startsWith(p) ? branch.slice(p.length) : branch;
}

export function defaultTagName(version: string): string {
  return version.startsWith("v") ? version : `v${version}`;
}

/** True when the hotfix finished or stopped on a conflict; false when the core refused. */
export async function finishHotfix(
  repoPath: string,
  branch: string,
  tagName: string,
  tagMessage: string,
): Promise<boolean> {
  try {
    const result = await finishHotfixBranch({ repoPath, branch, tagName, tagMessage: tagMessage === "" ? null : tagMessage });
    if (isConflict(result)) {
      conflictWarning(repoPath, branch);
      return true;
    }
    notify("Hotfix finished", `${branch} merged, tagged ${tagName}, and deleted.`);
    void announceRefresh(repoPath, "mutation", ["sidebar-core", "status", "log"]);
    return true;
  } catch (error) {
    reportError("Finish hotfix failed", error, { repoName: repoNameOf(repoPath) });
    return false;
  }
}
