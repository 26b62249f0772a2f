import { X } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { TitleStrip } from "@/components/TitleStrip";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuShortcut,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { shortcutHint } from "@/lib/shortcuts";
import { cn } from "@/lib/utils";
import { isDashboard, tabLabel, type Tab, type TabStatus } from "@/state/tabs";
import { TAB_DRAG_THRESHOLD_PX, tabDropIndex } from "./tabDrag";

export interface TabRowActions {
  activateTab: (id: string) => void;
  closeTab: (id: string) => void;
  closeOtherTabs: (id: string) => void;
  closeAllTabs: () => void;
  renameTab: (id: string, label: string) => void;
  moveTab: (from: number, to: number) => void;
  removeFromRecent: (path: string) => void;
}

interface Props {
  tabs: readonly Tab[];
  activeTabId: string | null;
  statuses: Readonly<Record<string, TabStatus>>;
  actions: TabRowActions;
  /** Right after the tabs: the repository actions button. */
  afterTabs?: ReactNode;
  /** At the right end: update indicator, workspaces menu, about button. */
  trailing?: ReactNode;
}

interface Drag {
  pointerId: number;
  from: number;
  startX: number;
  startCentre: number;
  centres: number[];
  started: boolean;
}

/** The row of tabs along the top of the main window; its empty parts move the window. */
export function TabRow({ tabs, activeTabId, statuses, actions, afterTabs, trailing }: Props) {
  const tabRefs = useRef(new Map<string, HTMLDivElement>());
  const dragRef = useRef<Drag | null>(null);
  const suppressClickRef = useRef(false);
  const [drag, setDrag] = useState<{ from: number; offset: number; target: number } | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);

  const actionsRef = useRef(actions);
  useEffect(() => {
    actionsRef.current = actions;
  });

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>, index: number) => {
    if (e.button !== 0 || (e.target as Element).closest("button, input")) return;
    const centres = tabs.map((t) => {
      const rect = tabRefs.current.get(t.id)?.getBoundingClientRect();
      return rect ? rect.left + rect.width / 2 : 0;
    });
    dragRef.current = {
      pointerId: e.pointerId,
      from: index,
      startX: e.clientX,
      startCentre: centres[index],
      centres,
      started: false,
    };
  };

  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d || e.pointerId !== d.pointerId) return;
      const offset = e.clientX - d.startX;
      if (!d.started && Math.abs(offset) <= TAB_DRAG_THRESHOLD_PX) return;
      d.started = true;
      setDrag({ from: d.from, offset, target: tabDropIndex(d.centres, d.from, d.startCentre + offset) });
    };
    const onUp = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d || e.pointerId !== d.pointerId) return;
      dragRef.current = null;
      if (!d.started) return;
      // The click that ends a drag is not a click on the tab.
      suppressClickRef.current = true;
      setTimeout(() => (suppressClickRef.current = false), 0);
      const target = tabDropIndex(d.centres, d.from, d.startCentre + (e.clientX - d.startX));
      setDrag(null);
      actionsRef.current.moveTab(d.from, target);
    };
    const onCancel = () => {
      dragRef.current = null;
      setDrag(null);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
    };
  }, []);

  // A row wider than the window scrolls; the active tab is kept in view.
  useEffect(() => {
    if (activeTabId) tabRefs.current.get(activeTabId)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeTabId]);

  const othersOpen = tabs.length > 1;

  return (
    <TitleStrip
      role="tablist"
      aria-label="Open repositories"
      className="h-9 gap-1 border-b border-border bg-muted/40 pr-1.5 select-none"
    >
      {/* The dashboard, first, stays in place while the other tabs scroll under it; the padding
          keeps a tab scrolled into view from ending up beneath it. */}
      <div className="flex h-full min-w-0 scroll-pl-[200px] items-stretch overflow-x-auto [scrollbar-width:none]">
        {tabs.map((tab, index) => {
          const dragged = drag?.from === index;
          const markBefore = drag && !dragged && drag.target === index && drag.target < drag.from;
          const markAfter = drag && !dragged && drag.target === index && drag.target > drag.from;
          return (
            <TabItem
              key={tab.id}
              tab={tab}
              index={index}
              count={tabs.length}
              active={tab.id === activeTabId}
              status={statuses[tab.id]}
              closable={!(isDashboard(tab) && othersOpen)}
              pinned={index === 0 && isDashboard(tab) && othersOpen}
              editing={editingId === tab.id}
              dragOffset={dragged ? drag.offset : null}
              mark={markBefore ? "before" : markAfter ? "after" : null}
              bindElement={(el) => {
                if (el) tabRefs.current.set(tab.id, el);
                else tabRefs.current.delete(tab.id);
              }}
              onPointerDown={(e) => onPointerDown(e, index)}
              onClick={() => {
                if (!suppressClickRef.current) actions.activateTab(tab.id);
              }}
              onStartEdit={() => setEditingId(tab.id)}
              onEndEdit={(label) => {
                setEditingId(null);
                if (label !== null) actions.renameTab(tab.id, label);
              }}
              actions={actions}
            />
          );
        })}
      </div>
      {afterTabs}
      <div className="min-w-4 flex-1 self-stretch" />
      {trailing}
    </TitleStrip>
  );
}

interface ItemProps {
  tab: Tab;
  index: number;
  count: number;
  active: boolean;
  status: TabStatus | undefined;
  closable: boolean;
  /** Held at the row's left edge while the others scroll. */
  pinned: boolean;
  editing: boolean;
  dragOffset: number | null;
  mark: "before" | "after" | null;
  bindElement: (el: HTMLDivElement | null) => void;
  onPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => void;
  onClick: () => void;
  onStartEdit: () => void;
  /** The new label, or null when the edit was cancelled. */
  onEndEdit: (label: string | null) => void;
  actions: TabRowActions;
}

function TabItem(props: ItemProps) {
  const { tab, index, count, active, status, closable, pinned, editing, dragOffset, mark, actions } = props;
  const { bindElement, onPointerDown, onClick, onStartEdit, onEndEdit } = props;
  const label = tabLabel(tab);
  const repo = !isDashboard(tab);
  // Rename from the context menu: the menu hands focus back to the tab as it closes, which
  // would end the edit at once; the edit starts once the menu is gone.
  const renameAfterCloseRef = useRef(false);

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          ref={bindElement}
          role="tab"
          aria-selected={active}
          data-tab-path={tab.repoPath}
          onPointerDown={onPointerDown}
          onClick={onClick}
          className={cn(
            "group relative flex h-full min-w-[150px] max-w-[200px] flex-[0_1_200px] items-center gap-1.5 border-r border-border/70 pl-3 pr-1.5 text-[12.5px]",
            active ? "bg-background text-foreground" : "text-muted-foreground hover:bg-background/60 hover:text-foreground",
            // Opaque, so the tabs scrolling under it do not show through; the strip's tint is
            // painted again on top of the page colour.
            pinned && "sticky left-0 z-20 flex-[0_0_200px]",
            pinned &&
              !active &&
              "bg-background before:absolute before:inset-0 before:-z-10 before:bg-muted/40 before:content-[''] hover:bg-background hover:before:bg-muted/20",
            dragOffset !== null && "z-10 bg-background shadow-md",
          )}
          style={dragOffset !== null ? { transform: `translateX(${dragOffset}px)` } : undefined}
        >
          {mark && (
            <span
              aria-hidden
              className={cn("absolute inset-y-1 w-0.5 rounded-full bg-brand", mark === "before" ? "-left-px" : "-right-px")}
            />
          )}
          <StatusMark status={status} />
          {editing ? (
            <RenameField initial={label} onDone={onEndEdit} />
          ) : (
            <Tooltip>
              <TooltipTrigger asChild>
                <span
                  className={cn("min-w-0 flex-1 truncate", tab.isWorktree && "text-purple-600 dark:text-purple-400")}
                  onDoubleClick={onStartEdit}
                >
                  {label}
                </span>
              </TooltipTrigger>
              {repo && <TooltipContent side="bottom">{tab.repoPath}</TooltipContent>}
            </Tooltip>
          )}
          {closable && !editing && (
            <button
              type="button"
              aria-label={`Close ${label}`}
              onClick={(e) => {
                e.stopPropagation();
                actions.closeTab(tab.id);
              }}
              className={cn(
                "flex size-5 shrink-0 items-center justify-center rounded-sm hover:bg-accent hover:text-accent-foreground",
                !active && "opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
              )}
            >
              <X className="size-3.5" />
            </button>
          )}
          {active && <span aria-hidden className="absolute inset-x-0 bottom-0 h-0.5 bg-brand" />}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent
        className="min-w-44"
        onCloseAutoFocus={(e) => {
          if (!renameAfterCloseRef.current) return;
          renameAfterCloseRef.current = false;
          e.preventDefault();
          onStartEdit();
        }}
      >
        <ContextMenuItem disabled={!closable} onSelect={() => actions.closeTab(tab.id)}>
          Close
          <ContextMenuShortcut>{shortcutHint("⌘W")}</ContextMenuShortcut>
        </ContextMenuItem>
        <ContextMenuItem onSelect={() => actions.closeOtherTabs(tab.id)}>Close Others</ContextMenuItem>
        <ContextMenuItem onSelect={() => actions.closeAllTabs()}>Close All</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => (renameAfterCloseRef.current = true)}>Rename</ContextMenuItem>
        <ContextMenuItem disabled={!repo} onSelect={() => void navigator.clipboard?.writeText(tab.repoPath).catch(() => {})}>
          Copy Path
        </ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem disabled={index === 0} onSelect={() => actions.moveTab(index, index - 1)}>
          Move Left
        </ContextMenuItem>
        <ContextMenuItem disabled={index === count - 1} onSelect={() => actions.moveTab(index, index + 1)}>
          Move Right
        </ContextMenuItem>
        {repo && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => actions.removeFromRecent(tab.repoPath)}>Remove from Recent</ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}

function StatusMark({ status }: { status: TabStatus | undefined }) {
  if (status?.loading) return <Spinner className="size-3 shrink-0 text-muted-foreground" />;
  const dot = status?.dirty
    ? { className: "bg-red-500", text: "Uncommitted changes" }
    : status?.unpushed
      ? { className: "bg-orange-500", text: "Unpushed commits" }
      : null;
  if (!dot) return null;
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span role="img" aria-label={dot.text} className={cn("size-2 shrink-0 rounded-full", dot.className)} />
      </TooltipTrigger>
      <TooltipContent side="bottom">{dot.text}</TooltipContent>
    </Tooltip>
  );
}

function RenameField({ initial, onDone }: { initial: string; onDone: (label: string | null) => void }) {
  const doneRef = useRef(false);
  const finish = (label: string | null) => {
    if (doneRef.current) return;
    doneRef.current = true;
    onDone(label);
  };
  return (
    <input
      aria-label="Tab name"
      autoFocus
      defaultValue={initial}
      onFocus={(e) => e.currentTarget.select()}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") finish(null);
        e.stopPropagation();
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
      className="h-6 min-w-0 flex-1 rounded-sm border border-ring bg-background px-1 text-[12.5px] text-foreground outline-none"
    />
  );
}
