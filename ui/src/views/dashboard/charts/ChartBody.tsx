import { plural } from "@/lib/plural";
import type { ChartId } from "../rules";
import { ActivityCalendar } from "./ActivityCalendar";
import { BRANCH_COLOURS, CONTRIBUTOR_COLOURS, LINE_SERIES, REPO_COLOURS, type ChartData } from "./chartData";
import { Columns } from "./Columns";
import { CommitBars, HorizontalBars } from "./HorizontalBars";
import { labelStep } from "./scales";
import { commits, TEXT } from "./theme";
import { WeeklyArea } from "./WeeklyArea";

/**
 * One chart; `large` is the detail dialog's form: taller, with axis legends, and every branch
 * and author rather than the first eight.
 */
export function ChartBody({ id, data, large }: { id: ChartId; data: ChartData; large: boolean }) {
  const k = large ? 2 : 1;
  switch (id) {
    case "contributors":
      return <CommitBars rows={data.authors} height={Math.max(140, 32 * data.authors.length)} colour={CONTRIBUTOR_COLOURS} large={large} />;
    case "weekly":
      return <WeeklyArea weeks={data.weeks} height={180 * k} large={large} />;
    case "hourly":
      return (
        <>
          <Columns
            rows={data.hours}
            height={160 * k}
            large={large}
            labelEvery={3}
            xLegend="Hour of day"
            yLegend="Commits"
            tipLabel={(name) => `${name}:00`}
            tipValue={commits}
          />
          {data.peak && (
            <p className="mt-1 text-[11px]" style={{ color: TEXT }}>
              Peak: {data.peak.hour} ({data.peak.commits.toLocaleString()})
            </p>
          )}
        </>
      );
    case "weekday":
      return <Columns rows={data.weekdays} height={160 * k} large={large} labelEvery={1} xLegend="Day" yLegend="Commits" tipValue={commits} />;
    case "branches": {
      const rows = large ? data.branches : data.branches.slice(0, 8);
      return <CommitBars rows={rows} height={Math.max(100, 28 * rows.length)} colour={BRANCH_COLOURS} large={large} />;
    }
    case "lines": {
      const rows = large ? data.lines : data.lines.slice(0, 8);
      return (
        <HorizontalBars
          rows={rows}
          series={LINE_SERIES}
          height={Math.max(120, 36 * rows.length) + (large ? 40 : 0)}
          large={large}
          legend="Lines"
          wholeNumbers={false}
          format={(v) => v.toLocaleString()}
        />
      );
    }
    case "repos":
      return <CommitBars rows={data.repos} height={Math.max(100, 28 * data.repos.length)} colour={REPO_COLOURS} large={large} />;
    case "releases": {
      const count = data.stats.totalReleases;
      return (
        <>
          <Columns
            rows={data.months}
            height={140 * k}
            large={large}
            labelEvery={labelStep(data.months.length, 4 * k)}
            xLegend="Month"
            yLegend="Releases"
            tipValue={(v) => plural(v, "release")}
          />
          <p className="mt-1 text-[11px]" style={{ color: TEXT }}>
            {count} release{count === 1 ? "" : "s"} in the last {data.stats.totalDays} days
          </p>
        </>
      );
    }
    case "calendar":
      return <ActivityCalendar byDate={data.stats.byDate} today={data.today} />;
  }
}
