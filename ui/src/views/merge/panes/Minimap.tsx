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
  const out: ConflictMark[] = [];
  let slot = -1;
  let first = 0;
  let last = 0;
  let open = -1;
  let top = 0;
  let bottom = 0;
  const close = () => {
    if (slot < 0) return;
    const resolved = open < 0;
    const lines = first === last ? `Conflict at line ${conflicts[first].startLine + 1}` : `Conflicts at lines ${conflicts[first].startLine + 1}–${conflicts[last].startLine + 1}`;
    out.push({ top, height: bottom - top, resolved, activates: resolved ? first : open, label: `${lines}${resolved ? " (resolved)" : ""}` });
  };
  conflicts.forEach((c, i) => {
    const bar = barOf(c, total);
    const at = Math.floor(bar.top * CONFLICT_SLOTS);
    if (at !== slot) {
      close();
      slot = at;
      first = i;
      open = -1;
      top = bar.top;
      bottom = 0;
    }
    last = i;
    bottom = Math.max(bottom, bar.top + bar.height);
    if (open < 0 && !resolutions.has(c.id)) open = i;
  });
  close();
  return out;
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
  const slots = new Map<number, { top: number; error: boolean; first: string; count: number }>();
  for (const issue of issues) {
    const top = Math.min(issue.line / total, 1);
    const slot = Math.round(top * ISSUE_SLOTS);
    const error = issue.severity === "error";
    const held = slots.get(slot);
    if (!held) {
      slots.set(slot, { top, error, first: issue.message, count: 1 });
    } else {
      held.count += 1;
      held.error ||= error;
    }
  }
  return [...slots.values()]
    .sort((a, b) => a.top - b.top)
    .map((m) => ({ top: m.top, error: m.error, title: m.count > 1 ? `${m.first} (and ${m.count - 1} more)` : m.first }));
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
