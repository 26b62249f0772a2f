import { GridRows } from "@visx/grid";
import { Bar } from "@visx/shape";
import { ColumnAxes } from "./axes";
import { ChartBox } from "./ChartBox";
import { bandScale, columnBox, everyNth, valueScale } from "./scales";
import { CURSOR, CURSOR_OPACITY, GRID, GRID_OPACITY } from "./theme";
import { useTip } from "./tooltip";

export interface Column {
  name: string;
  value: number;
  fill: string;
}

/** Vertical bars, one per category, with the value axis at the left. */
export function Columns({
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
