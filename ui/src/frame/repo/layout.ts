// The per-repository layout record: stored whole under one key, read back field by field so
// a missing or mistyped field takes its default instead of breaking the tab.

import { DEFAULT_LAYOUT, type RepoLayout } from "@/state/repoTab";

export const layoutKey = (repoPath: string) => `korvane:layout:${repoPath}`;

export function clampSidebarWidth(width: number): number {
  return Math.min(400, Math.max(180, width));
}

/** The log's graph column as the user sized it: at least two lanes, at most a wide screen's worth. */
export function clampLogGraphWidth(width: number): number {
  if (!Number.isFinite(width)) return DEFAULT_LAYOUT.logGraphWidth;
  return Math.min(1600, Math.max(40, Math.round(width)));
}

/** The layout from what storage held: every field of the right type kept, the rest defaulted. */
export function layoutFrom(stored: unknown): RepoLayout {
  const layout: RepoLayout = { ...DEFAULT_LAYOUT };
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return layout;
  const source = stored as Record<string, unknown>;
  const target = layout as unknown as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_LAYOUT) as (keyof RepoLayout)[]) {
    const fallback = DEFAULT_LAYOUT[key];
    const value = source[key];
    if (Array.isArray(fallback)) {
      if (Array.isArray(value)) target[key] = value.filter((v) => typeof v === "string");
    } else if (typeof fallback === "number") {
      if (typeof value === "number" && Number.isFinite(value)) target[key] = value;
    } else if (typeof value === typeof fallback) {
      target[key] = value;
    }
  }
  if (layout.diffMode !== "unified" && layout.diffMode !== "split") layout.diffMode = DEFAULT_LAYOUT.diffMode;
  layout.sidebarWidth = clampSidebarWidth(layout.sidebarWidth);
  layout.logGraphWidth = clampLogGraphWidth(layout.logGraphWidth);
  return layout;
}
