import { memo, useMemo, type ReactNode } from "react";
import {
  Area,
  AreaChart,
  Bar,
  BarChart,
  CartesianGrid,
  Cell,
  ResponsiveContainer,
  Scatter,
  ScatterChart,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import type { CommitStats } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  calendarCells,
  CHART_PALETTE,
  isWorkHour,
  longDay,
  OFF_HOURS_COLOUR,
  peakHour,
  weeklySums,
  type CalendarCell,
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

function ChartCard({ title, children, className }: { title: string; children: ReactNode; className?: string }) {
  return (
    <section
      aria-label={title}
      className={cn("rounded-lg border border-border bg-[hsl(0_0%_7%)] p-3 text-[hsl(0_0%_90%)]", className)}
    >
      <h3 className="mb-2 text-xs font-semibold">{title}</h3>
      {children}
    </section>
  );
}

function HorizontalBars({
  rows,
  height,
  colour,
  unit,
}: {
  rows: { name: string; value: number }[];
  height: number;
  colour: (i: number) => string;
  unit: string;
}) {
  return (
    <ResponsiveContainer width="100%" height={height}>
      <BarChart data={rows} layout="vertical" margin={{ left: 4, right: 12, top: 0, bottom: 0 }}>
        <CartesianGrid horizontal={false} stroke={GRID} />
        <XAxis type="number" tick={TICK} stroke={AXIS} allowDecimals={false} />
        <YAxis type="category" dataKey="name" tick={TICK} stroke={AXIS} width={110} interval={0} />
        <Tooltip {...TOOLTIP_PROPS} formatter={(v) => [`${Number(v).toLocaleString()} ${unit}`, ""]} separator="" />
        <Bar dataKey="value" isAnimationActive={false}>
          {rows.map((r, i) => (
            <Cell key={r.name} fill={colour(i)} />
          ))}
        </Bar>
      </BarChart>
    </ResponsiveContainer>
  );
}

function palette(offset: number) {
  return (i: number) => CHART_PALETTE[(i + offset) % CHART_PALETTE.length];
}

/** Every chart the statistics allow, each memoised on the statistics object so filters elsewhere never redraw them. */
export const InsightCharts = memo(function InsightCharts({ stats, expanded }: { stats: CommitStats; expanded: boolean }) {
  const weeks = useMemo(() => weeklySums(stats.byDate), [stats.byDate]);
  const hours = useMemo(
    () => stats.byHour.map((h) => ({ name: h.hour.replace(":00", ""), value: h.commits, work: isWorkHour(h.hour) })),
    [stats.byHour],
  );
  const peak = useMemo(() => peakHour(stats.byHour), [stats.byHour]);
  const authors = stats.byAuthor.map((a) => ({ name: a.author, value: a.commits }));
  const branches = stats.byBranch.slice(0, 8).map((b) => ({ name: b.branch, value: b.commits }));
  const repos = stats.byRepo.map((r) => ({ name: r.repo, value: r.commits }));
  const lines = stats.linesByAuthor.slice(0, 8).map((l) => ({ name: l.author, added: l.added, deleted: l.deleted }));
  const monthFmt = new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric" });
  const months = stats.releasesByMonth.map((m) => {
    const [y, mo] = m.month.split("-").map(Number);
    return { name: monthFmt.format(new Date(y, mo - 1, 1)), value: m.releases };
  });
  const releaseCount = stats.totalReleases;

  return (
    <div className={cn("grid gap-3", expanded ? "grid-cols-3" : "grid-cols-1")}>
      <ChartCard title="Top Contributors">
        <HorizontalBars rows={authors} height={Math.max(140, 32 * authors.length)} colour={palette(0)} unit="commits" />
      </ChartCard>

      <ChartCard title="Weekly Activity">
        <ResponsiveContainer width="100%" height={180}>
          <AreaChart data={weeks} margin={{ left: -16, right: 8, top: 4, bottom: 0 }}>
            <CartesianGrid vertical={false} stroke={GRID} />
            <XAxis dataKey="label" tick={TICK} stroke={AXIS} minTickGap={16} />
            <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} />
            <Tooltip
              {...TOOLTIP_PROPS}
              labelFormatter={(l) => `Week of ${String(l)}`}
              formatter={(v) => [`${Number(v).toLocaleString()} commits`, ""]}
              separator=""
            />
            <Area
              type="monotone"
              dataKey="commits"
              stroke="#a78bfa"
              fill="#a78bfa"
              fillOpacity={0.2}
              isAnimationActive={false}
            />
          </AreaChart>
        </ResponsiveContainer>
      </ChartCard>

      <ChartCard title="Commits by Hour">
        <ResponsiveContainer width="100%" height={160}>
          <BarChart data={hours} margin={{ left: -16, right: 8, top: 4, bottom: 0 }}>
            <CartesianGrid vertical={false} stroke={GRID} />
            <XAxis dataKey="name" tick={TICK} stroke={AXIS} interval={2} />
            <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} />
            <Tooltip
              {...TOOLTIP_PROPS}
              labelFormatter={(l) => `${String(l)}:00`}
              formatter={(v) => [`${Number(v).toLocaleString()} commits`, ""]}
              separator=""
            />
            <Bar dataKey="value" isAnimationActive={false}>
              {hours.map((h) => (
                <Cell key={h.name} fill={h.work ? "#a78bfa" : OFF_HOURS_COLOUR} />
              ))}
            </Bar>
          </BarChart>
        </ResponsiveContainer>
        {peak && (
          <p className="mt-1 text-[11px]" style={{ color: TEXT }}>
            Peak: {peak.hour} ({peak.commits.toLocaleString()})
          </p>
        )}
      </ChartCard>

      <ChartCard title="Day of Week">
        <ResponsiveContainer width="100%" height={160}>
          <BarChart data={stats.byDayOfWeek} margin={{ left: -16, right: 8, top: 4, bottom: 0 }}>
            <CartesianGrid vertical={false} stroke={GRID} />
            <XAxis dataKey="day" tick={TICK} stroke={AXIS} />
            <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} />
            <Tooltip {...TOOLTIP_PROPS} formatter={(v) => [`${Number(v).toLocaleString()} commits`, ""]} separator="" />
            <Bar dataKey="commits" isAnimationActive={false}>
              {stats.byDayOfWeek.map((d) => (
                <Cell key={d.day} fill={d.day === "Sun" || d.day === "Sat" ? OFF_HOURS_COLOUR : "#60a5fa"} />
              ))}
            </Bar>
          </BarChart>
        </ResponsiveContainer>
      </ChartCard>

      {branches.length > 0 && (
        <ChartCard title="Active Branches">
          <HorizontalBars rows={branches} height={Math.max(100, 28 * branches.length)} colour={palette(3)} unit="commits" />
        </ChartCard>
      )}

      {lines.length > 0 && (
        <ChartCard title="Lines Changed">
          <ResponsiveContainer width="100%" height={Math.max(120, 36 * lines.length)}>
            <BarChart data={lines} layout="vertical" margin={{ left: 4, right: 12, top: 0, bottom: 0 }}>
              <CartesianGrid horizontal={false} stroke={GRID} />
              <XAxis type="number" tick={TICK} stroke={AXIS} tickFormatter={(v: number) => v.toLocaleString()} />
              <YAxis type="category" dataKey="name" tick={TICK} stroke={AXIS} width={110} interval={0} />
              <Tooltip
                {...TOOLTIP_PROPS}
                formatter={(v, key) => [`${key === "added" ? "+" : "-"}${Number(v).toLocaleString()} lines`, ""]}
                separator=""
              />
              <Bar dataKey="added" fill={ADDED} isAnimationActive={false} />
              <Bar dataKey="deleted" fill={DELETED} isAnimationActive={false} />
            </BarChart>
          </ResponsiveContainer>
        </ChartCard>
      )}

      {repos.length > 1 && (
        <ChartCard title="Commits by Repo">
          <HorizontalBars rows={repos} height={Math.max(100, 28 * repos.length)} colour={palette(2)} unit="commits" />
        </ChartCard>
      )}

      {months.length > 0 && (
        <ChartCard title="Release Frequency">
          <ResponsiveContainer width="100%" height={140}>
            <BarChart data={months} margin={{ left: -16, right: 8, top: 4, bottom: 0 }}>
              <CartesianGrid vertical={false} stroke={GRID} />
              <XAxis dataKey="name" tick={TICK} stroke={AXIS} />
              <YAxis tick={TICK} stroke={AXIS} allowDecimals={false} />
              <Tooltip {...TOOLTIP_PROPS} formatter={(v) => [`${Number(v)} releases`, ""]} separator="" />
              <Bar dataKey="value" fill="#34d399" isAnimationActive={false} />
            </BarChart>
          </ResponsiveContainer>
          <p className="mt-1 text-[11px]" style={{ color: TEXT }}>
            {releaseCount} release{releaseCount === 1 ? "" : "s"} in the last {stats.totalDays} days
          </p>
        </ChartCard>
      )}

      {stats.byDate.length > 7 && (
        <ChartCard title="Activity" className={expanded ? "col-span-2" : undefined}>
          <ActivityCalendar byDate={stats.byDate} />
        </ChartCard>
      )}
    </div>
  );
});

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
    <ResponsiveContainer width="100%" height={7 * (CELL + 3) + 8}>
      <ScatterChart margin={{ left: 0, right: 0, top: 4, bottom: 4 }}>
        <XAxis type="number" dataKey="week" domain={[-0.5, weeks - 0.5]} hide />
        <YAxis type="number" dataKey="weekday" domain={[-0.5, 6.5]} reversed hide />
        <Tooltip content={<CalendarTip />} isAnimationActive={false} cursor={false} />
        <Scatter data={cells} shape={<CalendarDay />} isAnimationActive={false} />
      </ScatterChart>
    </ResponsiveContainer>
  );
}
