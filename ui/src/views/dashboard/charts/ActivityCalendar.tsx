import { useMemo, type CSSProperties, type MouseEvent } from "react";
import { HeatmapRect } from "@visx/heatmap";
import { scaleLinear } from "@visx/scale";
import { TooltipWithBounds, useTooltip } from "@visx/tooltip";
import type { CommitStats } from "@/lib/types";
import { calendarCells, longDay, type CalendarCell } from "../rules";
import { ChartBox } from "./ChartBox";
import { TIP_STYLE } from "./theme";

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
export function ActivityCalendar({ byDate, today }: { byDate: CommitStats["byDate"]; today: string }) {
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
