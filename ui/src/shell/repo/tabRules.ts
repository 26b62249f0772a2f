// Small decisions of a repository tab, kept apart from the components that act on them.

import type { RepoStatus } from "@/lib/types";

/** The last segment of a folder path, ignoring trailing slashes. */
export function folderName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const last = trimmed.split("/").pop() ?? "";
  return last === "" ? path : last;
}

/** The label of a linked worktree's tab: "{folder} [{main worktree's folder}]". */
export function worktreeLabel(tabPath: string, mainWorktreePath: string): string {
  return `${folderName(tabPath)} [${folderName(mainWorktreePath)}]`;
}

/** Whether a status failure means there is no repository at the path (gone, or never one). */
export function isMissingRepository(message: string): boolean {
  return message.includes("No such file or directory") || message.includes("not a git repository");
}

/** What the tab says, centred, when it has no status because reading it failed. */
export function repoFailureText(message: string, path: string): { title: string; body: string } {
  if (message.includes("No such file or directory")) {
    return {
      title: "Repository not found",
      body: `The path ${path} no longer exists. It may have been moved or deleted.`,
    };
  }
  if (message.includes("not a git repository")) {
    return { title: "Not a git repository", body: `The path ${path} exists but is not a git repository.` };
  }
  return { title: "Unable to load repository", body: message };
}

export type MainView = "log" | "timemachine" | "stack" | "github" | "settings";

export interface CommitBarToggleInput {
  view: MainView;
  selectedCommitHash: string | null;
  bottomPanelCollapsed: boolean;
  status: Pick<RepoStatus, "stagedCount" | "unstagedCount"> | null;
}

/** The steps of "toggle commit bar"; `toggle` means: toggle the mounted bar directly. */
export interface CommitBarToggleSteps {
  expandBottomPanel: boolean;
  requestOpen: boolean;
  toggle: boolean;
  showLog: boolean;
  clearSelectedCommit: boolean;
}

const NOTHING: CommitBarToggleSteps = {
  expandBottomPanel: false,
  requestOpen: false,
  toggle: false,
  showLog: false,
  clearSelectedCommit: false,
};

export function commitBarToggleSteps(input: CommitBarToggleInput): CommitBarToggleSteps {
  if (input.view === "log" && input.selectedCommitHash === null) {
    if (input.bottomPanelCollapsed) return { ...NOTHING, expandBottomPanel: true, requestOpen: true };
    return { ...NOTHING, toggle: true };
  }
  const changes = (input.status?.stagedCount ?? 0) + (input.status?.unstagedCount ?? 0);
  if (changes === 0) return NOTHING;
  return {
    expandBottomPanel: input.bottomPanelCollapsed,
    requestOpen: true,
    toggle: false,
    showLog: true,
    clearSelectedCommit: true,
  };
}

/** The log panel's share of the area, in percent, kept between 15 and 70. */
export function clampLogPanelPct(pct: number): number {
  if (!Number.isFinite(pct)) return 35;
  return Math.min(70, Math.max(15, pct));
}
