// The records the core's commands answer with, as the page reads them. Field names are the
// wire's; a field the page never reads may be left out.

/** `get_repo_status`. */
export interface RepoStatus {
  branch: string;
  isClean: boolean;
  stagedCount: number;
  unstagedCount: number;
  conflictCount: number;
  statusToken: string;
  remote: string | null;
  aheadCount: number;
  behindCount: number;
  detachedAt: string | null;
  inProgressOp: "merge" | "rebase" | "cherry-pick" | "revert" | "bisect" | null;
  hasUpstream: boolean;
  upstreamBranch: string | null;
  lastFetchAt: number | null;
  isProtectedBranch: boolean;
  isLinkedWorktree: boolean;
  isShallow: boolean;
  shallowCommitCount: number | null;
  shallowDepth: number | null;
  hasLfs: boolean;
  lfsInstalled: boolean;
}

/** `get_repo_summary`. */
export interface RepoSummary {
  branch: string;
  detachedAt: string | null;
  isClean: boolean;
  stagedCount: number;
  unstagedCount: number;
  aheadCount: number;
  behindCount: number;
  inProgressOp: string | null;
  lastCommit: { hash: string; message: string; author: string; relativeTime: string } | null;
}

/**
 * One changed file of the working tree or of a commit. `file` of a rename or copy is
 * "old → new" (U+2192 between single blanks); `status` is one letter, "?" for untracked.
 */
export interface ChangedFileRow {
  file: string;
  status: string;
  added: number;
  removed: number;
  binary: boolean;
  lfsTracked?: boolean;
  suggestLfs?: boolean;
  size?: number;
}

/** `get_commit_context`. */
export interface CommitContext {
  staged: ChangedFileRow[];
  unstaged: ChangedFileRow[];
}

/** `get_amend_context`. */
export interface AmendContext {
  shortHash: string;
  subject: string;
  fullMessage: string;
  pushed: boolean;
}

export type DiffStatus = "ok" | "binary" | "lfs-pointer" | "empty" | "no-hunks";

/** One hunk of `get_file_diff`'s answer; `rawLine` is the header's index among raw's lines. */
export interface DiffHunkWire {
  hunkNum: number;
  startLine: number;
  endLine: number;
  context: string;
  rawHeader: string;
  oldStart: number;
  newStart: number;
  rawLine: number;
}

/**
 * `get_file_diff`'s answer: the raw diff once, plus where its hunks start. The page expands
 * the lines itself (lib/diff), so the answer stays the size of the diff.
 */
export interface FileDiffWire {
  status: DiffStatus;
  showBothGutters: boolean;
  raw: string;
  hunks: DiffHunkWire[];
}

export type ParsedLine =
  | { type: "hunk"; hunkNum: number; startLine: number; endLine: number; context: string; rawHeader: string }
  | { type: "ctx"; line: string; oldNum: number; newNum: number }
  | { type: "add"; line: string; oldNum: null; newNum: number }
  | { type: "del"; line: string; oldNum: number; newNum: null }
  | { type: "no-newline" };

/** The diff of one file as the viewer draws it. */
export interface ParsedDiff {
  status: DiffStatus;
  parsed: ParsedLine[];
  showBothGutters: boolean;
  raw: string;
}

/** `discard_files`. */
export interface DiscardFilesResult {
  discarded: string[];
  failed: { file: string; error: string }[];
}

/** A stash row (`list_stashes`, `create_stash`). */
export interface StashRow {
  index: number;
  ref: string;
  message: string;
  date: string;
  oid: string;
}

/** `create_stash`: the new row, or only a message when it could not be listed. */
export type CreateStashResult = StashRow | { message: string; ref?: undefined };

export type { CommitGraphRow, GraphSegment } from "./graph/types";

/** A row of `get_commit_log`. `date` is in milliseconds since the epoch. */
export interface CommitRow {
  hash: string;
  shortHash: string;
  parents: string[];
  message: string;
  author: string;
  date: number;
  refs: string[];
  isStash: boolean;
}

/** `search_commits`: the matches, how many matched, and how many commits the history has. */
export interface CommitSearchResult {
  commits: CommitRow[];
  totalCount: number;
  repoTotalCount: number;
}

/**
 * `get_commit_log`'s answer, a compact form read back by `loadLogPage` / `decodeLogPage` of
 * @/lib/graph: one array per commit (a parent is its hash, or n for the commit n rows below
 * in the same answer; refs and the stash flag only where set) and one compact graph row per
 * commit; `cursor` while the whole history has chunks left.
 */
export interface CommitLogWire {
  commits: WireCommit[];
  graph: number[][];
  hasMore: boolean;
  cursor?: string;
}

export type WireCommit = [
  hash: string,
  shortHash: string,
  message: string,
  author: string,
  date: number,
  parents: (string | number)[],
  refs?: string[],
  isStash?: 1,
];

/** A row of `get_branches`. */
export interface BranchRow {
  name: string;
  current: boolean;
  ahead: number;
  behind: number;
  hasRemote: boolean;
  trackingRemote: string | null;
  remoteBranch: string | null;
  gitflowType?: string | null;
}

/** `generate_commit_message`: a message, or a text to show instead. */
export interface GeneratedMessage {
  message?: string;
  error?: string;
}

/** An entry of `get_config_list`. */
export interface ConfigListEntry {
  key: string;
  value: unknown;
  source?: string;
}

/** A workspace as the page stores it (local storage and the core's workspaces file). */
export interface WorkspaceTab {
  repoPath: string;
  customLabel?: string;
}

export interface Workspace {
  id: string;
  name: string;
  tabs: WorkspaceTab[];
  activeIndex: number;
  createdAt: string;
  updatedAt: string;
}

/** `get_branches`. */
export interface BranchList {
  branches: BranchRow[];
  gitflowConfig?: unknown;
}

/** A pull request as the tab keeps it (`list_prs`); only these fields are read here. */
export interface PullRequestRow {
  number?: number;
  title?: string;
  headRefName: string;
  state: string;
  [key: string]: unknown;
}

export interface ClassifiedKept {
  name: string;
  reason: string;
  [key: string]: unknown;
}

/** `get_branch_classification`. */
export interface BranchClassification {
  currentBranch: string;
  protected: string[];
  kept: ClassifiedKept[];
  safe: { branch: string; [key: string]: unknown }[];
  unsafe: { branch: string; [key: string]: unknown }[];
  [key: string]: unknown;
}

/** `list_worktrees`. */
export interface WorktreeList {
  worktrees: { path: string; head: string; branch: string; bare: boolean; detached: boolean; isMain: boolean }[];
}

/** An entry of `get_ci_summary_batch`. */
export interface CiSummary {
  branch: string;
  state: "success" | "failure" | "pending" | "neutral" | "unknown" | string;
}

/** `merge_preview`: what merging `sourceBranch` into the current branch would bring. */
export interface MergePreview {
  currentBranch: string;
  sourceBranch: string;
  commitCount: number;
  canFastForward: boolean;
}

/** One unmerged path (`get_conflict_files`, and the conflict answer of a merge or rebase). */
export interface ConflictFile {
  file: string;
  status?: string;
}

/**
 * `merge_branch`, `rebase_branch`: done, or stopped with conflicts to resolve. A result with
 * `success` false and no conflicts is a failure whose text is `message`.
 */
export interface OperationResult {
  success: boolean;
  message?: string;
  conflicts?: ConflictFile[];
  operation?: string;
  squash?: boolean;
}

/** `get_conflict_versions`: the file at index stages 1, 2, 3 and in the work tree (with markers). */
export interface ConflictVersions {
  base: string;
  ours: string;
  theirs: string;
  working: string;
  textMergeable?: boolean;
}

/** `bisect_mark`. */
export interface BisectMarkResult {
  done: boolean;
  [key: string]: unknown;
}

/** `deepen_repository`. */
export interface DeepenResult {
  isShallow: boolean;
  shallowCommitCount: number | null;
  shallowDepth: number | null;
}

/** `lfs_info`. */
export interface LfsInfo {
  totalTrackedFiles: number;
  downloadedFiles: number;
  [key: string]: unknown;
}

/** A row of `get_remotes`: `branches` are full names, "<remote>/<branch>". */
export interface RemoteRow {
  name: string;
  branches: string[];
}

/** A row of `get_tags`; `oid` is the tagged commit. */
export interface TagRow {
  name: string;
  hasLocal: boolean;
  hasRemote: boolean;
  oid?: string;
}

/** A stack of `stack_list`, its branches bottom first. */
export interface StackRow {
  name: string;
  base: string;
  branches: string[];
  [key: string]: unknown;
}

/** `stack_list`. */
export interface StackList {
  stacks: StackRow[];
}

/** `check_branch_safety`. */
export interface BranchSafetyReport {
  branch: string;
  hasUpstream: boolean;
  upstreamName?: string | null;
  existsOnRemote: boolean;
  mergedIntoHead: boolean;
  mergedInto: string[];
  squashMergedInto: string[];
  aheadOfUpstream: number;
  behindUpstream?: number;
  riskLevel: "safe" | "caution" | "unsafe" | "protected";
  risks: string[];
  safeReasons: string[];
  [key: string]: unknown;
}

/** `finish_feature`, `finish_hotfix`: done, or stopped on a conflict. */
export interface GitflowFinishResult {
  result: "success" | "conflict" | string;
  mergedInto?: string[];
  deletedBranch?: string;
  tag?: string;
  [key: string]: unknown;
}
