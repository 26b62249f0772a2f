import { createContext, useContext, useState, type ReactNode } from "react";
import { useParentSize } from "@visx/responsive";

/** How long a chart waits before following a size change of its panel; the panel sets it per chart. */
export const ResizeDelay = createContext(0);
const WIDTH_ONLY: ("height" | "top" | "left")[] = ["height", "top", "left"];

/**
 * A chart's box: the full width of its parent at the given height; the chart is drawn once the
 * width is known, and follows it, the first measure at once and later ones after this chart's delay.
 */
export function ChartBox({ height, children }: { height: number; children: (width: number) => ReactNode }) {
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
