import { useMemo } from "react";
import { AxisBottom, AxisLeft } from "@visx/axis";
import { GridColumns } from "@visx/grid";
import { Bar } from "@visx/shape";
import { AxisLegends, bottomTick, nameTick, TICK_LENGTH } from "./axes";
import { ChartBox } from "./ChartBox";
import { bandScale, valueScale, X_AXIS_HEIGHT } from "./scales";
import { AXIS, commits, CURSOR, CURSOR_OPACITY, FONT_SIZE, GRID, GRID_OPACITY } from "./theme";
import { useTip } from "./tooltip";

export interface Series {
  key: string;
  name: string;
  colour: (row: number) => string;
  tip: (value: number) => string;
}

/** Horizontal bars, a group of one bar per series in each row, first row at the top. */
export function HorizontalBars({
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
export function CommitBars({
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
