import { createContext, memo, useContext, useMemo, useState, type CSSProperties, type MouseEvent, type ReactNode } from "react";
import { AxisBottom, AxisLeft, type AxisScale, type TickRendererProps } from "@visx/axis";
import { curveMonotoneX } from "@visx/curve";
import { GridColumns, GridRows } from "@visx/grid";
import { HeatmapRect } from "@visx/heatmap";
import { useParentSize } from "@visx/responsive";
import { scaleBand, scaleLinear, scalePoint } from "@visx/scale";
import { AreaClosed, Bar, LinePath } from "@visx/shape";
import { TooltipWithBounds, useTooltip } from "@visx/tooltip";
import { useInTurn } from "@/lib/frames";
import type { CommitStats } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  calendarCells,
  CHART_DETAILS,
  CHART_PALETTE,
  isWorkHour,
  localToday,
  longDay,
  OFF_HOURS_COLOUR,
  peakHour,
  recentReleases,
  releaseDay,
  weeklySums,
  type CalendarCell,
  type ChartId,
} from "./rules";

// The app theme's colours, so the charts read on the light card as on the dark one.
const TEXT = "var(--color-muted-foreground)";
const AXIS = "var(--color-border)";
const GRID = "var(--color-border)";
const GRID_OPACITY = 0.6;
const TIP_TEXT = "var(--color-popover-foreground)";
const CURSOR = "var(--color-foreground)";
const CURSOR_OPACITY = 0.05;
const FONT_SIZE = 11;
const TIP_STYLE: CSSProperties = {
  position: "absolute",
  pointerEvents: "none",
  zIndex: 10,
  background: "var(--color-popover)",
  border: `1px solid ${AXIS}`,
  borderRadius: 6,
  fontSize: 12,
  padding: 10,
  whiteSpace: "nowrap",
  color: TIP_TEXT,
};

const ADDED = "hsl(142, 71%, 45%)";
const DELETED = "hsl(0, 72%, 51%)";

// Room the axes take from a chart's plot: the value axis's labels at the left, the category
// axis's tick labels under the plot.
const Y_AXIS_WIDTH = 60;
const X_AXIS_HEIGHT = 30;
const TICK_LENGTH = 6;

// All the charts drawn in one frame would make one long frame. So the panel's charts take
// turns: the n-th is drawn (and redrawn for new statistics) n frames after the first, and
// follows a size change of the panel 30 ms after the one before it.
const RESIZE_STEP_MS = 30;
const ResizeDelay = createContext(0);
const WIDTH_ONLY: ("height" | "top" | "left")[] = ["height", "top", "left"];

/**
 * A chart's box: the full width of its parent at the given height; the chart is drawn once the
 * width is known, and follows it, the first measure at once and later ones after this chart's delay.
 */
function ChartBox({ height, children }: { height: number; children: (width: number) => ReactNode }) {
  const delay = useContext(ResizeDelay);
  const [measured, setMeasured] = useState(false);
  const { parentRef, width } = useParentSize({
    debounceTime: delay,
    enableDebounceLeadingCall: !measured,
    ignoreDimensions: WIDTH_ONLY,
  });
  if (!measured && width > 0) setMeasured(true);
  return (
    <div ref={parentRef} className="relative w-full" style={{ height }}>
      {width > 0 && children(width)}
    </div>
  );
}

function ChartCard({
  title,
  basis,
  onOpen,
  children,
  className,
}: {
  title: string;
  basis?: string;
  onOpen: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section
      aria-label={title}
      className={cn("min-w-0 overflow-hidden rounded-lg border border-border bg-card p-3 text-card-foreground", className)}
    >
      <h3 className={cn("text-xs font-semibold", basis ? "mb-0.5" : "mb-2")}>
        <button type="button" className="hover:underline" onClick={onOpen}>
          {title}
        </button>
      </h3>
      {basis && <p className="mb-2 text-[10px] text-muted-foreground">{basis}</p>}
      {children}
    </section>
  );
}

// ---- pieces every chart shares ----------------------------------------------------------

// Tick labels as plain text: the library's own text element measures every word in the page
// to wrap it, which these short labels never need.
const bottomTick = ({ x, y, formattedValue }: TickRendererProps) => (
  <text x={x} y={y} fill={TEXT} fontSize={FONT_SIZE} textAnchor="middle">
    {formattedValue}
  </text>
);
const leftTick = ({ x, y, formattedValue }: TickRendererProps) => (
  <text x={x - 2} y={y} dy="0.355em" fill={TEXT} fontSize={FONT_SIZE} textAnchor="end">
    {formattedValue}
  </text>
);

// About the widest character of the chart font at its size, so a name cut to fit never reaches
// past the axis's room.
const NAME_CHAR_PX = 6.5;

/**
 * Names along the left: cut with an ellipsis to the axis's room (`width` pixels), the whole
 * name in a title; hovering the bar also shows it.
 */
function nameTick(width: number) {
  const fits = Math.max(4, Math.floor((width - 10) / NAME_CHAR_PX));
  return function NameTick({ x, y, formattedValue = "" }: TickRendererProps) {
    const cut = formattedValue.length > fits;
    return (
      <text x={x - 2} y={y} dy="0.355em" fill={TEXT} fontSize={FONT_SIZE} textAnchor="end">
        {cut && <title>{formattedValue}</title>}
        {cut ? `${formattedValue.slice(0, fits - 1)}\u2026` : formattedValue}
      </text>
    );
  };
}

/** The axis legends of the detail dialog: under the category axis, and turned along the value axis. */
function AxisLegends({ x, y }: { x?: { text: string; centre: number; baseline: number }; y?: { text: string; left: number; middle: number } }) {
  return (
    <>
      {x && (
        <text x={x.centre} y={x.baseline} fill={TEXT} fontSize={FONT_SIZE} textAnchor="middle">
          {x.text}
        </text>
      )}
      {y && (
        <text
          x={y.left}
          y={y.middle}
          dy="0.355em"
          transform={`rotate(-90, ${y.left}, ${y.middle})`}
          fill={TEXT}
          fontSize={FONT_SIZE}
          textAnchor="middle"
        >
          {y.text}
        </text>
      )}
    </>
  );
}

/**
 * The value axis: five ticks from 0 at a round step (a whole number where only whole numbers
 * make sense), so the axis ends at a round figure at or above the largest value.
 */
function valueScale(max: number, range: [number, number], wholeNumbers: boolean) {
  const rough = Math.max(0, max) / 4;
  let step = 1;
  if (rough > 0) {
    const digits = Math.floor(Math.log10(rough)) + 1;
    const unit = 10 ** digits;
    const grain = digits === 1 ? 0.1 : 0.05;
    step = Number((Math.ceil(rough / unit / grain) * grain * unit).toPrecision(12));
  }
  if (wholeNumbers) step = Math.max(1, Math.ceil(step));
  const ticks = [0, 1, 2, 3, 4].map((i) => Number((i * step).toPrecision(12)));
  return { scale: scaleLinear<number>({ domain: [0, ticks[4]], range }), ticks };
}

/**
 * The axes of a chart of columns or points: categories along the bottom (only `labels` named),
 * values at the left, and in the detail dialog the legends of both.
 */
function ColumnAxes({
  x,
  labels,
  y,
  box,
  legends,
}: {
  x: AxisScale<number>;
  labels: string[];
  y: ReturnType<typeof valueScale>;
  box: { left: number; right: number; top: number; bottom: number; margin: number };
  legends?: { x: string; y: string };
}) {
  const { left, right, top, bottom, margin } = box;
  return (
    <>
      <AxisBottom
        scale={x}
        top={bottom}
        tickValues={labels}
        stroke={AXIS}
        tickStroke={AXIS}
        tickLength={TICK_LENGTH}
        tickComponent={bottomTick}
      />
      <AxisLeft
        scale={y.scale}
        left={left}
        tickValues={y.ticks}
        tickFormat={(v) => String(v)}
        stroke={AXIS}
        tickStroke={AXIS}
        tickLength={TICK_LENGTH}
        tickComponent={leftTick}
      />
      {legends && (
        <AxisLegends
          x={{ text: legends.x, centre: (left + right) / 2, baseline: bottom + X_AXIS_HEIGHT + 4 }}
          y={{ text: legends.y, left: margin + 5, middle: (top + bottom) / 2 }}
        />
      )}
    </>
  );
}

/** Where a chart of columns or points draws: its plot's edges, inside the axes, and its margin. */
function columnBox(width: number, height: number, large: boolean) {
  const m = plotMargin(large);
  return {
    left: m.left + Y_AXIS_WIDTH,
    right: width - m.right,
    top: m.top,
    bottom: height - m.bottom - X_AXIS_HEIGHT,
    margin: m.left,
  };
}

/** The category positions: bands with a tenth of a band free on each side of the bars. */
function bandScale(names: string[], range: [number, number]) {
  return scaleBand<string>({ domain: names, range, paddingInner: 0.2, paddingOuter: 0.1 });
}

/** Every `step`-th name, from the first. */
function everyNth(names: readonly string[], step: number): string[] {
  return names.filter((_, i) => i % step === 0);
}

/** About `labels` of `count` category labels: the step between labelled categories. */
function labelStep(count: number, labels: number): number {
  return Math.max(1, Math.ceil(count / labels));
}

interface Tip {
  label: string;
  values: string[];
}

/** A hover tooltip anchored at the pointer, in the chart's box. */
function useTip() {
  const { tooltipOpen, tooltipLeft, tooltipTop, tooltipData, showTooltip, hideTooltip } = useTooltip<Tip & { key: string }>();
  const show = (event: MouseEvent<SVGElement>, key: string, tip: Tip) => {
    const svg = event.currentTarget.ownerSVGElement ?? event.currentTarget;
    const box = svg.getBoundingClientRect();
    showTooltip({ tooltipLeft: event.clientX - box.left, tooltipTop: event.clientY - box.top, tooltipData: { ...tip, key } });
  };
  const view =
    tooltipOpen && tooltipData ? (
      <TooltipWithBounds key={tooltipData.key} left={tooltipLeft} top={tooltipTop} style={TIP_STYLE}>
        <p style={{ margin: 0 }}>{tooltipData.label}</p>
        <ul style={{ margin: 0, padding: 0 }}>
          {tooltipData.values.map((v) => (
            <li key={v} style={{ display: "block", paddingTop: 4, paddingBottom: 4 }}>
              {v}
            </li>
          ))}
        </ul>
      </TooltipWithBounds>
    ) : null;
  return { hovered: tooltipOpen ? tooltipData?.key : undefined, show, hide: hideTooltip, view };
}

const commits = (n: number) => `${n.toLocaleString()} commits`;

// ---- the charts -------------------------------------------------------------------------

interface Column {
  name: string;
  value: number;
  fill: string;
}

/** Vertical bars, one per category, with the value axis at the left. */
function Columns({
  rows,
  height,
  large,
  labelEvery,
  xLegend,
  yLegend,
  tipLabel = (name) => name,
  tipValue,
}: {
  rows: Column[];
  height: number;
  large: boolean;
  labelEvery: number;
  xLegend: string;
  yLegend: string;
  tipLabel?: (name: string) => string;
  tipValue: (value: number) => string;
}) {
  const tip = useTip();
  return (
    <ChartBox height={height}>
      {(width) => {
        const box = columnBox(width, height, large);
        const { left, right, top, bottom } = box;
        const names = rows.map((r) => r.name);
        const x = bandScale(names, [left, right]);
        const y = valueScale(Math.max(0, ...rows.map((r) => r.value)), [bottom, top], true);
        const step = x.step();
        return (
          <>
            <svg className="chart-surface" width={width} height={height} onMouseLeave={tip.hide}>
              <GridRows scale={y.scale} tickValues={y.ticks} left={left} width={right - left} stroke={GRID} strokeOpacity={GRID_OPACITY} />
              {tip.hovered !== undefined && (
                <rect
                  x={(x(tip.hovered) ?? 0) - step * 0.1}
                  y={top}
                  width={step}
                  height={bottom - top}
                  fill={CURSOR}
                  fillOpacity={CURSOR_OPACITY}
                />
              )}
              {rows.map((r) => (
                <Bar key={r.name} x={x(r.name)} y={y.scale(r.value)} width={x.bandwidth()} height={bottom - y.scale(r.value)} fill={r.fill} />
              ))}
              <ColumnAxes
                x={x}
                labels={everyNth(names, labelEvery)}
                y={y}
                box={box}
                legends={large ? { x: xLegend, y: yLegend } : undefined}
              />
              {rows.map((r) => (
                <rect
                  key={r.name}
                  x={(x(r.name) ?? 0) - step * 0.1}
                  y={top}
                  width={step}
                  height={bottom - top}
                  fill="transparent"
                  onMouseMove={(e) => tip.show(e, r.name, { label: tipLabel(r.name), values: [tipValue(r.value)] })}
                />
              ))}
            </svg>
            {tip.view}
          </>
        );
      }}
    </ChartBox>
  );
}

/** The margins of the vertical charts: the card's value labels run close to its edge. */
function plotMargin(large: boolean) {
  return { left: large ? 8 : -16, right: 8, top: 4, bottom: large ? 16 : 0 };
}

interface Series {
  key: string;
  name: string;
  colour: (row: number) => string;
  tip: (value: number) => string;
}

/** Horizontal bars, a group of one bar per series in each row, first row at the top. */
function HorizontalBars({
  rows,
  series,
  height,
  large,
  legend,
  wholeNumbers = true,
  format = (v) => String(v),
}: {
  rows: { name: string; values: Record<string, number> }[];
  series: Series[];
  height: number;
  large: boolean;
  legend: string;
  wholeNumbers?: boolean;
  format?: (value: number) => string;
}) {
  const tip = useTip();
  const key = large && series.length > 1 ? 24 : 0;
  return (
    <>
      {key > 0 && (
        <div className="flex justify-center gap-3" style={{ height: key, fontSize: FONT_SIZE }}>
          {series.map((s) => (
            <span key={s.key} className="flex items-center gap-1" style={{ color: s.colour(0) }}>
              <svg width={14} height={14} aria-hidden>
                <rect width={14} height={14} fill={s.colour(0)} />
              </svg>
              {s.name}
            </span>
          ))}
        </div>
      )}
      <ChartBox height={height - key}>
        {(width) => {
          const chartHeight = height - key;
          const m = { left: 4, right: 12, top: 0, bottom: large ? 16 : 0 };
          const namesRoom = large ? 160 : 110;
          const left = m.left + namesRoom;
          const right = width - m.right;
          const bottom = chartHeight - m.bottom - X_AXIS_HEIGHT;
          const names = rows.map((r) => r.name);
          const y = bandScale(names, [m.top, bottom]);
          const max = Math.max(0, ...rows.flatMap((r) => series.map((s) => r.values[s.key] ?? 0)));
          const x = valueScale(max, [left, right], wholeNumbers);
          const step = y.step();
          const gap = series.length > 1 ? 4 : 0;
          const thickness = (y.bandwidth() - gap * (series.length - 1)) / series.length;
          return (
            <>
              <svg className="chart-surface" width={width} height={chartHeight} onMouseLeave={tip.hide}>
                <GridColumns
                  scale={x.scale}
                  tickValues={x.ticks}
                  top={m.top}
                  height={bottom - m.top}
                  stroke={GRID}
                  strokeOpacity={GRID_OPACITY}
                />
                {tip.hovered !== undefined && (
                  <rect
                    x={left}
                    y={(y(tip.hovered) ?? 0) - step * 0.1}
                    width={right - left}
                    height={step}
                    fill={CURSOR}
                    fillOpacity={CURSOR_OPACITY}
                  />
                )}
                {rows.map((r, i) =>
                  series.map((s, j) => {
                    const value = r.values[s.key] ?? 0;
                    return (
                      <Bar
                        key={`${r.name}\u0000${s.key}`}
                        x={left}
                        y={(y(r.name) ?? 0) + j * (thickness + gap)}
                        width={x.scale(value) - left}
                        height={thickness}
                        fill={s.colour(i)}
                      />
                    );
                  }),
                )}
                <AxisBottom
                  scale={x.scale}
                  top={bottom}
                  tickValues={x.ticks}
                  tickFormat={(v) => format(Number(v))}
                  stroke={AXIS}
                  tickStroke={AXIS}
                  tickLength={TICK_LENGTH}
                  tickComponent={bottomTick}
                />
                <AxisLeft scale={y} left={left} stroke={AXIS} tickStroke={AXIS} tickLength={TICK_LENGTH} tickComponent={nameTick(namesRoom)} />
                {large && <AxisLegends x={{ text: legend, centre: (left + right) / 2, baseline: bottom + X_AXIS_HEIGHT + 4 }} />}
                {rows.map((r) => (
                  <rect
                    key={r.name}
                    x={left}
                    y={(y(r.name) ?? 0) - step * 0.1}
                    width={right - left}
                    height={step}
                    fill="transparent"
                    onMouseMove={(e) => tip.show(e, r.name, { label: r.name, values: series.map((s) => s.tip(r.values[s.key] ?? 0)) })}
                  />
                ))}
              </svg>
              {tip.view}
            </>
          );
        }}
      </ChartBox>
    </>
  );
}

/** Bars of one series coloured per row, valued in commits. */
function CommitBars({
  rows,
  height,
  colour,
  large,
}: {
  rows: { name: string; value: number }[];
  height: number;
  colour: (i: number) => string;
  large: boolean;
}) {
  const series = useMemo(() => [{ key: "value", name: "Commits", colour, tip: commits }], [colour]);
  const values = useMemo(() => rows.map((r) => ({ name: r.name, values: { value: r.value } })), [rows]);
  return <HorizontalBars rows={values} series={series} height={height} large={large} legend="Commits" />;
}

const WEEKLY_COLOUR = "#a78bfa";

/** The weekly sums as a smooth line over a filled area. */
function WeeklyArea({ weeks, height, large }: { weeks: { label: string; commits: number }[]; height: number; large: boolean }) {
  const tip = useTip();
  return (
    <ChartBox height={height}>
      {(width) => {
        const box = columnBox(width, height, large);
        const { left, right, top, bottom } = box;
        const labels = weeks.map((w) => w.label);
        const x = scalePoint<string>({ domain: labels, range: [left, right] });
        const y = valueScale(Math.max(0, ...weeks.map((w) => w.commits)), [bottom, top], true);
        const at = (w: { label: string }) => x(w.label) ?? left;
        const hovered = weeks.find((w) => w.label === tip.hovered);
        // The week whose point lies nearest the pointer, left or right.
        const nearest = (e: MouseEvent<SVGRectElement>) => {
          const px = e.clientX - (e.currentTarget.ownerSVGElement ?? e.currentTarget).getBoundingClientRect().left;
          return weeks.reduce((best, w) => (Math.abs(at(w) - px) < Math.abs(at(best) - px) ? w : best));
        };
        return (
          <>
            {/* The last week's point sits on the plot's right edge; its label may reach into the card's padding. */}
            <svg className="chart-surface" width={width} height={height} overflow="visible" onMouseLeave={tip.hide}>
              <GridRows scale={y.scale} tickValues={y.ticks} left={left} width={right - left} stroke={GRID} strokeOpacity={GRID_OPACITY} />
              <AreaClosed
                data={weeks}
                x={at}
                y={(w) => y.scale(w.commits)}
                yScale={y.scale}
                curve={curveMonotoneX}
                fill={WEEKLY_COLOUR}
                fillOpacity={0.2}
              />
              <LinePath data={weeks} x={at} y={(w) => y.scale(w.commits)} curve={curveMonotoneX} stroke={WEEKLY_COLOUR} fill="none" />
              {weeks.length === 1 && <circle cx={at(weeks[0])} cy={y.scale(weeks[0].commits)} r={3} fill={WEEKLY_COLOUR} />}
              <ColumnAxes
                x={x}
                labels={everyNth(labels, labelStep(labels.length, 6 * (large ? 2 : 1)))}
                y={y}
                box={box}
                legends={large ? { x: "Week starting", y: "Commits" } : undefined}
              />
              {hovered && (
                <>
                  <line x1={at(hovered)} x2={at(hovered)} y1={top} y2={bottom} stroke={TEXT} />
                  <circle
                    cx={at(hovered)}
                    cy={y.scale(hovered.commits)}
                    r={4}
                    fill={WEEKLY_COLOUR}
                    stroke="var(--color-background)"
                    strokeWidth={2}
                  />
                </>
              )}
              {weeks.length > 0 && (
                <rect
                  x={left}
                  y={top}
                  width={Math.max(0, right - left)}
                  height={bottom - top}
                  fill="transparent"
                  onMouseMove={(e) => {
                    const w = nearest(e);
                    tip.show(e, w.label, { label: `Week of ${w.label}`, values: [commits(w.commits)] });
                  }}
                />
              )}
            </svg>
            {tip.view}
          </>
        );
      }}
    </ChartBox>
  );
}

function palette(offset: number) {
  return (i: number) => CHART_PALETTE[(i + offset) % CHART_PALETTE.length];
}
const CONTRIBUTOR_COLOURS = palette(0);
const BRANCH_COLOURS = palette(3);
const REPO_COLOURS = palette(2);

const LINE_SERIES: Series[] = [
  { key: "added", name: "Added", colour: () => ADDED, tip: (n) => `+${n.toLocaleString()} lines` },
  { key: "deleted", name: "Deleted", colour: () => DELETED, tip: (n) => `-${n.toLocaleString()} lines` },
];

type ChartData = ReturnType<typeof chartData>;

function chartData(stats: CommitStats) {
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

/**
 * One chart; `large` is the detail dialog's form: taller, with axis legends, and every branch
 * and author rather than the first eight.
 */
function ChartBody({ id, data, large }: { id: ChartId; data: ChartData; large: boolean }) {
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
            tipValue={(v) => `${v} releases`}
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
          basis={CHART_DETAILS[id].basis}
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
    <div className="rounded-lg border border-border bg-card p-3 text-card-foreground">
      {CHART_DETAILS[id].basis && <p className="mb-2 text-[11px] text-muted-foreground">{CHART_DETAILS[id].basis}</p>}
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

// ---- the activity calendar --------------------------------------------------------------

const CELL = 11;
const ROW = CELL + 3;
const CALENDAR_PAD = 4;
const CALENDAR_HEIGHT = 7 * ROW + 2 * CALENDAR_PAD;
const CALENDAR_TIP: CSSProperties = { ...TIP_STYLE, padding: "4px 8px" };

/** The days as week columns of seven rows, Sunday first; days outside the range are gaps. */
function weekColumns(cells: readonly CalendarCell[]): { bins: (CalendarCell | null)[] }[] {
  const weeks = cells.length ? cells[cells.length - 1].week + 1 : 0;
  const columns = Array.from({ length: weeks }, () => ({ bins: Array<CalendarCell | null>(7).fill(null) }));
  for (const c of cells) columns[c.week].bins[c.weekday] = c;
  return columns;
}

/** A heat map of days in week columns, Sunday on top; the columns share the width. */
function ActivityCalendar({ byDate, today }: { byDate: CommitStats["byDate"]; today: string }) {
  const columns = useMemo(() => weekColumns(calendarCells(byDate, today)), [byDate, today]);
  return <ChartBox height={CALENDAR_HEIGHT}>{(width) => <CalendarDays columns={columns} width={width} />}</ChartBox>;
}

function CalendarDays({ columns, width }: { columns: { bins: (CalendarCell | null)[] }[]; width: number }) {
  const { tooltipOpen, tooltipLeft, tooltipTop, tooltipData, showTooltip, hideTooltip } = useTooltip<CalendarCell>();
  const days = useMemo(() => {
    const x = scaleLinear<number>({ domain: [-0.5, columns.length - 0.5], range: [0, width] });
    const y = scaleLinear<number>({ domain: [-0.5, 6.5], range: [CALENDAR_PAD, CALENDAR_HEIGHT - CALENDAR_PAD] });
    const show = (event: MouseEvent<SVGRectElement>, cell: CalendarCell) => {
      const box = event.currentTarget.ownerSVGElement!.getBoundingClientRect();
      showTooltip({ tooltipLeft: event.clientX - box.left, tooltipTop: event.clientY - box.top, tooltipData: cell });
    };
    return (
      <HeatmapRect
        data={columns}
        xScale={(column) => x(column) - CELL / 2}
        yScale={(row) => y(row) - CELL / 2}
        binWidth={CELL}
        binHeight={CELL}
        gap={0}
      >
        {(heatmap) =>
          heatmap.flatMap((column) =>
            column.map(({ bin, row, column: week, x: left, y: top }) => {
              const cell = bin as CalendarCell | null;
              if (!cell) return [];
              return (
                <rect
                  key={`${week}-${row}`}
                  className="calendar-day"
                  x={left}
                  y={top}
                  width={CELL}
                  height={CELL}
                  rx={2}
                  fill={cell.fill}
                  onMouseEnter={(e) => show(e, cell)}
                  onMouseMove={(e) => show(e, cell)}
                  onMouseLeave={hideTooltip}
                />
              );
            }),
          )
        }
      </HeatmapRect>
    );
  }, [columns, width, showTooltip, hideTooltip]);
  return (
    <>
      <svg className="chart-surface" width={width} height={CALENDAR_HEIGHT}>
        {days}
      </svg>
      {tooltipOpen && tooltipData && (
        <TooltipWithBounds key={tooltipData.day} left={tooltipLeft} top={tooltipTop} style={CALENDAR_TIP}>
          <div>{longDay(tooltipData.day)}</div>
          <div>
            {tooltipData.value.toLocaleString()} commit{tooltipData.value === 1 ? "" : "s"}
          </div>
        </TooltipWithBounds>
      )}
    </>
  );
}
