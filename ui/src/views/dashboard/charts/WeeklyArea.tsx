import type { MouseEvent } from "react";
import { curveMonotoneX } from "@visx/curve";
import { GridRows } from "@visx/grid";
import { scalePoint } from "@visx/scale";
import { AreaClosed, LinePath } from "@visx/shape";
import { ColumnAxes } from "./axes";
import { ChartBox } from "./ChartBox";
import { columnBox, everyNth, labelStep, valueScale } from "./scales";
import { commits, GRID, GRID_OPACITY, TEXT } from "./theme";
import { useTip } from "./tooltip";

const WEEKLY_COLOUR = "#a78bfa";

/** The weekly sums as a smooth line over a filled area. */
export function WeeklyArea({ weeks, height, large }: { weeks: { label: string; commits: number }[]; height: number; large: boolean }) {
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
