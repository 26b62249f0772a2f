import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useMemo, useRef } from "react";
import { plural } from "@/lib/plural";
import type { ChangedFileRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { FileStatusBadge } from "@/views/diff";
import { fileNameOf, newPathOf, previousPath, splitPath } from "./paths";
import type { ListSide } from "./selection";

export const ROW_HEIGHT = 24;
const OVERSCAN = 8;

export interface FileListHandlers {
  onRowClick: (side: ListSide, path: string, event: React.MouseEvent) => void;
  onRowDoubleClick: (side: ListSide, path: string) => void;
  onCheckbox: (side: ListSide, path: string) => void;
  onRowDragStart: (side: ListSide, path: string, event: React.DragEvent) => void;
  onRowDragEnd: () => void;
  onRowContextMenu: (side: ListSide, path: string) => void;
}

interface FileListProps {
  side: ListSide;
  rows: readonly ChangedFileRow[];
  selected: ReadonlySet<string>;
  /** The focused path when the focus is in this list. */
  focusPath: string | null;
  emptyText: string;
  handlers: FileListHandlers;
}

/**
 * One of the two file lists, virtualised: a change set of tens of thousands of files draws
 * only the rows on screen. Rows are keyed by path, so selection highlights and drag state stay
 * with their files while the lists shift under optimistic moves.
 */
export const FileList = memo(function FileList({ side, rows, selected, focusPath, emptyText, handlers }: FileListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // A new key function makes the virtualiser measure every row again; with tens of thousands
  // of rows that must happen when the rows change, not on every scroll frame.
  const getItemKey = useCallback((index: number) => rows[index]?.file ?? index, [rows]);
  // eslint-disable-next-line react-hooks/incompatible-library -- read while drawing, never memoised
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    getItemKey,
  });

  const indexOf = useMemo(() => {
    const map = new Map<string, number>();
    rows.forEach((row, i) => map.set(row.file, i));
    return map;
  }, [rows]);

  // Keyboard moves and clicks bring the focused row into view; a list that merely changes
  // under a steady focus does not jump.
  const indexRef = useRef(indexOf);
  useEffect(() => {
    indexRef.current = indexOf;
  });
  useEffect(() => {
    if (focusPath === null) return;
    const index = indexRef.current.get(focusPath);
    if (index !== undefined) virtualizer.scrollToIndex(index, { align: "auto" });
  }, [focusPath, virtualizer]);

  if (rows.length === 0) {
    return (
      <div className="flex h-full items-center justify-center px-3 text-xs text-muted-foreground">{emptyText}</div>
    );
  }

  return (
    <div
      ref={scrollRef}
      role="listbox"
      aria-multiselectable
      aria-label={side === "staged" ? "Staged files" : "Unstaged files"}
      className="h-full overflow-auto"
    >
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <FileRow
              key={item.key}
              side={side}
              row={row}
              top={item.start}
              selected={selected.has(row.file)}
              focused={focusPath === row.file}
              handlers={handlers}
            />
          );
        })}
      </div>
    </div>
  );
});

interface FileRowProps {
  side: ListSide;
  row: ChangedFileRow;
  top: number;
  selected: boolean;
  focused: boolean;
  handlers: FileListHandlers;
}

const FileRow = memo(function FileRow({ side, row, top, selected, focused, handlers }: FileRowProps) {
  const path = row.file;
  const shown = newPathOf(path);
  const before = previousPath(path);
  const { dir, name } = splitPath(shown);

  return (
    <div
      role="option"
      aria-selected={selected || focused}
      data-path={path}
      draggable
      className={cn(
        "absolute left-0 flex w-full cursor-default select-none items-center gap-1.5 px-2 text-xs",
        focused ? "bg-sky-500/25" : selected ? "bg-sky-500/15" : "hover:bg-accent",
      )}
      style={{ top, height: ROW_HEIGHT }}
      onClick={(e) => handlers.onRowClick(side, path, e)}
      onDoubleClick={() => handlers.onRowDoubleClick(side, path)}
      onDragStart={(e) => handlers.onRowDragStart(side, path, e)}
      onDragEnd={handlers.onRowDragEnd}
      onContextMenu={() => handlers.onRowContextMenu(side, path)}
    >
      {/* A native box: rows mount by the dozen on every scroll frame, and the styled
          component measures its styles on each mount. */}
      <input
        type="checkbox"
        checked={side === "staged"}
        aria-label={side === "staged" ? `Unstage ${shown}` : `Stage ${shown}`}
        className="size-3.5 shrink-0 cursor-default accent-primary"
        onClick={(e) => e.stopPropagation()}
        onChange={() => handlers.onCheckbox(side, path)}
        onDoubleClick={(e) => e.stopPropagation()}
      />
      <FileStatusBadge status={row.status} />
      <span className="min-w-0 flex-1 truncate" title={path}>
        {dir && <span className="text-muted-foreground">{dir}</span>}
        <span>{name}</span>
        {before !== null && <span className="text-muted-foreground"> ← {fileNameOf(before)}</span>}
      </span>
      <RowStats row={row} />
      {row.lfsTracked && (
        <span className="rounded-sm bg-sky-500/15 px-1 text-[10px] font-medium text-sky-600 dark:text-sky-400">LFS</span>
      )}
    </div>
  );
});

function RowStats({ row }: { row: ChangedFileRow }) {
  if (row.binary) return <span className="shrink-0 text-[11px] text-muted-foreground">binary</span>;
  if (row.status === "?") {
    return row.added > 0 ? <span className="shrink-0 text-[11px] text-muted-foreground">{plural(row.added, "line")}</span> : null;
  }
  return (
    <span className="flex shrink-0 gap-1 text-[11px] tabular-nums">
      {row.added > 0 && <span className="text-green-600 dark:text-green-500">+{row.added}</span>}
      {row.removed > 0 && <span className="text-red-600 dark:text-red-500">-{row.removed}</span>}
    </span>
  );
}
