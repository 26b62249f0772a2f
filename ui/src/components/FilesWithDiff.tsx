import type { ComponentProps, KeyboardEvent, MouseEvent, ReactNode, Ref } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";

/** A resizable panel whose size the user may have stored: its id, the stored percentage and where a drag reports to. */
export interface StoredPanel {
  id: string;
  /** The stored size in percent; out of range or not a number falls back into range. */
  pct: number;
  /** Called with the rounded percentage after the user, not a layout pass, resized the panel. */
  onResize: (pct: number) => void;
}

export interface FilesWithDiffProps {
  /** The classes of the whole split, which fills its parent differently per view. */
  className: string;
  /** The left column (20–60 % wide), holding the two stacked panes. */
  column: StoredPanel & { props: ComponentProps<"div"> };
  /** The upper pane of the column, `minPct`–85 % of its height. */
  top: StoredPanel & { minPct: number; children: ReactNode };
  /** The lower pane of the column, taking the rest (at least 15 %). */
  bottom: { id: string; children: ReactNode };
  /** The right-hand pane, focusable, that shows the chosen file. */
  pane: {
    id: string;
    label: string;
    onMouseDown: (e: MouseEvent) => void;
    onKeyDown: (e: KeyboardEvent) => void;
  };
  /** The file shown in the pane; null asks the user to pick one. */
  path: string | null;
  /** Drawn before the path in the pane's header. */
  badge?: ReactNode;
  /** Drawn after the path in the pane's header. */
  tools?: ReactNode;
  /** The pane's body under the header. */
  children?: ReactNode;
}

const HANDLE = "bg-border data-[separator=hover]:bg-ring/50 data-[separator=active]:bg-ring";

/**
 * A column of files (two stacked panes) beside the chosen file's pane, every split resizable.
 * The changes panel and the commit detail share it; each keeps its own stored sizes.
 */
export function FilesWithDiff({ className, column, top, bottom, pane, path, badge, tools, children }: FilesWithDiffProps) {
  return (
    <Group orientation="horizontal" className={className} onLayoutChanged={reportResize(column)}>
      <Panel id={column.id} defaultSize={`${clamp(column.pct, 20, 60)}%`} minSize="20%" maxSize="60%">
        <div tabIndex={0} {...column.props} className="h-full outline-none">
          <Group orientation="vertical" className="h-full" onLayoutChanged={reportResize(top)}>
            <Panel
              id={top.id}
              defaultSize={`${clamp(top.pct, top.minPct, 85)}%`}
              minSize={`${top.minPct}%`}
              maxSize="85%"
            >
              {top.children}
            </Panel>
            <Separator className={`h-px ${HANDLE}`} />
            <Panel id={bottom.id} minSize="15%">
              {bottom.children}
            </Panel>
          </Group>
        </div>
      </Panel>
      <Separator className={`w-px ${HANDLE}`} />
      <Panel id={pane.id} minSize="20%">
        <div
          tabIndex={0}
          aria-label={pane.label}
          className="flex h-full min-w-0 flex-col outline-none"
          onMouseDown={pane.onMouseDown}
          onKeyDown={pane.onKeyDown}
        >
          {path === null ? (
            <div className="flex h-full items-center justify-center text-xs text-muted-foreground">
              Select a file to view diff
            </div>
          ) : (
            <>
              <div className="flex h-8 shrink-0 items-center gap-2 border-b border-border px-2">
                {badge}
                <span className="min-w-0 flex-1 truncate font-mono text-xs" title={path}>
                  {path}
                </span>
                {tools}
              </div>
              <div className="relative min-h-0 flex-1">{children}</div>
            </>
          )}
        </div>
      </Panel>
    </Group>
  );
}

interface LoadingDiffProps {
  /** The element holding the viewer, whose text the select-all key selects. */
  bodyRef: Ref<HTMLDivElement>;
  loading: boolean;
  /** The diff viewer. */
  children: ReactNode;
}

/**
 * The viewer stays mounted under the loading note, so a reload of the same file keeps what the
 * viewer holds (an accepted large diff).
 */
export function LoadingDiff({ bodyRef, loading, children }: LoadingDiffProps) {
  return (
    <>
      <div ref={bodyRef} className="h-full">
        {children}
      </div>
      {loading && (
        <div className="absolute inset-0 flex items-center justify-center bg-background text-xs text-muted-foreground">
          Loading diff...
        </div>
      )}
    </>
  );
}

function reportResize(panel: StoredPanel) {
  return (layout: Record<string, number | undefined>, meta: { isUserInteraction: boolean }) => {
    const pct = layout[panel.id];
    if (meta.isUserInteraction && typeof pct === "number") panel.onResize(Math.round(pct));
  };
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Number.isFinite(value) ? value : min));
}
