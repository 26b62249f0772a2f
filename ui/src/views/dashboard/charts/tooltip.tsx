import type { MouseEvent } from "react";
import { TooltipWithBounds, useTooltip } from "@visx/tooltip";
import { TIP_STYLE } from "./theme";

export interface Tip {
  label: string;
  values: string[];
}

/** A hover tooltip anchored at the pointer, in the chart's box. */
export function useTip() {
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
