// Small decisions of a repository tab, kept apart from the components that act on them.

import { detailsOf } from "@/lib/errors";
import type { RepoNotFoundDetails, RepoStatus } from "@/lib/types";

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

/**
 * Why a status failure leaves the tab without a repository, read from REPO_NOT_FOUND's details:
 * the folder is gone ("missing"), or git said it holds none ("notARepository"); null for any
 * other failure.
 */
export type RepoAbsence = NonNullable<RepoNotFoundDetails["reason"]>;

export function repoAbsence(error: unknown): RepoAbsence | null {
  const reason = detailsOf(error, "REPO_NOT_FOUND")?.reason;
  return reason === "missing" || reason === "notARepository" ? reason : null;
}

/**
 * What the tab says, centred, when it has no status because reading it failed. A path that
 * was never opened before (typed, say) did not "no longer" exist: there is just no folder.
 */
export function repoFailureText(
  absence: RepoAbsence | null,
  message: string,
  path: string,
  knownBefore = true,
): { title: string; body: string } {
  if (absence === "missing" && !knownBefore) return { title: "Repository not found", body: `No folder at ${path}.` };
  if (absence === "missing") {
    return {
      title: "Repository not found",
      body: `The path ${path} no longer exists. It may have been moved or deleted.`,
    };
  }
  if (absence === "notARepository") {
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
