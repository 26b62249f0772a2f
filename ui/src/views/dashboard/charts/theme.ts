import type { CSSProperties } from "react";
import { pluralNoun } from "@/lib/plural";

// The app theme's colours, so the charts read on the light card as on the dark one.
export const TEXT = "var(--color-muted-foreground)";
export const AXIS = "var(--color-border)";
export const GRID = "var(--color-border)";
export const GRID_OPACITY = 0.6;
const TIP_TEXT = "var(--color-popover-foreground)";
export const CURSOR = "var(--color-foreground)";
export const CURSOR_OPACITY = 0.05;
export const FONT_SIZE = 11;
export const TIP_STYLE: CSSProperties = {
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

export const commits = (n: number) => `${n.toLocaleString()} ${pluralNoun(n, "commit")}`;
