import { Archive, Cloud, HardDrive, Tag, Crosshair } from "lucide-react";
import { memo } from "react";
import type { CommitGraphRow, CommitRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { CommitGraphCell, UncommittedGraphCell } from "./GraphCell";
import { laneColor, ROW_HEIGHT, type GreyLine } from "./graphDraw";
import { IssueRefText } from "./IssueRefText";
import { formatLogDate, refBadge, type RefBadge, type TagSets } from "./model";

export interface RowHandlers {
  select: (hash: string | null) => void;
}

export function gridColumns(graphWidth: number): string {
  return `${graphWidth}px 4.5rem minmax(0, 1fr) 7rem 10.5rem`;
}

const rowBase = "absolute left-0 grid w-full cursor-default items-center text-[12px] select-none";

function Badge({ badge, color }: { badge: RefBadge; color: string }) {
  const base = "inline-flex h-[17px] max-w-[14rem] shrink-0 items-center gap-0.5 rounded px-1.5 text-[10.5px] font-medium leading-none";
  if (badge.kind === "tag") {
    return (
      <span className={cn(base, "border border-amber-500/70 text-amber-600 dark:text-amber-400")} data-badge="tag">
        <Tag className="size-2.5 shrink-0" aria-hidden />
        <span className="truncate">{badge.text}</span>
        {badge.localOnly && <HardDrive className="size-2.5 shrink-0" aria-label="Local only" data-icon="local-only" />}
        {badge.remoteOnly && <Cloud className="size-2.5 shrink-0" aria-label="Remote only" data-icon="remote-only" />}
      </span>
    );
  }
  const style = { backgroundColor: color, opacity: badge.kind === "ref" ? 0.75 : 1 };
  return (
    <span className={cn(base, "text-white")} style={style} data-badge={badge.kind}>
      {badge.kind === "head" && <Crosshair className="size-2.5 shrink-0" aria-hidden />}
      <span className="truncate">{badge.text}</span>
    </span>
  );
}

export interface LogRowProps {
  commit: CommitRow;
  /** Top of the row in the list, in pixels. */
  start: number;
  graphRow: CommitGraphRow | null;
  maxLane: number;
  selected: boolean;
  highlighted: boolean;
  isHead: boolean;
  grey: GreyLine;
  tags: TagSets;
  columns: string;
  now: number;
  handlers: RowHandlers;
}

function LogRowView({ commit, start, graphRow, maxLane, selected, highlighted, grey, tags, columns, now, handlers }: LogRowProps) {
  const color = laneColor(graphRow?.color ?? 0);
  return (
    <div
      role="option"
      aria-selected={selected}
      data-hash={commit.hash}
      data-highlighted={highlighted || undefined}
      className={cn(
        rowBase,
        selected ? "bg-brand/20 text-foreground" : highlighted ? "bg-brand/8" : "hover:bg-accent/60",
      )}
      style={{ top: start, height: ROW_HEIGHT, gridTemplateColumns: columns }}
      onClick={() => handlers.select(commit.hash)}
    >
      <div className="h-full overflow-hidden">
        {graphRow && <CommitGraphCell row={graphRow} maxLane={maxLane} grey={grey} />}
      </div>
      <span className="truncate font-mono text-[11px] text-muted-foreground">{commit.shortHash}</span>
      <span className="flex min-w-0 items-center gap-1 pr-2" title={commit.message}>
        {commit.isStash && <Archive className="size-3 shrink-0 text-muted-foreground" aria-label="Stash" />}
        {(commit.refs ?? []).map((ref) => (
          <Badge key={ref} badge={refBadge(ref, tags)} color={color} />
        ))}
        <span className="min-w-0 truncate">
          <IssueRefText text={commit.message} />
        </span>
      </span>
      <span className="truncate pr-2 text-muted-foreground">{commit.author}</span>
      <span className="truncate pr-2 text-muted-foreground tabular-nums">{formatLogDate(commit.date, now)}</span>
    </div>
  );
}

function sameGraphRow(a: CommitGraphRow | null, b: CommitGraphRow | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  if (a.lane !== b.lane || a.color !== b.color || a.maxLane !== b.maxLane) return false;
  if (a.hasLineAbove !== b.hasLineAbove || a.hasLineBelow !== b.hasLineBelow) return false;
  if (a.segments.length !== b.segments.length) return false;
  for (let i = 0; i < a.segments.length; i++) {
    const s = a.segments[i];
    const t = b.segments[i];
    if (s.fromLane !== t.fromLane || s.toLane !== t.toLane || s.color !== t.color) return false;
  }
  return true;
}

/**
 * A row draws again only when something it shows changes. The graph model may hand out a new
 * row object for the same row, so graph rows compare by value.
 */
function sameRow(a: LogRowProps, b: LogRowProps): boolean {
  return (
    a.commit === b.commit &&
    a.start === b.start &&
    a.maxLane === b.maxLane &&
    a.selected === b.selected &&
    a.highlighted === b.highlighted &&
    a.isHead === b.isHead &&
    a.grey === b.grey &&
    a.tags === b.tags &&
    a.columns === b.columns &&
    a.handlers === b.handlers &&
    // The date text only moves across midnight; a minute's clock is enough.
    Math.floor(a.now / 60_000) === Math.floor(b.now / 60_000) &&
    sameGraphRow(a.graphRow, b.graphRow)
  );
}

export const LogRow = memo(LogRowView, sameRow);

export const UncommittedRow = memo(function UncommittedRow({
  selected,
  maxLane,
  columns,
  onSelect,
}: {
  selected: boolean;
  maxLane: number;
  columns: string;
  onSelect: () => void;
}) {
  return (
    <div
      role="option"
      aria-selected={selected}
      data-uncommitted
      className={cn(rowBase, selected ? "bg-brand/20" : "hover:bg-accent/60")}
      style={{ top: 0, height: ROW_HEIGHT, gridTemplateColumns: columns }}
      onClick={onSelect}
    >
      <div className="h-full overflow-hidden">
        <UncommittedGraphCell maxLane={maxLane} />
      </div>
      <span className="text-muted-foreground">•</span>
      <span className="truncate font-medium text-amber-600 dark:text-amber-400">Uncommitted changes</span>
      <span className="text-muted-foreground">•</span>
      <span className="text-muted-foreground">•</span>
    </div>
  );
});
