import { createContext, memo, useContext, useMemo, type ComponentProps, type ReactNode } from "react";
import {
  Area,
  AreaChart,
  Bar,
  BarChart,
  CartesianGrid,
  Cell,
  Legend,
  ResponsiveContainer,
  Scatter,
  ScatterChart,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { useInTurn } from "@/lib/frames";
import type { CommitStats } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  calendarCells,
  CHART_DETAILS,
  CHART_PALETTE,
  isWorkHour,
  longDay,
  OFF_HOURS_COLOUR,
  peakHour,
  recentReleases,
  releaseDay,
  weeklySums,
  type CalendarCell,
  type ChartId,
} from "./rules";

// Dark chart theme, whatever the app theme: the panel's charts are drawn on a dark card.
const TEXT = "hsl(0 0% 60%)";
const AXIS = "hsl(0 0% 20%)";
const GRID = "hsl(0 0% 15%)";
const TICK = { fill: TEXT, fontSize: 11 };
const TOOLTIP_PROPS = {
  contentStyle: { background: "hsl(0 0% 10%)", border: `1px solid ${AXIS}`, borderRadius: 6, fontSize: 12 },
  labelStyle: { color: "hsl(0 0% 90%)" },
  itemStyle: { color: "hsl(0 0% 90%)" },
  cursor: { fill: "hsl(0 0% 100% / 0.04)" },
  isAnimationActive: false,
} as const;

const ADDED = "hsl(142, 71%, 45%)";
const DELETED = "hsl(0, 72%, 51%)";

// Laying out one chart costs tens of milliseconds; all of them in one frame would freeze the
// page for a good part of a second. So the panel's charts take turns: the n-th is drawn (and
// redrawn for new statistics) n frames after the first, and follows a size change of the
// panel 30 ms after the one before it.
const RESIZE_STEP_MS = 30;
const ResizeDelay = createContext(0);

function Responsive(props: ComponentProps<typeof ResponsiveContainer>) {
  const delay = useContext(ResizeDelay);
  return <ResponsiveContainer debounce={delay > 0 ? delay : undefined} {...props} />;
}

function ChartCard({
  title,
  onOpen,
  children,
  className,
}: {
  title: string;
  onOpen: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section
      aria-label={title}
      className={cn("min-w-0 overflow-hidden rounded-lg border border-border bg-[hsl(0_0%_7%)] p-3 text-[hsl(0_0%_90%)]", className)}
    >
      <h3 className="mb-2 text-xs font-semibold">
        <button type="button" className="hover:underline" onClick={onOpen}>
          {title}
        </button>
      </h3>
      {children}
    </section>
  );
}

/** An axis legend, drawn only in the detail dialog. */
const legend = (large: boolean, value: string, vertical = false) =>
  large
    ? vertical
      ? { value, angle: -90, position: "insideLeft" as const, fill: TEXT, fontSize: 11, style: { textAnchor: "middle" as const } }
      : { value, position: "insideBottom" as const, offset: -4, fill: TEXT, fontSize: 11 }
    : undefined;

function HorizontalBars({
  rows,
  height,
  colour,
  unit,
  large = false,
}: {
  rows: { name: string; value: number }[];
  height: number;
  colour: (i: number) => string;
  unit: string;
  large?: boolean;
}) {
  return (
    <Responsive width="100%" height={height}>
      <BarChart data={rows} layout="vertical" margin={{ left: 4, right: 12, top: 0, bottom: large ? 16 : 0 }}>
        <CartesianGrid horizontal={false} stroke={GRID} />
        <XAxis type="number" tick={TICK} stroke={AXIS} allowDecimals={false} interval={0} label={legend(large, "Commits")} />
        <YAxis type="category" dataKey="name" tick={TICK} stroke={AXIS} width={large ? 160 : 110} interval={0} />
        <Tooltip {...TOOLTIP_PROPS} formatter={(v) => [`${Number(v).toLocaleString()} ${unit}`, ""]} separator="" />
        <Bar dataKey="value" isAnimationActive={false}>
          {rows.map((r, i) => (
            <Cell key={r.name} fill={colour(i)} />
          ))}
        </Bar>
      </BarChart>
    </Responsive>
  );
}

// Every axis gets a fixed tick interval: left to choose, the library measures each label in
// the page to find which ones fit, a good part of the time it takes to draw a chart.
/** The interval that shows about `labels` of `count` category labels. */
function every(count: number, labels: number): number {
  return Math.max(0, Math.ceil(count / labels) - 1);
}

function palette(offset: number) {
  return (i: number) => CHART_PALETTE[(i + offset) % CHART_PALETTE.length];
}

type ChartData = ReturnType<typeof chartData>;

function chartData(stats: CommitStats) {
  const monthFmt = new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric" });
  return {
    stats,
    weeks: weeklySums(stats.byDate),
    hours: stats.byHour.map((h) => ({ name: h.hour.replace(":00", ""), value: h.commits, work: isWorkHour(h.hour) })),
    peak: peakHour(stats.byHour),
    authors: stats.byAuthor.map((a) => ({ name: a.author, value: a.commits })),
    branches: stats.byBranch.map((b) => ({ name: b.branch, value: b.commits })),
    repos: stats.byRepo.map((r) => ({ name: r.repo, value: r.commits })),
    lines: stats.linesByAuthor.map((l) => ({ name: l.author, added: l.added, deleted: l.deleted })),
    months: stats.releasesByMonth.map((m) => {
      const [y, mo] = m.month.split("-").map(Number);
      return { name: monthFmt.format(new Date(y, mo - 1, 1)), value: m.releases };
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

/**
 * One chart; `large` is the detail dialog's form: taller, with axis legends, and every branch
 * and author rather than the first eight.
 */
function ChartBody({ id, data, large }: { id: ChartId; data: ChartData; large: boolean }) {
  const k = large ? 2 : 1;
  const margin = { left: large ? 8 : -16, right: 8, top: 4, bottom: large ? 16 : 0 };
  switch (id) {
    case "contributors":
      return <HorizontalBars rows={data.authors} height={Math.max(140, 32 * data.authors.length)} colour={palette(0)} unit="commits" large={large} />;
    case "weekly":
      return (
        <Responsive width="100%" height={180 * k}>
          <AreaChart data={data.weeks} margin={margin}>
            <CartesianGrid vertical={false} stroke={GRID} />
            <XAxis dataKey="label" tick={TICK} stroke={AXIS} interval={every(data.weeks.length, 6 * k)} label={legend(large, "Week ending")} />
            <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} interval={0} label={legend(large, "Commits", true)} />
            <Tooltip
              {...TOOLTIP_PROPS}
              labelFormatter={(l) => `Week of ${String(l)}`}
              formatter={(v) => [`${Number(v).toLocaleString()} commits`, ""]}
              separator=""
            />
            <Area type="monotone" dataKey="commits" stroke="#a78bfa" fill="#a78bfa" fillOpacity={0.2} isAnimationActive={false} />
          </AreaChart>
        </Responsive>
      );
    case "hourly":
      return (
        <>
          <Responsive width="100%" height={160 * k}>
            <BarChart data={data.hours} margin={margin}>
              <CartesianGrid vertical={false} stroke={GRID} />
              <XAxis dataKey="name" tick={TICK} stroke={AXIS} interval={2} label={legend(large, "Hour of day")} />
              <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} interval={0} label={legend(large, "Commits", true)} />
              <Tooltip
                {...TOOLTIP_PROPS}
                labelFormatter={(l) => `${String(l)}:00`}
                formatter={(v) => [`${Number(v).toLocaleString()} commits`, ""]}
                separator=""
              />
              <Bar dataKey="value" isAnimationActive={false}>
                {data.hours.map((h) => (
                  <Cell key={h.name} fill={h.work ? "#a78bfa" : OFF_HOURS_COLOUR} />
                ))}
              </Bar>
            </BarChart>
          </Responsive>
          {data.peak && (
            <p className="mt-1 text-[11px]" style={{ color: TEXT }}>
              Peak: {data.peak.hour} ({data.peak.commits.toLocaleString()})
            </p>
          )}
        </>
      );
    case "weekday":
      return (
        <Responsive width="100%" height={160 * k}>
          <BarChart data={data.stats.byDayOfWeek} margin={margin}>
            <CartesianGrid vertical={false} stroke={GRID} />
            <XAxis dataKey="day" tick={TICK} stroke={AXIS} interval={0} label={legend(large, "Day")} />
            <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} interval={0} label={legend(large, "Commits", true)} />
            <Tooltip {...TOOLTIP_PROPS} formatter={(v) => [`${Number(v).toLocaleString()} commits`, ""]} separator="" />
            <Bar dataKey="commits" isAnimationActive={false}>
              {data.stats.byDayOfWeek.map((d) => (
                <Cell key={d.day} fill={d.day === "Sun" || d.day === "Sat" ? OFF_HOURS_COLOUR : "#60a5fa"} />
              ))}
            </Bar>
          </BarChart>
        </Responsive>
      );
    case "branches": {
      const rows = large ? data.branches : data.branches.slice(0, 8);
      return <HorizontalBars rows={rows} height={Math.max(100, 28 * rows.length)} colour={palette(3)} unit="commits" large={large} />;
    }
    case "lines": {
      const rows = large ? data.lines : data.lines.slice(0, 8);
      return (
        <Responsive width="100%" height={Math.max(120, 36 * rows.length) + (large ? 40 : 0)}>
          <BarChart data={rows} layout="vertical" margin={{ left: 4, right: 12, top: 0, bottom: large ? 16 : 0 }}>
            <CartesianGrid horizontal={false} stroke={GRID} />
            <XAxis type="number" tick={TICK} stroke={AXIS} interval={0} tickFormatter={(v: number) => v.toLocaleString()} label={legend(large, "Lines")} />
            <YAxis type="category" dataKey="name" tick={TICK} stroke={AXIS} width={large ? 160 : 110} interval={0} />
            <Tooltip
              {...TOOLTIP_PROPS}
              formatter={(v, key) => [`${key === "added" ? "+" : "-"}${Number(v).toLocaleString()} lines`, ""]}
              separator=""
            />
            {large && <Legend verticalAlign="top" wrapperStyle={{ color: TEXT, fontSize: 11 }} />}
            <Bar dataKey="added" name="Added" fill={ADDED} isAnimationActive={false} />
            <Bar dataKey="deleted" name="Deleted" fill={DELETED} isAnimationActive={false} />
          </BarChart>
        </Responsive>
      );
    }
    case "repos":
      return <HorizontalBars rows={data.repos} height={Math.max(100, 28 * data.repos.length)} colour={palette(2)} unit="commits" large={large} />;
    case "releases": {
      const count = data.stats.totalReleases;
      return (
        <>
          <Responsive width="100%" height={140 * k}>
            <BarChart data={data.months} margin={margin}>
              <CartesianGrid vertical={false} stroke={GRID} />
              <XAxis dataKey="name" tick={TICK} stroke={AXIS} interval={every(data.months.length, 4 * k)} label={legend(large, "Month")} />
              <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} interval={0} label={legend(large, "Releases", true)} />
              <Tooltip {...TOOLTIP_PROPS} formatter={(v) => [`${Number(v)} releases`, ""]} separator="" />
              <Bar dataKey="value" fill="#34d399" isAnimationActive={false} />
            </BarChart>
          </Responsive>
          <p className="mt-1 text-[11px]" style={{ color: TEXT }}>
            {count} release{count === 1 ? "" : "s"} in the last {data.stats.totalDays} days
          </p>
        </>
      );
    }
    case "calendar":
      return <ActivityCalendar byDate={data.stats.byDate} />;
  }
}

/** Every chart the statistics allow, memoised on the statistics object so filters elsewhere never redraw them. */
export const InsightCharts = memo(function InsightCharts({
  stats,
  expanded,
  onOpen,
}: {
  stats: CommitStats;
  expanded: boolean;
  onOpen: (id: ChartId) => void;
}) {
  const data = useMemo(() => chartData(stats), [stats]);
  return (
    <div className={cn("grid gap-3", expanded ? "grid-cols-3" : "grid-cols-1")}>
      {visibleCharts(stats).map((id, turn) => (
        <ChartCard
          key={id}
          title={CHART_DETAILS[id].card}
          onOpen={() => onOpen(id)}
          className={id === "calendar" && expanded ? "col-span-2" : undefined}
        >
          <ChartInTurn id={id} data={data} turn={turn} />
        </ChartCard>
      ))}
    </div>
  );
});

/** A panel chart drawn in its turn: until then it keeps the statistics it was drawn with, or a blank of about its height. */
const ChartInTurn = memo(function ChartInTurn({ id, data, turn }: { id: ChartId; data: ChartData; turn: number }) {
  const shown = useInTurn<ChartData | null>(data, turn + 1, null);
  if (shown === null) return <div aria-hidden className="h-[150px]" />;
  return (
    <ResizeDelay.Provider value={1 + turn * RESIZE_STEP_MS}>
      <ChartBody id={id} data={shown} large={false} />
    </ResizeDelay.Provider>
  );
});

/** The detail dialog's chart, drawn large; the releases chart lists the recent releases under it. */
export function ChartDetail({ id, stats }: { id: ChartId; stats: CommitStats }) {
  const data = useMemo(() => chartData(stats), [stats]);
  return (
    <div className="rounded-lg border border-border bg-[hsl(0_0%_7%)] p-3 text-[hsl(0_0%_90%)]">
      <ChartBody id={id} data={data} large />
      {id === "releases" && stats.releases.length > 0 && (
        <div className="mt-3">
          <h4 className="mb-1 text-xs font-semibold">Recent Releases</h4>
          <ul className="max-h-48 overflow-y-auto text-xs" aria-label="Recent Releases">
            {recentReleases(stats.releases).map((r) => (
              <li key={`${r.repo}\u0000${r.tag}`} className="flex gap-3 border-b border-border/50 py-1 last:border-b-0">
                <span className="font-mono">{r.tag}</span>
                <span style={{ color: TEXT }}>{r.repo}</span>
                <span className="ml-auto" style={{ color: TEXT }}>
                  {releaseDay(r.date)}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

const CELL = 11;

function CalendarDay(props: { cx?: number; cy?: number; payload?: CalendarCell }) {
  const { cx = 0, cy = 0, payload } = props;
  return <rect x={cx - CELL / 2} y={cy - CELL / 2} width={CELL} height={CELL} rx={2} fill={payload?.fill} />;
}

function CalendarTip({ active, payload }: { active?: boolean; payload?: readonly { payload?: CalendarCell }[] }) {
  const cell = active ? payload?.[0]?.payload : undefined;
  if (!cell) return null;
  return (
    <div style={TOOLTIP_PROPS.contentStyle} className="px-2 py-1">
      <div style={TOOLTIP_PROPS.labelStyle}>{longDay(cell.day)}</div>
      <div style={TOOLTIP_PROPS.itemStyle}>
        {cell.value.toLocaleString()} commit{cell.value === 1 ? "" : "s"}
      </div>
    </div>
  );
}

/** A heat map of days in week columns, Sunday on top, drawn as a scatter of squares. */
function ActivityCalendar({ byDate }: { byDate: CommitStats["byDate"] }) {
  const cells = useMemo(() => calendarCells(byDate), [byDate]);
  const weeks = cells.length ? cells[cells.length - 1].week + 1 : 0;
  return (
    <Responsive width="100%" height={7 * (CELL + 3) + 8}>
      <ScatterChart margin={{ left: 0, right: 0, top: 4, bottom: 4 }}>
        <XAxis type="number" dataKey="week" domain={[-0.5, weeks - 0.5]} hide />
        <YAxis type="number" dataKey="weekday" domain={[-0.5, 6.5]} reversed hide />
        <Tooltip content={<CalendarTip />} isAnimationActive={false} cursor={false} />
        <Scatter data={cells} shape={<CalendarDay />} isAnimationActive={false} />
      </ScatterChart>
    </Responsive>
  );
}
