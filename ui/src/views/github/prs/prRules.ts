// The pull-request view's rules without React: which rows a filter keeps and in what order, how
// two states' answers fold into one list, and what the creation form says about pushing.

import type { PullRequestRow, RemoteRow } from "@/lib/types";

export type PrStateFilter = "open" | "closed";
export type PrSort = "newest" | "oldest" | "most-commented" | "least-commented" | "recently-updated" | "least-recently-updated";

export const SORT_LABELS: readonly { key: PrSort; label: string }[] = [
  { key: "newest", label: "Newest" },
  { key: "oldest", label: "Oldest" },
  { key: "most-commented", label: "Most commented" },
  { key: "least-commented", label: "Least commented" },
  { key: "recently-updated", label: "Recently updated" },
  { key: "least-recently-updated", label: "Least recently updated" },
];

export function isClosedState(pr: PullRequestRow): boolean {
  return pr.state === "CLOSED" || pr.state === "MERGED";
}

export function inState(pr: PullRequestRow, state: PrStateFilter): boolean {
  return state === "open" ? pr.state === "OPEN" : isClosedState(pr);
}

/** The colour a row's icon and border take: a draft is neutral, an unknown CI counts as passing. */
export type RowCi = "neutral" | "failure" | "pending" | "success";

export function rowCi(pr: PullRequestRow, ciState: string | undefined): RowCi {
  if (pr.isDraft) return "neutral";
  if (ciState === "failure" || ciState === "pending") return ciState;
  return "success";
}

/** The watcher's summaries with the list's own answers on top (the list is fresher). */
export function mergedCi(watcher: ReadonlyMap<string, string>, fromList: ReadonlyMap<string, string>): Map<string, string> {
  const merged = new Map(watcher);
  for (const [branch, state] of fromList) merged.set(branch, state);
  return merged;
}

export interface PrFilters {
  state: PrStateFilter;
  label: string | null;
  author: string | null;
}

export function filterPrs(prs: readonly PullRequestRow[], f: PrFilters): PullRequestRow[] {
  return prs.filter(
    (pr) =>
      inState(pr, f.state) &&
      (f.label === null || pr.labels.some((l) => l.name === f.label)) &&
      (f.author === null || pr.author?.login === f.author),
  );
}

const time = (iso: string | null | undefined): number => {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(t) ? t : 0;
};
const commentCount = (pr: PullRequestRow): number => (Array.isArray(pr.comments) ? pr.comments.length : 0);

/** A stable sort; ties keep the list's order. */
export function sortPrs(prs: readonly PullRequestRow[], sort: PrSort): PullRequestRow[] {
  const key: (pr: PullRequestRow) => number = {
    newest: (pr: PullRequestRow) => -time(pr.createdAt),
    oldest: (pr: PullRequestRow) => time(pr.createdAt),
    "most-commented": (pr: PullRequestRow) => -commentCount(pr),
    "least-commented": (pr: PullRequestRow) => commentCount(pr),
    "recently-updated": (pr: PullRequestRow) => -time(pr.updatedAt),
    "least-recently-updated": (pr: PullRequestRow) => time(pr.updatedAt),
  }[sort];
  return prs
    .map((pr, index) => ({ pr, index, k: key(pr) }))
    .sort((a, b) => a.k - b.k || a.index - b.index)
    .map((e) => e.pr);
}

/** The distinct labels by name, sorted, with the colour of the first seen. */
export function distinctLabels(prs: readonly PullRequestRow[]): { name: string; color: string }[] {
  const byName = new Map<string, string>();
  for (const pr of prs) for (const l of pr.labels ?? []) if (!byName.has(l.name)) byName.set(l.name, l.color);
  return [...byName].map(([name, color]) => ({ name, color })).sort((a, b) => a.name.localeCompare(b.name));
}

export function distinctAuthors(prs: readonly PullRequestRow[]): string[] {
  return [...new Set(prs.map((pr) => pr.author?.login).filter((l): l is string => !!l))].sort((a, b) => a.localeCompare(b));
}

/**
 * The combined list after one state's answer: the previous order kept, every entry of that
 * state replaced by its merged version, new ones appended; no number twice. A row that left
 * this state's answer stays until the other state's answer brings its new form.
 */
export function foldStateAnswer(
  previous: readonly PullRequestRow[],
  state: PrStateFilter,
  answer: readonly PullRequestRow[],
  mergeTracked: (loaded: readonly PullRequestRow[], onScreen: readonly PullRequestRow[]) => PullRequestRow[] = (l) => [...l],
): PullRequestRow[] {
  const merged = mergeTracked(answer, previous.filter((pr) => inState(pr, state)));
  const mergedByNumber = new Map(merged.map((pr) => [pr.number, pr]));
  const seen = new Set<number>();
  const out: PullRequestRow[] = [];
  for (const pr of previous) {
    if (seen.has(pr.number)) continue;
    seen.add(pr.number);
    out.push(mergedByNumber.get(pr.number) ?? pr);
  }
  for (const pr of merged) {
    if (seen.has(pr.number)) continue;
    seen.add(pr.number);
    out.push(pr);
  }
  return out;
}

export { safeLabelColour } from "../labelColour";

export { isWebUrl } from "../links";

// ---- the creation form ----------------------------------------------------------------

export interface PushNeed {
  hasUpstream: boolean;
  aheadCount: number;
}

export function needsPush(status: PushNeed | null | undefined): boolean {
  if (!status) return false;
  return !status.hasUpstream || status.aheadCount > 0;
}

export function pushNotice(status: PushNeed): string {
  if (!status.hasUpstream) return "This branch hasn't been pushed yet. It will be pushed to origin when you create the PR.";
  const n = status.aheadCount;
  return `This branch has ${n} unpushed ${n === 1 ? "commit" : "commits"}. They will be pushed to origin when you create the PR.`;
}

export const plural = (n: number, word: string): string => `${n} ${word}${n === 1 ? "" : "s"}`;

/** Every remote's branch names without the remote's prefix, each once, in order of appearance. */
export function baseCandidates(remotes: readonly RemoteRow[]): string[] {
  const out = new Set<string>();
  for (const remote of remotes) {
    const prefix = `${remote.name}/`;
    for (const branch of remote.branches ?? []) {
      const name = branch.startsWith(prefix) ? branch.slice(prefix.length) : branch;
      if (name && name !== "HEAD") out.add(name);
    }
  }
  return [...out];
}

/** The picker's order: protected branches first, each group alphabetical; a case-blind filter. */
export function pickerBranches(candidates: readonly string[], protectedBranches: readonly string[], filter: string): { name: string; protected: boolean }[] {
  const needle = filter.trim().toLowerCase();
  const isProtected = new Set(protectedBranches);
  const kept = candidates.filter((name) => name.toLowerCase().includes(needle));
  const alpha = (a: string, b: string) => a.localeCompare(b);
  const prot = kept.filter((n) => isProtected.has(n)).sort(alpha);
  const rest = kept.filter((n) => !isProtected.has(n)).sort(alpha);
  return [...prot.map((name) => ({ name, protected: true })), ...rest.map((name) => ({ name, protected: false }))];
}

// ---- sub-view and drafts --------------------------------------------------------------

export type PrSubview = "list" | "create" | "detail";

export interface PrDraft {
  view: string;
  title: string;
  body: string;
  base: string;
  draft: boolean;
  baseDetected: boolean;
  branch: string;
  updatedAt: number;
}

/** A stored draft's view: only "list" or "create", and a blank "create" draft is the list. */
export function draftView(draft: Partial<PrDraft> | null | undefined): "list" | "create" {
  if (!draft || draft.view !== "create") return "list";
  const blank = !(draft.title ?? "").trim() && !(draft.body ?? "").trim();
  return blank ? "list" : "create";
}

export interface StoredSubview {
  view?: unknown;
  prNumber?: unknown;
}

/** Which sub-view opens, and the pull request it shows when it is the detail. */
export function initialSubview(
  initialCreate: boolean,
  stored: StoredSubview | null,
  cached: readonly PullRequestRow[],
  draft: Partial<PrDraft> | null,
): { view: PrSubview; pr: PullRequestRow | null } {
  if (initialCreate) return { view: "create", pr: null };
  if (stored && stored.view === "detail" && typeof stored.prNumber === "number") {
    const pr = cached.find((p) => p.number === stored.prNumber);
    if (pr) return { view: "detail", pr };
  }
  return { view: draftView(draft), pr: null };
}
