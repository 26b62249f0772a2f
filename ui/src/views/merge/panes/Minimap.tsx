// The file at a glance beside the result: a bar per conflict (amber open, green resolved) and a
// line per validation issue, those that would lie on top of each other drawn as one. A click on
// a bar makes its conflict (the first open one under it) the active one.

import { memo, useMemo } from "react";
import { cn } from "@/lib/utils";
import type { ConflictRegion, Region, Resolution, ValidationIssue } from "../model/types";

export interface MinimapProps {
  regions: readonly Region[];
  conflicts: readonly ConflictRegion[];
  resolutions: ReadonlyMap<number, Resolution>;
  issues: readonly ValidationIssue[];
  onActivate: (conflict: number) => void;
}

/** Where a conflict's bar sits, as fractions of the file's lines; the height is at least 1 %. */
export function barOf(conflict: ConflictRegion, total: number): { top: number; height: number } {
  return { top: conflict.startLine / total, height: Math.max((conflict.endLine - conflict.startLine) / total, 0.01) };
}

export function totalSpan(regions: readonly Region[]): number {
  let total = 0;
  for (const r of regions) total += r.endLine - r.startLine;
  return total;
}

/** Items grouped by the slot of the bar their position falls on, in the order of first appearance; `at` is a fraction of the bar. */
function bySlot<T>(items: readonly T[], at: (item: T) => number, slots: (fraction: number) => number): { top: number; items: T[] }[] {
  const groups = new Map<number, { top: number; items: T[] }>();
  for (const item of items) {
    const top = at(item);
    const slot = slots(top);
    const group = groups.get(slot);
    if (group) group.items.push(item);
    else groups.set(slot, { top, items: [item] });
  }
  return [...groups.values()];
}

/**
 * Positions a conflict bar can start at: a bar is at least 1 % of the minimap high, so bars
 * that start within the same hundredth lie on top of each other, and share one button.
 */
export const CONFLICT_SLOTS = 100;

export interface ConflictMark {
  top: number;
  height: number;
  /** Whether every conflict of the mark is resolved. */
  resolved: boolean;
  /** The conflict a click makes active: the first open one of the mark, else its first. */
  activates: number;
  label: string;
}

/** The conflict bars, those that start on the same slot drawn as one (500 buttons cost a first screen tens of milliseconds). */
export function conflictMarks(conflicts: readonly ConflictRegion[], resolutions: ReadonlyMap<number, Resolution>, total: number): ConflictMark[] {
  const indexed = conflicts.map((conflict, index) => ({ conflict, index, bar: barOf(conflict, total) }));
  return bySlot(indexed, (c) => c.bar.top, (top) => Math.floor(top * CONFLICT_SLOTS)).map(({ top, items }) => {
    const first = items[0];
    const last = items[items.length - 1];
    const open = items.find((c) => !resolutions.has(c.conflict.id));
    const lines =
      items.length === 1
        ? `Conflict at line ${first.conflict.startLine + 1}`
        : `Conflicts at lines ${first.conflict.startLine + 1}–${last.conflict.startLine + 1}`;
    const bottom = Math.max(...items.map((c) => c.bar.top + c.bar.height));
    return { top, height: bottom - top, resolved: !open, activates: (open ?? first).index, label: `${lines}${open ? "" : " (resolved)"}` };
  });
}

/** Positions an issue mark can take on the bar: more issues than this share marks. */
export const ISSUE_SLOTS = 400;

export interface IssueMark {
  top: number;
  error: boolean;
  title: string;
}

/**
 * The issue marks, issues that fall on the same slot of the bar drawn as one mark (red when any
 * of them is an error). A file with thousands of issues would otherwise add thousands of
 * elements in one frame, to draw lines that lie on top of each other.
 */
export function issueMarks(issues: readonly ValidationIssue[], total: number): IssueMark[] {
  return bySlot(issues, (issue) => Math.min(issue.line / total, 1), (top) => Math.round(top * ISSUE_SLOTS))
    .sort((a, b) => a.top - b.top)
    .map(({ top, items }) => ({
      top,
      error: items.some((issue) => issue.severity === "error"),
      title: items.length > 1 ? `${items[0].message} (and ${items.length - 1} more)` : items[0].message,
    }));
}

export const Minimap = memo(function Minimap({ regions, conflicts, resolutions, issues, onActivate }: MinimapProps) {
  const total = totalSpan(regions);
  const marks = useMemo(() => (total < 1 ? [] : issueMarks(issues, total)), [issues, total]);
  const bars = useMemo(() => (total < 1 ? [] : conflictMarks(conflicts, resolutions, total)), [conflicts, resolutions, total]);
  if (total < 1) return null;
  return (
    <div className="absolute inset-y-0 right-0 z-10 w-3 border-l border-border bg-muted/40" data-testid="merge-minimap">
      {bars.map((bar) => (
        <button
          key={bar.top}
          type="button"
          className={cn("absolute inset-x-0.5 min-h-[3px] rounded-[1px]", bar.resolved ? "bg-green-500/80" : "bg-amber-500/90")}
          style={{ top: `${bar.top * 100}%`, height: `${bar.height * 100}%` }}
          title={bar.label}
          aria-label={bar.label}
          onClick={() => onActivate(bar.activates)}
        />
      ))}
      {marks.map((mark) => (
        <div
          key={mark.top}
          className={cn("absolute inset-x-0 h-0.5", mark.error ? "bg-red-500" : "bg-amber-400")}
          style={{ top: `${mark.top * 100}%` }}
          title={mark.title}
        />
      ))}
    </div>
  );
});
