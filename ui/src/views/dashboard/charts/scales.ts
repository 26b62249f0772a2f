import { scaleBand, scaleLinear } from "@visx/scale";

// Room the axes take from a chart's plot: the value axis's labels at the left, the category
// axis's tick labels under the plot.
export const Y_AXIS_WIDTH = 60;
export const X_AXIS_HEIGHT = 30;

/**
 * The value axis: five ticks from 0 at a round step (a whole number where only whole numbers
 * make sense), so the axis ends at a round figure at or above the largest value.
 */
export function valueScale(max: number, range: [number, number], wholeNumbers: boolean) {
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

/** Where a chart of columns or points draws: its plot's edges, inside the axes, and its margin. */
export function columnBox(width: number, height: number, large: boolean) {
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
export function bandScale(names: string[], range: [number, number]) {
  return scaleBand<string>({ domain: names, range, paddingInner: 0.2, paddingOuter: 0.1 });
}

/** Every `step`-th name, from the first. */
export function everyNth(names: readonly string[], step: number): string[] {
  return names.filter((_, i) => i % step === 0);
}

/** About `labels` of `count` category labels: the step between labelled categories. */
export function labelStep(count: number, labels: number): number {
  return Math.max(1, Math.ceil(count / labels));
}

/** The margins of the vertical charts: the card's value labels run close to its edge. */
export function plotMargin(large: boolean) {
  return { left: large ? 8 : -16, right: 8, top: 4, bottom: large ? 16 : 0 };
}
