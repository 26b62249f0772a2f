// The issues view's rules without React: which issues the list keeps and in what order, the
// filter menus' choices, the counts per state, the relationships panel, the stored sub-view and
// what a new issue's follow-up steps left undone.

import type { FollowUp } from "@/data/issues";
import { readJson, writeJson } from "@/lib/storage";
import type * as T from "@/lib/types";
import { safeLabelColour } from "../labelColour";

export type IssueState = "open" | "closed";
export type IssueSort = "newest" | "oldest" | "most-commented" | "least-commented" | "recently-updated" | "least-recently-updated";
export type IssueSubview = "list" | "detail" | "create";

export const SORT_LABELS: readonly { key: IssueSort; label: string }[] = [
  { key: "newest", label: "Newest" },
  { key: "oldest", label: "Oldest" },
  { key: "most-commented", label: "Most commented" },
  { key: "least-commented", label: "Least commented" },
  { key: "recently-updated", label: "Recently updated" },
  { key: "least-recently-updated", label: "Least recently updated" },
];

export const sortLabel = (key: IssueSort): string => SORT_LABELS.find((s) => s.key === key)?.label ?? "Newest";

const TYPE_COLOURS: Record<string, string> = {
  gray: "#6b7280",
  blue: "#3b82f6",
  green: "#22c55e",
  yellow: "#eab308",
  orange: "#f97316",
  red: "#ef4444",
  pink: "#ec4899",
  purple: "#a855f7",
};

/** An issue type's colour name as CSS; an unknown name is grey (the name never reaches CSS). */
export function typeColour(name: string | null | undefined): string {
  return (name && Object.hasOwn(TYPE_COLOURS, name.toLowerCase()) ? TYPE_COLOURS[name.toLowerCase()] : undefined) ?? TYPE_COLOURS.gray;
}

/** A label chip's colours; the border is stronger in the list ("50") than in the side panel ("40"). */
export function chipStyle(colour: string | null | undefined, border: "50" | "40"): { backgroundColor: string; color: string; borderColor: string } {
  const hex = safeLabelColour(colour);
  return { backgroundColor: `#${hex}20`, color: `#${hex}`, borderColor: `#${hex}${border}` };
}

export const isOpen = (issue: Pick<T.GithubIssue, "state">): boolean => issue.state.toLowerCase() === "open";

export interface ListFilters {
  author: string | null;
  type: string | null;
  search: string;
}

/** Whether `issue` answers the search text: title, "#number" or a label name, ignoring case. */
export function matchesSearch(issue: T.GithubIssue, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (!q) return true;
  if (issue.title.toLowerCase().includes(q)) return true;
  if (`#${issue.number}`.includes(q)) return true;
  return issue.labels.some((l) => l.name.toLowerCase().includes(q));
}

const time = (iso: string | null | undefined): number => {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(t) ? t : 0;
};

const COMPARE: Record<IssueSort, (a: T.GithubIssue, b: T.GithubIssue) => number> = {
  newest: (a, b) => time(b.createdAt) - time(a.createdAt),
  oldest: (a, b) => time(a.createdAt) - time(b.createdAt),
  "most-commented": (a, b) => b.comments - a.comments,
  "least-commented": (a, b) => a.comments - b.comments,
  "recently-updated": (a, b) => time(b.updatedAt) - time(a.updatedAt),
  "least-recently-updated": (a, b) => time(a.updatedAt) - time(b.updatedAt),
};

/** The rows shown: author, type and search narrow the loaded list; a stable sort of a copy. */
export function shownIssues(issues: readonly T.GithubIssue[], f: ListFilters, sort: IssueSort): T.GithubIssue[] {
  const kept = issues.filter(
    (i) =>
      (f.author === null || i.author?.login === f.author) &&
      (f.type === null || i.issueType?.name === f.type) &&
      matchesSearch(i, f.search),
  );
  return kept.sort(COMPARE[sort] ?? COMPARE.newest);
}

export interface FilterOptions {
  types: T.IssueType[];
  authors: string[];
  labels: T.IssueLabel[];
}

/** The filter menus' entries, taken from the loaded list. */
export function filterOptions(issues: readonly T.GithubIssue[]): FilterOptions {
  const types = new Map<string, T.IssueType>();
  const authors = new Set<string>();
  const labels = new Map<string, T.IssueLabel>();
  for (const i of issues) {
    if (i.issueType && !types.has(i.issueType.name)) types.set(i.issueType.name, i.issueType);
    if (i.author?.login) authors.add(i.author.login);
    for (const l of i.labels) if (!labels.has(l.name)) labels.set(l.name, l);
  }
  return {
    types: [...types.values()],
    authors: [...authors].sort((a, b) => a.localeCompare(b)),
    labels: [...labels.values()].sort((a, b) => a.name.localeCompare(b.name)),
  };
}

/** A state's count: every issue of the answer, or only the chosen author's. */
export function countFor(answer: readonly T.GithubIssue[] | null | undefined, author: string | null): number {
  if (!Array.isArray(answer)) return 0;
  return author === null ? answer.length : answer.filter((i) => i.author?.login === author).length;
}

/** The arguments of the two count requests: the list's label, and the state each counts. */
export function countRequests(repoPath: string, label: string | null): { repoPath: string; labels: string | null; assignee: null; milestone: null; state: IssueState }[] {
  return (["open", "closed"] as const).map((state) => ({ repoPath, labels: label, assignee: null, milestone: null, state }));
}

// ---- relationships ---------------------------------------------------------------------------

export type PrTone = "merged" | "closed" | "draft" | "open";

export function linkedPrTone(pr: T.LinkedPr): PrTone {
  const state = pr.state.toLowerCase();
  if (state === "merged") return "merged";
  if (state === "closed") return "closed";
  return pr.isDraft ? "draft" : "open";
}

export interface Relationships {
  parent: T.SubIssueRef | null;
  subIssues: { ref: T.SubIssueRef; open: boolean }[];
  /** "(completed/total)" after "Sub-issues" when the issue carries a summary. */
  subSummary: string | null;
  prs: { pr: T.LinkedPr; tone: PrTone; draftBadge: boolean }[];
  empty: boolean;
}

export function relationships(
  parent: T.SubIssueRef | null,
  subs: readonly T.SubIssueRef[],
  prs: readonly T.LinkedPr[],
  summary: T.SubIssuesSummary | null,
): Relationships {
  const subIssues = (Array.isArray(subs) ? subs : []).map((ref) => ({ ref, open: isOpen(ref) }));
  const linked = (Array.isArray(prs) ? prs : []).map((pr) => {
    const tone = linkedPrTone(pr);
    return { pr, tone, draftBadge: tone === "draft" };
  });
  return {
    parent: parent ?? null,
    subIssues,
    subSummary: summary ? `(${summary.completed}/${summary.total})` : null,
    prs: linked,
    empty: !parent && subIssues.length === 0 && linked.length === 0,
  };
}

// ---- sub-view memory -------------------------------------------------------------------------

const subviewKey = (repo: string) => `korvane:issueSubview:${repo}`;

export interface StoredSubview {
  view: IssueSubview;
  issueNumber?: number;
}

export function readSubview(repo: string): StoredSubview {
  const stored = readJson<unknown>(subviewKey(repo), null);
  if (!stored || typeof stored !== "object") return { view: "list" };
  const { view, issueNumber } = stored as { view?: unknown; issueNumber?: unknown };
  if (view === "detail" && typeof issueNumber === "number" && Number.isInteger(issueNumber) && issueNumber > 0) return { view, issueNumber };
  if (view === "create") return { view };
  return { view: "list" };
}

/** Stores the sub-view; a detail only once its issue is known. */
export function storeSubview(repo: string, view: IssueSubview, issue: T.GithubIssue | null): void {
  if (view === "detail") {
    if (issue) writeJson(subviewKey(repo), { view, issueNumber: issue.number });
    return;
  }
  writeJson(subviewKey(repo), { view });
}

// ---- creation --------------------------------------------------------------------------------

/**
 * The toast after a creation: plain when every chosen extra was applied, else a warning naming
 * what is missing (the issue itself exists either way).
 */
export function creationToast(failed: readonly { step: FollowUp; name: string }[]): { kind: "success" | "warning"; title: string; description?: string } {
  if (failed.length === 0) return { kind: "success", title: "Issue created" };
  const parts = failed.map((f) => (f.step === "milestone" ? `milestone ${f.name}` : f.step === "type" ? `type ${f.name}` : `project ${f.name}`));
  return { kind: "warning", title: "Issue created with problems", description: `Not applied: ${parts.join(", ")}` };
}

/** Toggles `item` in `list` by key. */
export function toggled<V>(list: readonly V[], item: V, key: (v: V) => string): V[] {
  const k = key(item);
  return list.some((v) => key(v) === k) ? list.filter((v) => key(v) !== k) : [...list, item];
}

/**
 * The branches a branch for an issue may start from, the repository's default branch first
 * (the choice a new branch should start from, whatever is checked out), then the others by name.
 */
export function startPointOptions(branches: readonly { name: string }[], defaultBranch: string | null): string[] {
  const names = [...new Set(branches.map((b) => b.name).filter((n) => n !== ""))].sort((a, b) => a.localeCompare(b));
  if (defaultBranch === null || defaultBranch === "") return names;
  return [defaultBranch, ...names.filter((n) => n !== defaultBranch)];
}
