import { AxisBottom, AxisLeft, type AxisScale, type TickRendererProps } from "@visx/axis";
import { X_AXIS_HEIGHT, type valueScale } from "./scales";
import { AXIS, FONT_SIZE, TEXT } from "./theme";

export const TICK_LENGTH = 6;

// Tick labels as plain text: the library's own text element measures every word in the page
// to wrap it, which these short labels never need.
export const bottomTick = ({ x, y, formattedValue }: TickRendererProps) => (
  <text x={x} y={y} fill={TEXT} fontSize={FONT_SIZE} textAnchor="middle">
    {formattedValue}
  </text>
);
export const leftTick = ({ x, y, formattedValue }: TickRendererProps) => (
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
export function nameTick(width: number) {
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
export function AxisLegends({ x, y }: { x?: { text: string; centre: number; baseline: number }; y?: { text: string; left: number; middle: number } }) {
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
 * The axes of a chart of columns or points: categories along the bottom (only `labels` named),
 * values at the left, and in the detail dialog the legends of both.
 */
export function ColumnAxes({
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
