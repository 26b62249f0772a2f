// What a repository tab shares with every view inside it. The tab (src/frame/repo/RepoTab*)
// provides it; views read it with useRepoTab(). Outside a tab the defaults apply.

import { createContext, useContext } from "react";
import type { BranchClassification, PullRequestRow, RepoStatus } from "@/lib/types";
import type { PendingScan } from "@/frame/repo/classification";

export type StatusTrigger = "mount" | "poll" | "queued" | "event" | "manual";

/** The per-repository layout record, stored under `korvane:layout:{repoPath}`. */
export interface RepoLayout {
  sidebarWidth: number;
  logPanelPct: number;
  /** The graph column of the commit log, in pixels; a history needing fewer lanes draws narrower. */
  logGraphWidth: number;
  detailLeftPanelPct: number;
  detailFilesPct: number;
  stagingLeftPanelPct: number;
  stagingStagedPct: number;
  stagingBottomHeight: number;
  stacksOpen: boolean;
  branchesOpen: boolean;
  remotesOpen: boolean;
  tagsOpen: boolean;
  stashesOpen: boolean;
  worktreesOpen: boolean;
  submodulesOpen: boolean;
  expandedRemotes: string[];
  expandedFolders: string[];
  expandedStacks: string[];
  diffMode: "unified" | "split";
  contextLines: number;
  ignoreWhitespace: boolean;
  ignoreBlankLines: boolean;
  largeDiffThreshold: number;
  bottomPanelCollapsed: boolean;
}

export const DEFAULT_LAYOUT: RepoLayout = {
  sidebarWidth: 220,
  logPanelPct: 35,
  // Ten lanes: most histories draw whole, a wide one leaves the text columns their room.
  logGraphWidth: 168,
  detailLeftPanelPct: 33,
  detailFilesPct: 65,
  stagingLeftPanelPct: 33,
  stagingStagedPct: 50,
  stagingBottomHeight: 120,
  stacksOpen: true,
  branchesOpen: true,
  remotesOpen: false,
  tagsOpen: false,
  stashesOpen: false,
  worktreesOpen: false,
  submodulesOpen: false,
  expandedRemotes: [],
  expandedFolders: [],
  expandedStacks: [],
  diffMode: "unified",
  contextLines: 3,
  ignoreWhitespace: false,
  ignoreBlankLines: false,
  largeDiffThreshold: 3000,
  bottomPanelCollapsed: false,
};

export interface RepoTabState {
  repoPath: string | null;
  /** This tab is the active tab: shortcuts and menu handlers of its views work only then. */
  active: boolean;

  status: RepoStatus | null;
  statusLoading: boolean;
  statusError: string | null;
  refreshStatus: (trigger?: StatusTrigger) => void;
  patchStatus: (fields: Partial<RepoStatus>) => void;

  selectedBranch: string | null;
  setSelectedBranch: (branch: string | null) => void;
  selectedCommitHash: string | null;
  setSelectedCommitHash: (hash: string | null) => void;

  layout: RepoLayout;
  updateLayout: (fields: Partial<RepoLayout>) => void;

  classification: BranchClassification | null;
  classificationLoading: boolean;
  /** The verdicts of the classification under way, streamed before it answers. */
  classificationScan: PendingScan | null;
  fetchClassification: (options?: { force?: boolean; refreshRemote?: boolean }) => void;

  defaultBranch: string | null;
  protectedBranches: string[];

  prByBranch: ReadonlyMap<string, PullRequestRow>;
  addPr: (pr: PullRequestRow) => void;
  updatePr: (pr: PullRequestRow) => void;
  removePr: (branch: string) => void;

  startLoading: () => void;
  stopLoading: () => void;
  burstPoll: () => void;

  /** The CI summary watcher: CI state text by branch name, detailed records by git ref. */
  ciSummaryByBranch: ReadonlyMap<string, string>;
  detailedCiByRef: ReadonlyMap<string, unknown>;
  fetchDetailedCi: (gitRef: string) => Promise<unknown>;
  fetchSummaries: () => void;
  summaryLoading: boolean;
  hasToken: boolean;
  hasPendingCi: boolean;
  /** Whether GitHub may be asked about this repository: a token is set and the default remote is on GitHub. */
  githubReachable: () => Promise<boolean>;
}

const noop = () => {};

export const OUTSIDE_TAB: RepoTabState = {
  repoPath: null,
  active: true,
  status: null,
  statusLoading: false,
  statusError: null,
  refreshStatus: noop,
  patchStatus: noop,
  selectedBranch: null,
  setSelectedBranch: noop,
  selectedCommitHash: null,
  setSelectedCommitHash: noop,
  layout: DEFAULT_LAYOUT,
  updateLayout: noop,
  classification: null,
  classificationLoading: false,
  classificationScan: null,
  fetchClassification: noop,
  defaultBranch: null,
  protectedBranches: ["main", "master", "develop"],
  prByBranch: new Map(),
  addPr: noop,
  updatePr: noop,
  removePr: noop,
  startLoading: noop,
  stopLoading: noop,
  burstPoll: noop,
  ciSummaryByBranch: new Map(),
  detailedCiByRef: new Map(),
  fetchDetailedCi: () => Promise.resolve(null),
  fetchSummaries: noop,
  summaryLoading: false,
  hasToken: false,
  hasPendingCi: false,
  githubReachable: () => Promise.resolve(false),
};

export const RepoTabContext = createContext<RepoTabState>(OUTSIDE_TAB);

export function useRepoTab(): RepoTabState {
  return useContext(RepoTabContext);
}
