import { pluralNoun } from "@/lib/plural";
import type { CommitStats } from "@/lib/types";
import { CHART_PALETTE, isWorkHour, localToday, OFF_HOURS_COLOUR, peakHour, weeklySums, type ChartId } from "../rules";
import type { Series } from "./HorizontalBars";

const ADDED = "hsl(142, 71%, 45%)";
const DELETED = "hsl(0, 72%, 51%)";

function palette(offset: number) {
  return (i: number) => CHART_PALETTE[(i + offset) % CHART_PALETTE.length];
}
export const CONTRIBUTOR_COLOURS = palette(0);
export const BRANCH_COLOURS = palette(3);
export const REPO_COLOURS = palette(2);

export const LINE_SERIES: Series[] = [
  { key: "added", name: "Added", colour: () => ADDED, tip: (n) => `+${n.toLocaleString()} ${pluralNoun(n, "line")}` },
  { key: "deleted", name: "Deleted", colour: () => DELETED, tip: (n) => `-${n.toLocaleString()} ${pluralNoun(n, "line")}` },
];

export type ChartData = ReturnType<typeof chartData>;

export function chartData(stats: CommitStats) {
  const monthFmt = new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric" });
  const today = localToday();
  return {
    stats,
    today,
    weeks: weeklySums(stats.byDate, today),
    hours: stats.byHour.map((h) => ({ name: h.hour.replace(":00", ""), value: h.commits, fill: isWorkHour(h.hour) ? "#a78bfa" : OFF_HOURS_COLOUR })),
    weekdays: stats.byDayOfWeek.map((d) => ({
      name: d.day,
      value: d.commits,
      fill: d.day === "Sun" || d.day === "Sat" ? OFF_HOURS_COLOUR : "#60a5fa",
    })),
    peak: peakHour(stats.byHour),
    authors: stats.byAuthor.map((a) => ({ name: a.author, value: a.commits })),
    branches: stats.byBranch.map((b) => ({ name: b.branch, value: b.commits })),
    repos: stats.byRepo.map((r) => ({ name: r.repo, value: r.commits })),
    lines: stats.linesByAuthor.map((l) => ({ name: l.author, values: { added: l.added, deleted: l.deleted } })),
    months: stats.releasesByMonth.map((m) => {
      const [y, mo] = m.month.split("-").map(Number);
      return { name: monthFmt.format(new Date(y, mo - 1, 1)), value: m.releases, fill: "#34d399" };
    }),
  };
}

/** The charts the statistics allow, in their order on the panel. */
export function visibleCharts(stats: CommitStats): ChartId[] {
  const ids: ChartId[] = ["contributors", "weekly", "hourly", "weekday"];
  if (stats.byBranch.length > 0) ids.push("branches");
  if (stats.linesByAuthor.length > 0) ids.push("lines");
  if (stats.byRepo.length > 1) ids.push("repos");
  if (stats.releasesByMonth.length > 0) ids.push("releases");
  if (stats.byDate.length > 7) ids.push("calendar");
  return ids;
}
