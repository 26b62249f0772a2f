import { GitCompareArrows, History, Search } from "lucide-react";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { shortcutHint } from "@/lib/shortcuts";
import type { GraphColumn } from "./graphColumn";
import { LANE_WIDTH } from "./graphDraw";

function HeaderButton({
  label,
  tooltip,
  onClick,
  children,
}: {
  label: string;
  tooltip: string;
  onClick?: () => void;
  children: React.ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        {/* A button without an action is shown but not usable. */}
        <button
          type="button"
          aria-label={label}
          onClick={onClick}
          aria-disabled={onClick ? undefined : true}
          className={
            onClick
              ? "rounded-sm p-0.5 text-muted-foreground hover:bg-accent hover:text-accent-foreground"
              : "cursor-default rounded-sm p-0.5 text-muted-foreground/40"
          }
        >
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}

export interface ColumnResize {
  /** The width while the handle moves. */
  follow: (width: number) => void;
  /** The width where the handle was let go, to keep. */
  commit: (width: number) => void;
}

/**
 * The graph column's right edge in the header: dragged, or moved a lane at a time with the
 * arrow keys. The width is kept when the drag ends.
 */
function GraphResizeHandle({ column, resize }: { column: GraphColumn; resize: ColumnResize }) {
  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = column.width;
    let width = startWidth;
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    const move = (ev: PointerEvent) => {
      width = startWidth + ev.clientX - startX;
      resize.follow(width);
    };
    const up = () => {
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      resize.commit(width);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    resize.commit(column.width + (e.key === "ArrowLeft" ? -LANE_WIDTH : LANE_WIDTH));
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize graph column"
      aria-valuenow={column.width}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
      className="absolute top-0 right-0 z-10 h-full w-[5px] cursor-col-resize touch-none border-r border-border/60 outline-none hover:bg-brand/40 focus-visible:bg-brand/40"
    />
  );
}

/**
 * The column titles over the rows: the graph column with its resize handle, and beside the date
 * the buttons that open the search, bisect and the reflog.
 */
export function LogHeader({
  ref,
  columns,
  minWidth,
  gutter,
  graphColumn,
  resize,
  onSearch,
  onBisect,
  onReflog,
}: {
  ref: React.Ref<HTMLDivElement>;
  columns: string;
  minWidth: number;
  gutter: number;
  graphColumn: GraphColumn;
  resize: ColumnResize;
  onSearch: () => void;
  onBisect: () => void;
  onReflog: () => void;
}) {
  return (
    <div ref={ref} className="shrink-0 overflow-hidden border-b border-border" style={{ paddingRight: gutter }}>
      <div
        className="grid h-6 items-center text-[11px] font-medium text-muted-foreground select-none"
        style={{ gridTemplateColumns: columns, minWidth }}
      >
        <span
          className="relative h-full"
          data-col="graph"
          data-lanes={graphColumn.width > 0 ? (graphColumn.natural - 8) / LANE_WIDTH : undefined}
          data-cut={graphColumn.cut || undefined}
        >
          {graphColumn.width > 0 && <GraphResizeHandle column={graphColumn} resize={resize} />}
        </span>
        <span>Hash</span>
        <span>Message</span>
        <span>Author</span>
        <span className="flex items-center justify-between pr-1.5">
          Date
          <span className="flex items-center gap-0.5">
            <HeaderButton label="Search" tooltip={`Search commits (${shortcutHint("⌘F")})`} onClick={onSearch}>
              <Search className="size-3.5" />
            </HeaderButton>
            <HeaderButton label="Bisect" tooltip="Start Bisect" onClick={onBisect}>
              <GitCompareArrows className="size-3.5" />
            </HeaderButton>
            <HeaderButton label="Reflog" tooltip="Show Reflog" onClick={onReflog}>
              <History className="size-3.5" />
            </HeaderButton>
          </span>
        </span>
      </div>
    </div>
  );
}
