import type { CiState, CommitStats, DateCount, HourCount, RepoSummary } from "@/lib/types";

export const CHART_PALETTE = [
  "#a78bfa",
  "#60a5fa",
  "#34d399",
  "#fbbf24",
  "#f87171",
  "#fb923c",
  "#818cf8",
  "#2dd4bf",
  "#e879f9",
  "#f472b6",
] as const;

export const OFF_HOURS_COLOUR = "#4b5563";

export const RANGES: readonly { days: number; label: string }[] = [
  { days: 1, label: "1 day" },
  { days: 7, label: "7 days" },
  { days: 14, label: "14 days" },
  { days: 30, label: "30 days" },
  { days: 90, label: "90 days" },
  { days: 180, label: "6 months" },
  { days: 365, label: "1 year" },
];

export function lastPathComponent(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : path;
}

/** Whether a repository card deserves attention: work not committed, commits to pull, or an operation stopped halfway. */
export function needsAttention(s: RepoSummary): boolean {
  return !s.isClean || s.behindCount > 0 || s.inProgressOp !== null;
}

export type StatusPart = { text: string; tone: "green" | "amber" };

/** The card's status line, left to right. */
export function statusParts(s: RepoSummary): StatusPart[] {
  const parts: StatusPart[] = [];
  if (s.isClean) parts.push({ text: "Clean", tone: "green" });
  if (s.stagedCount > 0) parts.push({ text: `${s.stagedCount} Staged`, tone: "green" });
  if (s.unstagedCount > 0) parts.push({ text: `${s.unstagedCount} Unstaged`, tone: "amber" });
  if (s.aheadCount > 0) parts.push({ text: `${s.aheadCount} Ahead`, tone: "green" });
  if (s.behindCount > 0) parts.push({ text: `${s.behindCount} Behind`, tone: "amber" });
  // Without a remote there is nothing to be in step with: no word about syncing.
  if (s.hasRemote && s.isClean && s.aheadCount === 0 && s.behindCount === 0) parts.push({ text: "Up to date", tone: "green" });
  return parts;
}

/** The CI states worth a mark on a card; the rest show nothing. */
export function ciMark(state: CiState | undefined): "success" | "failure" | "pending" | null {
  return state === "success" || state === "failure" || state === "pending" ? state : null;
}

/** Repositories to ask for CI: those with a summary and a branch checked out. */
export function ciTargets(summaries: ReadonlyMap<string, RepoSummary>): { repoPath: string; branch: string }[] {
  const out: { repoPath: string; branch: string }[] = [];
  for (const [repoPath, s] of summaries) {
    if (s.detachedAt === null && s.branch) out.push({ repoPath, branch: s.branch });
  }
  return out;
}

function isoDay(d: Date): string {
  const m = String(d.getMonth() + 1).padStart(2, "0");
  const day = String(d.getDate()).padStart(2, "0");
  return `${d.getFullYear()}-${m}-${day}`;
}

/** Today's local calendar date, "YYYY-MM-DD", the kind of day the statistics count in. */
export function localToday(now: Date = new Date()): string {
  return isoDay(now);
}

/** A local calendar date from "YYYY-MM-DD" (not UTC midnight, which lands on the day before west of Greenwich). */
function localDate(iso: string): Date {
  const [y, m, d] = iso.split("-").map(Number);
  return new Date(y, m - 1, d);
}

/** The days a chart may draw: none after today, whatever a clock that ran ahead wrote. */
function daysUpTo(byDate: readonly DateCount[], today: string): Map<string, number> {
  const values = new Map<string, number>();
  for (const d of byDate) if (d.day <= today) values.set(d.day, (values.get(d.day) ?? 0) + d.value);
  return values;
}

export interface WeekPoint {
  label: string;
  commits: number;
}

/**
 * Commits per week, Sunday to Saturday, each week labelled by its Sunday, the day it starts,
 * so no label lies after today; weeks without commits stay as zeros. Days after `today` are left out.
 */
export function weeklySums(byDate: readonly DateCount[], today: string): WeekPoint[] {
  const values = daysUpTo(byDate, today);
  if (values.size === 0) return [];
  const days = [...values.keys()].sort();
  const last = localDate(days[days.length - 1]);
  const cursor = localDate(days[0]);
  cursor.setDate(cursor.getDate() - cursor.getDay());
  const fmt = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
  const weeks: WeekPoint[] = [];
  while (cursor <= last) {
    const label = fmt.format(cursor);
    let commits = 0;
    for (let i = 0; i < 7; i++) {
      commits += values.get(isoDay(cursor)) ?? 0;
      cursor.setDate(cursor.getDate() + 1);
    }
    weeks.push({ label, commits });
  }
  return weeks;
}

/** The busiest hour; the earliest wins a tie. None when nothing was committed. */
export function peakHour(byHour: readonly HourCount[]): HourCount | null {
  let best: HourCount | null = null;
  for (const h of byHour) if (h.commits > 0 && (best === null || h.commits > best.commits)) best = h;
  return best;
}

export function isWorkHour(hour: string): boolean {
  const h = Number.parseInt(hour, 10);
  return h >= 9 && h <= 16;
}

export function hasStats(stats: CommitStats | null): stats is CommitStats {
  return stats !== null && stats.total > 0;
}

export interface Figure {
  value: string;
  label: string;
}

/** The six headline figures, in display order. */
export function figures(stats: CommitStats): Figure[] {
  return [
    { value: stats.total.toLocaleString(), label: "commits" },
    { value: stats.avgPerDay.toFixed(1), label: "per day" },
    { value: `${stats.activeDays}`, label: `of ${stats.totalDays}d` },
    { value: `${stats.currentStreak}d`, label: "current streak" },
    { value: `${stats.longestStreak}d`, label: "longest streak" },
    { value: `${stats.totalReleases}`, label: "releases" },
  ];
}

/** The repository filter's button text. */
export function repoFilterLabel(selected: number): string {
  if (selected === 0) return "All repos";
  return selected === 1 ? "1 repo" : `${selected} repos`;
}

/** The repositories the statistics cover: the open ones, narrowed to the selection when it still names any. */
export function statsRepos(open: readonly string[], selected: readonly string[]): string[] {
  const chosen = open.filter((p) => selected.includes(p));
  return chosen.length > 0 ? chosen : [...open];
}

// The heat map's colours come from the theme (index.css): from faint to strong on either background.
export const HEAT_EMPTY = "var(--chart-heat-empty)";
export const HEAT_STEPS = ["var(--chart-heat-1)", "var(--chart-heat-2)", "var(--chart-heat-3)", "var(--chart-heat-4)"] as const;

export interface CalendarCell {
  week: number;
  weekday: number;
  day: string;
  value: number;
  fill: string;
}

/** The heat-map step of a day: empty, or one of four quarters of the busiest day. */
export function heatColour(value: number, max: number): string {
  if (value <= 0 || max <= 0) return HEAT_EMPTY;
  const step = Math.min(HEAT_STEPS.length - 1, Math.ceil((value / max) * HEAT_STEPS.length) - 1);
  return HEAT_STEPS[step];
}

/** One cell per calendar day from the first to the last day of `byDate` (none after today), in week columns starting on Sunday. */
export function calendarCells(byDate: readonly DateCount[], today: string): CalendarCell[] {
  const values = daysUpTo(byDate, today);
  if (values.size === 0) return [];
  const days = [...values.keys()].sort();
  const max = Math.max(...values.values());
  const cursor = localDate(days[0]);
  const last = localDate(days[days.length - 1]);
  const offset = cursor.getDay();
  const cells: CalendarCell[] = [];
  for (let i = 0; cursor <= last; i++) {
    const day = isoDay(cursor);
    const value = values.get(day) ?? 0;
    cells.push({ week: Math.floor((i + offset) / 7), weekday: cursor.getDay(), day, value, fill: heatColour(value, max) });
    cursor.setDate(cursor.getDate() + 1);
  }
  return cells;
}

/** A calendar day as "4 Mar 2026". */
export function longDay(iso: string): string {
  return new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" }).format(localDate(iso));
}

export interface KnownRepo {
  path: string;
  name: string;
  open: boolean;
  summary: RepoSummary | undefined;
  lastOpened: number;
}

/** Every open repository, then every recent one not open, once each. */
export function knownRepos(
  open: readonly string[],
  recent: { paths: readonly string[]; timestamps: Readonly<Record<string, number>> },
  summaries: ReadonlyMap<string, RepoSummary>,
): KnownRepo[] {
  const paths = [...new Set([...open, ...recent.paths])];
  return paths.map((path) => ({
    path,
    name: lastPathComponent(path),
    open: open.includes(path),
    summary: summaries.get(path),
    lastOpened: recent.timestamps[path] ?? 0,
  }));
}

export type RepoSort = "recent" | "name" | "status";

export function filterAndSortRepos(repos: readonly KnownRepo[], filter: string, sort: RepoSort): KnownRepo[] {
  const needle = filter.trim().toLowerCase();
  const kept = needle
    ? repos.filter((r) => r.path.toLowerCase().includes(needle) || r.name.toLowerCase().includes(needle))
    : [...repos];
  const byName = (a: KnownRepo, b: KnownRepo) => a.name.localeCompare(b.name);
  const dirty = (r: KnownRepo) => (r.summary && !r.summary.isClean ? 0 : 1);
  if (sort === "recent") return kept.sort((a, b) => b.lastOpened - a.lastOpened);
  if (sort === "name") return kept.sort(byName);
  return kept.sort((a, b) => Number(b.open) - Number(a.open) || dirty(a) - dirty(b) || byName(a, b));
}

/** How long ago a repository was last opened; months count 30 days. */
export function openedAgo(then: number, now: number): string {
  const minutes = Math.floor((now - then) / 60_000);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

// ---- chart detail dialogs ----------------------------------------------------------------

export type ChartId = "contributors" | "weekly" | "hourly" | "weekday" | "branches" | "lines" | "repos" | "releases" | "calendar";

/**
 * Each chart's card title, its detail dialog's title and description, and for a chart of times
 * the date it goes by: days and weeks by when a commit landed (its commit date), hours and
 * weekdays by the author's own clock, releases by when the tag was made.
 */
export const CHART_DETAILS: Readonly<Record<ChartId, { card: string; title: string; description: string; basis?: string }>> = {
  contributors: {
    card: "Top Contributors",
    title: "Top Contributors",
    description: "Commit count by author across selected repositories. Shows the top 10 most active contributors.",
  },
  weekly: {
    card: "Weekly Activity",
    title: "Weekly Activity",
    description: "Total commits aggregated by week. Helps identify productivity trends and seasonal patterns.",
    basis: "By commit date, weeks from Sunday",
  },
  hourly: {
    card: "Commits by Hour",
    title: "Commits by Hour",
    description: "Distribution of commits across hours of the day. Work hours (9am–5pm) are highlighted in purple.",
    basis: "By the author's local time",
  },
  weekday: {
    card: "Day of Week",
    title: "Day of Week",
    description: "Distribution of commits across days of the week. Weekdays are blue, weekends are gray.",
    basis: "By the author's local time",
  },
  branches: {
    card: "Active Branches",
    title: "Active Branches",
    description: "Most active branches by unique commit count (excludes commits on the default branch).",
  },
  lines: {
    card: "Lines Changed",
    title: "Lines Changed by Author",
    description: "Lines added and removed per author. Shows code volume and the balance between additions and deletions.",
  },
  repos: {
    card: "Commits by Repo",
    title: "Commits by Repo",
    description: "Commit count broken down by repository. Useful for identifying which projects are most active.",
  },
  releases: {
    card: "Release Frequency",
    title: "Release Frequency",
    description: "Release frequency by month, based on git tags. Shows how often each repository ships.",
    basis: "By tag date",
  },
  calendar: {
    card: "Activity",
    title: "Activity Calendar",
    description: "Daily commit activity shown as a heatmap. Stronger colour means more commits on that day.",
    basis: "By commit date",
  },
};

const when = (date: string) => (/^\d{4}-\d{2}-\d{2}$/.test(date) ? localDate(date).getTime() : Date.parse(date));

/** The last 20 releases, newest first; an unreadable date sorts last. */
export function recentReleases<T extends { date: string }>(releases: readonly T[]): T[] {
  const time = (r: T) => {
    const t = when(r.date);
    return Number.isNaN(t) ? -Infinity : t;
  };
  return [...releases].sort((a, b) => time(b) - time(a)).slice(0, 20);
}

/** A release's date in the en-GB form ("4 Mar 2026"); an unreadable one as it came. */
export function releaseDay(date: string): string {
  const t = when(date);
  if (Number.isNaN(t)) return date;
  return new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" }).format(new Date(t));
}
