import { Archive, Cloud, HardDrive, Tag, Crosshair } from "lucide-react";
import { memo } from "react";
import type { CommitGraphRow, CommitRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { CommitGraphCell, UncommittedGraphCell } from "./GraphCell";
import type { GraphColumn } from "./graphColumn";
import { laneColor, ROW_HEIGHT, type GreyLine } from "./graphDraw";
import { IssueRefText } from "./IssueRefText";
import { formatLogDate, refBadge, type RefBadge, type TagSets } from "./model";

export interface RowHandlers {
  select: (hash: string | null) => void;
  /** Double-click: check the commit out. */
  activate?: (hash: string) => void;
}

const rowBase = "absolute left-0 grid w-full cursor-default items-center text-[12px] select-none";

function Badge({ badge, color }: { badge: RefBadge; color: string }) {
  // A badge gives way before the message does: it shrinks to its first letters, never past the cell.
  const base = "inline-flex h-[17px] max-w-[14rem] min-w-[2.25rem] shrink items-center gap-0.5 rounded px-1.5 text-[10.5px] font-medium leading-none";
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
  graphColumn: GraphColumn;
  selected: boolean;
  highlighted: boolean;
  /** The row an open context menu acts on: outlined, so the user sees which commit it is. */
  menuTarget?: boolean;
  isHead: boolean;
  grey: GreyLine;
  tags: TagSets;
  columns: string;
  now: number;
  handlers: RowHandlers;
}

function LogRowView({
  commit,
  start,
  graphRow,
  maxLane,
  graphColumn,
  selected,
  highlighted,
  menuTarget = false,
  grey,
  tags,
  columns,
  now,
  handlers,
}: LogRowProps) {
  const color = laneColor(graphRow?.color ?? 0);
  return (
    <div
      role="option"
      aria-selected={selected}
      data-hash={commit.hash}
      data-highlighted={highlighted || undefined}
      data-menu-target={menuTarget || undefined}
      className={cn(
        rowBase,
        selected ? "bg-brand/20 text-foreground" : highlighted ? "bg-brand/8" : "hover:bg-accent/60",
        menuTarget && "outline outline-1 -outline-offset-1 outline-brand",
      )}
      style={{ top: start, height: ROW_HEIGHT, gridTemplateColumns: columns }}
      onClick={() => handlers.select(commit.hash)}
      onDoubleClick={() => handlers.activate?.(commit.hash)}
    >
      <div className="relative h-full overflow-hidden" data-col="graph">
        {graphRow && <CommitGraphCell row={graphRow} maxLane={maxLane} column={graphColumn} grey={grey} />}
      </div>
      <span className="truncate font-mono text-[11px] text-muted-foreground" data-col="hash">
        {commit.shortHash}
      </span>
      {/* The cell clips what does not fit, so badges never run over the author; the message
          keeps a share of its own and ends in an ellipsis. */}
      <span className="flex min-w-0 items-center gap-1 overflow-hidden pr-2" title={commit.message} data-col="message">
        {commit.isStash && <Archive className="size-3 shrink-0 text-muted-foreground" aria-label="Stash" />}
        {(commit.refs ?? []).map((ref) => (
          <Badge key={ref} badge={refBadge(ref, tags)} color={color} />
        ))}
        <span className="min-w-[6rem] flex-1 truncate" data-message>
          <IssueRefText text={commit.message} />
        </span>
      </span>
      <span className="truncate pr-2 text-muted-foreground" data-col="author">
        {commit.author}
      </span>
      <span className="truncate pr-2 text-muted-foreground tabular-nums" data-col="date">
        {formatLogDate(commit.date, now)}
      </span>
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
    a.graphColumn.width === b.graphColumn.width &&
    a.graphColumn.cut === b.graphColumn.cut &&
    a.selected === b.selected &&
    a.highlighted === b.highlighted &&
    a.menuTarget === b.menuTarget &&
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
  graphColumn,
  columns,
  onSelect,
}: {
  selected: boolean;
  maxLane: number;
  graphColumn: GraphColumn;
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
      <div className="relative h-full overflow-hidden">
        <UncommittedGraphCell maxLane={maxLane} column={graphColumn} />
      </div>
      <span className="text-muted-foreground">•</span>
      <span className="truncate font-medium text-amber-600 dark:text-amber-400">Uncommitted changes</span>
      <span className="text-muted-foreground">•</span>
      <span className="text-muted-foreground">•</span>
    </div>
  );
});
