// The sidebar's lists: how they load, what the caches keep, and what each bus event sent by
// another view does to them. Pure apart from the calls and storage, so tests drive it directly.

import {
  readBranchList,
  readRemotes,
  readStashes,
  readTagRows,
} from "@/data/branches";
import { readSubmodules, readWorktrees } from "@/data/sidebarSections";
import { listStacks } from "@/data/stacks";
import { readJson, writeJson } from "@/lib/storage";
import type { BranchRow, RemoteRow, StackRow, StashRow, Submodule, TagRow, WorktreeRow } from "@/lib/types";
import type { GitflowConfig } from "@/views/branches/naming";
import { ChangeSequence, PatchOverlay, RecentInsertTracker } from "./overlay";
import { detectedGitflow } from "./tree";

export interface SidebarLists {
  branches: BranchRow[];
  remotes: RemoteRow[];
  tags: TagRow[];
  stashes: StashRow[];
}

export const cacheKeys = (repoPath: string) => ({
  branches: `korvane:sidebar:branches:${repoPath}`,
  remotes: `korvane:sidebar:remotes:${repoPath}`,
  tags: `korvane:sidebar:tags:${repoPath}`,
  stashes: `korvane:sidebar:stashes:${repoPath}`,
  gitflow: `korvane:sidebar:gitflow:${repoPath}`,
});

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** A `get_branches` answer (or its cached copy): an object with `branches`, or a bare list. */
export function branchRowsOf(value: unknown): BranchRow[] {
  if (Array.isArray(value)) return value as BranchRow[];
  if (typeof value === "object" && value !== null) return list<BranchRow>((value as { branches?: unknown }).branches);
  return [];
}

/** What the caches hold, read when the sidebar mounts so that it draws at once. */
export function readCaches(repoPath: string): { lists: SidebarLists; gitflow: GitflowConfig | null; hasBranchCache: boolean } {
  const keys = cacheKeys(repoPath);
  const stored = readJson<unknown>(keys.branches, null);
  const gitflow = readJson<GitflowConfig | null>(keys.gitflow, null);
  return {
    lists: {
      branches: branchRowsOf(stored),
      remotes: list(readJson(keys.remotes, [])),
      tags: list(readJson(keys.tags, [])),
      stashes: list(readJson(keys.stashes, [])),
    },
    gitflow: typeof gitflow === "object" && gitflow !== null ? gitflow : null,
    hasBranchCache: stored !== null,
  };
}

// ---- tag order ---------------------------------------------------------------------------

const VERSION = /^v?(\d+)\.(\d+)\.(\d+)/;

/** Versions first, newest first; then every other name in locale order. */
export function sortTags(tags: readonly TagRow[]): TagRow[] {
  const version = (name: string) => {
    const m = VERSION.exec(name);
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
  };
  return [...tags].sort((a, b) => {
    const va = version(a.name);
    const vb = version(b.name);
    if (va && vb) return vb[0] - va[0] || vb[1] - va[1] || vb[2] - va[2];
    if (va) return -1;
    if (vb) return 1;
    return a.name.localeCompare(b.name);
  });
}

// ---- the protections of optimistic changes -------------------------------------------------

/** What a load must not undo of the changes made on screen; one count numbers them all. */
export class SidebarTrackers {
  readonly branchOverlay: PatchOverlay<BranchRow>;
  readonly tagOverlay: PatchOverlay<TagRow>;
  readonly tagInserts: RecentInsertTracker<TagRow>;
  readonly stashInserts: RecentInsertTracker<StashRow>;
  private readonly sequence = new ChangeSequence();

  constructor(now: () => number = Date.now) {
    this.branchOverlay = new PatchOverlay<BranchRow>(this.sequence, now);
    this.tagOverlay = new PatchOverlay<TagRow>(this.sequence, now);
    this.tagInserts = new RecentInsertTracker<TagRow>((t) => t.name, this.sequence, now);
    this.stashInserts = new RecentInsertTracker<StashRow>((s) => s.oid, this.sequence, now);
  }

  /** The number a load beginning now carries to the structures above. */
  loadBegins(): number {
    return this.sequence.current();
  }

  /** Whether a tag change is held that a load's answer may end. */
  tagsPending(): boolean {
    return this.tagOverlay.holding() || this.tagInserts.holding();
  }
}

// ---- loads ---------------------------------------------------------------------------------

export interface BranchLoad {
  branches: BranchRow[];
  remotes: RemoteRow[];
  tags: TagRow[];
  gitflow: GitflowConfig | null;
}

/**
 * Branches, remotes and tags together. A failure of branches or remotes leaves every list as
 * it was (null). Tags are optional: a core without them, or a failed tag read, keeps the tags
 * on screen instead of holding back the branches. `onScreen` is read when the answers are in,
 * so that what changed on screen meanwhile is merged too.
 */
export async function loadBranchData(repoPath: string, onScreen: () => SidebarLists, trackers: SidebarTrackers): Promise<BranchLoad | null> {
  const began = trackers.loadBegins();
  // The answer ends every change made before this load began, so its tags must come from a
  // run begun now, not one shared with a read begun before a change still held.
  const tagsRead = readTagRows(repoPath, trackers.tagsPending()).then(
    (rows) => list<TagRow>(rows),
    () => null,
  );
  let branchAnswer: unknown;
  let remotes: RemoteRow[];
  try {
    [branchAnswer, remotes] = await Promise.all([readBranchList(repoPath), readRemotes(repoPath)]);
  } catch {
    return null;
  }
  const tags = await tagsRead;

  const rows = branchRowsOf(branchAnswer);
  const gitflow = Array.isArray(branchAnswer) ? null : detectedGitflow((branchAnswer as { gitflowConfig?: unknown }).gitflowConfig);
  const keys = cacheKeys(repoPath);
  writeJson(keys.branches, rows);
  writeJson(keys.remotes, remotes);
  writeJson(keys.gitflow, gitflow);

  const shown = onScreen();
  let shownTags = shown.tags;
  if (tags !== null) {
    const sorted = sortTags(tags);
    writeJson(keys.tags, sorted);
    shownTags = trackers.tagOverlay
      .apply(trackers.tagInserts.merge(sorted, shown.tags, began), began)
      .filter((t) => t.hasLocal || t.hasRemote);
  }
  return { branches: trackers.branchOverlay.apply(rows, began), remotes: list(remotes), tags: shownTags, gitflow };
}

/**
 * Stashes merged with the ones created on screen since the load began (`onScreen` is read
 * when the answer is in); null when the read failed.
 */
export async function loadStashes(repoPath: string, onScreen: () => readonly StashRow[], trackers: SidebarTrackers): Promise<StashRow[] | null> {
  const began = trackers.loadBegins();
  try {
    const rows = list<StashRow>(await readStashes(repoPath));
    writeJson(cacheKeys(repoPath).stashes, rows);
    return trackers.stashInserts.merge(rows, onScreen(), began);
  } catch {
    return null;
  }
}

/** The rows of a `stack_list` answer. */
export function stackRows(value: { stacks?: unknown } | null | undefined): StackRow[] {
  return list<StackRow>(value?.stacks);
}

/** Stacks; none when they cannot be read. */
export async function loadStacks(repoPath: string): Promise<StackRow[]> {
  try {
    return stackRows(await listStacks(repoPath));
  } catch {
    return [];
  }
}

/** Worktrees and submodules, read apart: a failure of one gives an empty list of it alone. */
export async function loadWorkspace(repoPath: string): Promise<{ worktrees: WorktreeRow[]; submodules: Submodule[] }> {
  const [worktrees, submodules] = await Promise.all([
    readWorktrees(repoPath).then((v) => list<WorktreeRow>(v?.worktrees), () => []),
    readSubmodules(repoPath).then((v) => list<Submodule>(v?.submodules), () => []),
  ]);
  return { worktrees, submodules };
}

// ---- bus events ------------------------------------------------------------------------------

export type SidebarEvent =
  | { event: "tag-created"; payload: { name: string; pushed?: boolean; oid?: string } }
  | { event: "tag-updated"; payload: { name: string } & Partial<TagRow> }
  | { event: "tag-removed"; payload: { name: string; deletedLocal: boolean; deletedRemote: boolean } }
  | { event: "stash-created"; payload: StashRow }
  | { event: "stash-dropped"; payload: { index: number } }
  | { event: "stash-renamed"; payload: { oid: string; message: string } }
  | { event: "branch-removed"; payload: { branch: string } }
  | { event: "remote-branch-removed"; payload: { remote: string; branch: string } }
  | { event: "branch-patch"; payload: { branch: string } & Partial<BranchRow> };

export const SIDEBAR_EVENTS: SidebarEvent["event"][] = [
  "tag-created",
  "tag-updated",
  "tag-removed",
  "stash-created",
  "stash-dropped",
  "stash-renamed",
  "branch-removed",
  "remote-branch-removed",
  "branch-patch",
];

function withoutKey<T extends object, K extends keyof T>(value: T, key: K): Omit<T, K> {
  const copy = { ...value };
  delete copy[key];
  return copy;
}

/** The lists after one event; the trackers remember what a later load must not undo. */
export function applySidebarEvent(lists: SidebarLists, e: SidebarEvent, trackers: SidebarTrackers): SidebarLists {
  switch (e.event) {
    case "tag-created": {
      const { name, pushed, oid } = e.payload;
      trackers.tagInserts.track(name);
      // A tag made again after a removal is no longer one a load must keep away.
      trackers.tagOverlay.forget(name);
      if (lists.tags.some((t) => t.name === name)) return lists;
      return { ...lists, tags: sortTags([...lists.tags, { name, hasLocal: true, hasRemote: pushed === true, oid: oid ?? "" }]) };
    }
    case "tag-updated": {
      const fields = withoutKey(e.payload, "name");
      trackers.tagOverlay.record(e.payload.name, fields);
      return { ...lists, tags: lists.tags.map((t) => (t.name === e.payload.name ? { ...t, ...fields } : t)) };
    }
    case "tag-removed": {
      const { name, deletedLocal, deletedRemote } = e.payload;
      if (deletedLocal !== false && deletedRemote !== false) {
        // A load that began before the removal (the watcher sees the local ref go while the
        // remote one is still being deleted) would bring the row back as remote-only.
        trackers.tagOverlay.record(name, { hasLocal: false, hasRemote: false });
        return { ...lists, tags: lists.tags.filter((t) => t.name !== name) };
      }
      const fields: Partial<TagRow> = {};
      if (deletedLocal) fields.hasLocal = false;
      if (deletedRemote) fields.hasRemote = false;
      trackers.tagOverlay.record(name, fields);
      return {
        ...lists,
        tags: lists.tags
          .map((t) => (t.name === name ? { ...t, ...fields } : t))
          .filter((t) => t.hasLocal || t.hasRemote),
      };
    }
    case "stash-created": {
      trackers.stashInserts.track(e.payload.oid);
      if (lists.stashes.some((s) => s.oid === e.payload.oid)) return lists;
      return { ...lists, stashes: [e.payload, ...lists.stashes] };
    }
    case "stash-dropped":
      // A position in the list, not a stash's own index field.
      return { ...lists, stashes: lists.stashes.filter((_, i) => i !== e.payload.index) };
    case "stash-renamed":
      return {
        ...lists,
        stashes: lists.stashes.map((s) => (s.oid === e.payload.oid ? { ...s, message: e.payload.message } : s)),
      };
    case "branch-removed":
      return { ...lists, branches: lists.branches.filter((b) => b.name !== e.payload.branch) };
    case "remote-branch-removed": {
      const full = `${e.payload.remote}/${e.payload.branch}`;
      return {
        ...lists,
        remotes: lists.remotes.map((r) =>
          r.name === e.payload.remote ? { ...r, branches: r.branches.filter((b) => b !== full) } : r,
        ),
      };
    }
    case "branch-patch": {
      const fields = withoutKey(e.payload, "branch") as Partial<BranchRow>;
      trackers.branchOverlay.record(e.payload.branch, fields);
      return {
        ...lists,
        branches: lists.branches.map((b) => (b.name === e.payload.branch ? { ...b, ...fields } : b)),
      };
    }
  }
}

/** Whether a payload has the shape its event needs; events may come from another window. */
export function wellFormed(e: { event: string; payload: unknown }): e is SidebarEvent {
  const p = e.payload as Record<string, unknown> | null;
  if (typeof p !== "object" || p === null) return false;
  switch (e.event) {
    case "tag-created":
    case "tag-updated":
    case "tag-removed":
      return typeof p.name === "string";
    case "stash-created":
      return typeof p.oid === "string";
    case "stash-dropped":
      return typeof p.index === "number";
    case "stash-renamed":
      return typeof p.oid === "string" && typeof p.message === "string";
    case "branch-removed":
    case "branch-patch":
      return typeof p.branch === "string";
    case "remote-branch-removed":
      return typeof p.remote === "string" && typeof p.branch === "string";
    default:
      return false;
  }
}
