// The commit log's own rules over the loaded rows: which list to keep, the tags that live only
// on the remote, which row the sidebar points at, where the selection moves. No React here.

import type { CommitRow, TagRow } from "@/lib/types";

export const PAGE_SIZE = 300;

const TAG_PREFIX = "tag: ";
const HEAD_ARROW = "HEAD -> ";
/** Remote-only tags are filed under this many leading characters of their commit's hash. */
const HASH_KEY_LENGTH = 7;

/** Whether `next` must replace `current`: another length, or any hash or refs differing. */
export function listChanged(current: readonly CommitRow[], next: readonly CommitRow[]): boolean {
  if (current.length !== next.length) return true;
  for (let i = 0; i < next.length; i++) {
    const a = current[i];
    const b = next[i];
    if (a.hash !== b.hash || !sameRefs(a.refs, b.refs)) return true;
  }
  return false;
}

function sameRefs(a: readonly string[] | undefined, b: readonly string[] | undefined): boolean {
  const x = a ?? [];
  const y = b ?? [];
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/** The first loaded commit checked out (a branch or a detached HEAD); -1 when none is loaded. */
export function findHeadIndex(commits: readonly CommitRow[]): number {
  for (let i = 0; i < commits.length; i++) {
    if (commits[i].refs?.some((r) => r === "HEAD" || r.startsWith(HEAD_ARROW))) return i;
  }
  return -1;
}

// ---- tags ----------------------------------------------------------------------------------

export interface TagSets {
  localOnly: ReadonlySet<string>;
  remoteOnly: ReadonlySet<string>;
  /** Hash prefix → the remote-only tag names on that commit. */
  remoteByHash: ReadonlyMap<string, readonly string[]>;
}

export const NO_TAGS: TagSets = { localOnly: new Set(), remoteOnly: new Set(), remoteByHash: new Map() };

export function tagSetsFrom(rows: readonly TagRow[]): TagSets {
  const localOnly = new Set<string>();
  const remoteOnly = new Set<string>();
  const remoteByHash = new Map<string, string[]>();
  for (const t of rows) {
    if (t.hasLocal && !t.hasRemote) localOnly.add(t.name);
    if (t.hasRemote && !t.hasLocal) {
      remoteOnly.add(t.name);
      if (t.oid) addToMap(remoteByHash, t.oid.slice(0, HASH_KEY_LENGTH), t.name);
    }
  }
  return { localOnly, remoteOnly, remoteByHash };
}

function addToMap(map: Map<string, string[]>, key: string, name: string) {
  const names = map.get(key);
  if (!names) map.set(key, [name]);
  else if (!names.includes(name)) names.push(name);
}

function withoutName(map: ReadonlyMap<string, readonly string[]>, name: string): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const [key, names] of map) {
    const kept = names.filter((n) => n !== name);
    if (kept.length > 0) out.set(key, kept);
  }
  return out;
}

/**
 * Gives each commit the remote-only tags filed under its hash that it does not carry yet,
 * after its own refs. Commits that gain nothing stay the same objects.
 */
export function applyRemoteTags(commits: readonly CommitRow[], remoteByHash: ReadonlyMap<string, readonly string[]>): CommitRow[] {
  if (remoteByHash.size === 0) return commits as CommitRow[];
  let out: CommitRow[] | null = null;
  for (let i = 0; i < commits.length; i++) {
    const c = commits[i];
    const names = remoteByHash.get(c.hash.slice(0, HASH_KEY_LENGTH));
    if (!names) continue;
    const refs = c.refs ?? [];
    const missing = names.map((n) => TAG_PREFIX + n).filter((r) => !refs.includes(r));
    if (missing.length === 0) continue;
    out ??= commits.slice();
    out[i] = { ...c, refs: [...refs, ...missing] };
  }
  return out ?? (commits as CommitRow[]);
}

/**
 * A tag just created here, shown on its commit before the next load brings it: the ref
 * "tag: {name}" after the commit's own refs. The list is the same object when the commit is
 * not loaded or already carries the tag.
 */
export function addTagRef(commits: readonly CommitRow[], hash: string, name: string): CommitRow[] {
  const ref = TAG_PREFIX + name;
  const i = commits.findIndex((c) => c.hash === hash);
  if (i < 0 || commits[i].refs?.includes(ref)) return commits as CommitRow[];
  const out = commits.slice();
  out[i] = { ...commits[i], refs: [...(commits[i].refs ?? []), ref] };
  return out;
}

/** Drops the ref "tag: {name}" from every commit; untouched commits stay the same objects. */
export function removeTagRef(commits: readonly CommitRow[], name: string): CommitRow[] {
  const ref = TAG_PREFIX + name;
  let out: CommitRow[] | null = null;
  for (let i = 0; i < commits.length; i++) {
    const c = commits[i];
    if (!c.refs?.includes(ref)) continue;
    out ??= commits.slice();
    out[i] = { ...c, refs: c.refs.filter((r) => r !== ref) };
  }
  return out ?? (commits as CommitRow[]);
}

export interface TagUpdated {
  name: string;
  hasLocal: boolean;
  hasRemote: boolean;
}

export interface TagRemoved {
  name: string;
  deletedLocal: boolean;
  deletedRemote: boolean;
}

export interface TagEventResult {
  tags: TagSets;
  commits: CommitRow[];
}

export function onTagUpdated(tags: TagSets, commits: CommitRow[], e: TagUpdated): TagEventResult {
  let { localOnly, remoteOnly, remoteByHash } = tags;
  if (e.hasRemote && localOnly.has(e.name)) localOnly = setWithout(localOnly, e.name);
  if (!e.hasLocal) return { tags: { localOnly, remoteOnly, remoteByHash }, commits };
  remoteOnly = setWithout(remoteOnly, e.name);
  remoteByHash = withoutName(remoteByHash, e.name);
  return { tags: { localOnly, remoteOnly, remoteByHash }, commits: removeTagRef(commits, e.name) };
}

export function onTagRemoved(tags: TagSets, commits: CommitRow[], e: TagRemoved): TagEventResult {
  let { localOnly, remoteOnly, remoteByHash } = tags;
  if (e.deletedLocal) localOnly = setWithout(localOnly, e.name);
  if (e.deletedLocal && !e.deletedRemote) {
    remoteOnly = new Set(remoteOnly).add(e.name);
    const carrier = commits.find((c) => c.refs?.includes(TAG_PREFIX + e.name));
    if (carrier) {
      const map = withoutName(remoteByHash, e.name);
      addToMap(map, carrier.hash.slice(0, HASH_KEY_LENGTH), e.name);
      remoteByHash = map;
    }
  }
  if (e.deletedRemote) {
    remoteOnly = setWithout(remoteOnly, e.name);
    remoteByHash = withoutName(remoteByHash, e.name);
    commits = removeTagRef(commits, e.name);
  }
  return { tags: { localOnly, remoteOnly, remoteByHash }, commits };
}

function setWithout(set: ReadonlySet<string>, name: string): ReadonlySet<string> {
  if (!set.has(name)) return set;
  const out = new Set(set);
  out.delete(name);
  return out;
}

/** "stash-renamed": the stash row of `oid` takes the new message. */
export function renameStash(commits: CommitRow[], oid: string, message: string): CommitRow[] {
  const i = commits.findIndex((c) => c.hash === oid);
  if (i < 0 || commits[i].message === message) return commits;
  const out = commits.slice();
  out[i] = { ...commits[i], message };
  return out;
}

// ---- refs as badges ------------------------------------------------------------------------

export type RefBadge =
  | { kind: "head"; text: string }
  | { kind: "branch-head"; text: string }
  | { kind: "tag"; text: string; localOnly: boolean; remoteOnly: boolean }
  | { kind: "ref"; text: string };

export function refBadge(ref: string, tags: TagSets): RefBadge {
  if (ref === "HEAD") return { kind: "head", text: "HEAD" };
  if (ref.startsWith(HEAD_ARROW)) return { kind: "branch-head", text: ref.slice(HEAD_ARROW.length) };
  if (ref.startsWith(TAG_PREFIX)) {
    const name = ref.slice(TAG_PREFIX.length);
    return { kind: "tag", text: name, localOnly: tags.localOnly.has(name), remoteOnly: tags.remoteOnly.has(name) };
  }
  return { kind: "ref", text: ref };
}

// ---- the sidebar and the selection -----------------------------------------------------------

/** The first loaded commit the sidebar selection ("tag:NAME" or a branch name) points at; -1 when none. */
export function sidebarMatchIndex(commits: readonly CommitRow[], selected: string | null): number {
  if (!selected) return -1;
  if (selected.startsWith("tag:")) {
    const ref = TAG_PREFIX + selected.slice("tag:".length);
    return commits.findIndex((c) => c.refs?.includes(ref));
  }
  const head = HEAD_ARROW + selected;
  return commits.findIndex((c) => c.refs?.some((r) => r === selected || r === head));
}

/**
 * The index one step up or down from `current` (-1 for the uncommitted-changes row or no
 * selection). The uncommitted-changes row is reachable only while the working tree is dirty.
 */
export function stepSelection(current: number, direction: -1 | 1, count: number, dirty: boolean): number {
  const lowest = dirty ? -1 : 0;
  if (direction < 0) return Math.max(lowest, current - 1);
  return Math.min(count - 1, current + 1);
}

/**
 * The local branch names, guessed from the loaded refs: checked-out names are local; a ref that
 * ends in one of them after some prefix ("origin/") marks that prefix as a remote's; every
 * other non-tag ref not under such a prefix is local too.
 */
export function localBranchNames(commits: readonly CommitRow[]): Set<string> {
  const heads = new Set<string>();
  const plain: string[] = [];
  for (const c of commits) {
    for (const r of c.refs ?? []) {
      if (r.startsWith(HEAD_ARROW)) heads.add(r.slice(HEAD_ARROW.length));
      else if (r !== "HEAD" && !r.startsWith(TAG_PREFIX)) plain.push(r);
    }
  }
  const prefixes = new Set<string>();
  for (const r of plain) {
    for (const h of heads) {
      if (r.length > h.length && r.endsWith(h)) prefixes.add(r.slice(0, r.length - h.length));
    }
  }
  const local = new Set(heads);
  for (const r of plain) {
    let remote = false;
    for (const p of prefixes) {
      if (r.startsWith(p)) {
        remote = true;
        break;
      }
    }
    if (!remote) local.add(r);
  }
  return local;
}

// ---- dates ---------------------------------------------------------------------------------

const DAY_MS = 86_400_000;
const MONTHS = new Intl.DateTimeFormat("en-GB", { month: "short" });

function twoDigits(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** Local calendar days from `then` to `now` (daylight-saving days count as one). */
function calendarDaysBetween(then: Date, now: Date): number {
  const a = Date.UTC(then.getFullYear(), then.getMonth(), then.getDate());
  const b = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((b - a) / DAY_MS);
}

/** "Today at 09:07", "Yesterday at 09:07", else "5 Mar 2024 at 09:07"; anything unreadable as it came. */
export function formatLogDate(date: number, nowMs: number = Date.now()): string {
  const d = new Date(date);
  if (typeof date !== "number" || Number.isNaN(d.getTime())) return String(date);
  const time = `${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}`;
  const days = calendarDaysBetween(d, new Date(nowMs));
  if (days === 0) return `Today at ${time}`;
  if (days === 1) return `Yesterday at ${time}`;
  return `${d.getDate()} ${MONTHS.format(d)} ${d.getFullYear()} at ${time}`;
}

// ---- issue references ----------------------------------------------------------------------

export type MessagePart = { text: string } | { text: string; issue: number };

const ISSUE_REF = /#(\d+)|GH-(\d+)/gi;

/** The message cut into plain text and issue references ("#12", "GH-12" in any case). */
export function splitIssueRefs(message: string): MessagePart[] {
  const parts: MessagePart[] = [];
  let last = 0;
  for (const m of message.matchAll(ISSUE_REF)) {
    const start = m.index ?? 0;
    if (start > last) parts.push({ text: message.slice(last, start) });
    parts.push({ text: m[0], issue: Number(m[1] ?? m[2]) });
    last = start + m[0].length;
  }
  if (last < message.length) parts.push({ text: message.slice(last) });
  return parts;
}
