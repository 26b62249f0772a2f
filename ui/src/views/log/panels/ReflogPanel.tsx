import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { useRefreshSubscription } from "@/lib/refresh";
import { relativeTime } from "@/lib/relativeTime";
import type { ReflogEntry } from "@/lib/types";
import { cn } from "@/lib/utils";
import { getReflog } from "@/data/logPanels";
import { REFLOG_LIMIT, reflogActionClass } from "./reflog";

const ROW_HEIGHT = 28;
const OVERSCAN = 15;
const COLUMNS = "6rem 5rem 1fr 5rem";

export interface ReflogPanelProps {
  repoPath: string;
  onBack: () => void;
  /** Absent while no reset dialog can be opened from here. */
  onResetTo?: (hash: string) => void;
  onCreateBranch: (hash: string, shortHash: string) => void;
}

/** Where HEAD has been, newest first, with a way back to any of it. */
export function ReflogPanel({ repoPath, onBack, onResetTo, onCreateBranch }: ReflogPanelProps) {
  const [entries, setEntries] = useState<ReflogEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<string | null>(null);
  const [menuSelector, setMenuSelector] = useState<string | null>(null);
  // Loads may overlap (opening, then a refresh): only the latest one's answer is shown.
  const seq = useRef(0);

  const load = useCallback(() => {
    const n = ++seq.current;
    setLoading(true);
    getReflog(repoPath, REFLOG_LIMIT).then(
      (answer) => {
        if (n !== seq.current) return;
        setEntries(answer.entries);
        setLoading(false);
      },
      () => {
        if (n !== seq.current) return;
        setEntries([]);
        setLoading(false);
      },
    );
  }, [repoPath]);

  useEffect(() => {
    load();
    // An answer arriving after the panel closed is dropped.
    const numbers = seq;
    return () => {
      numbers.current++;
    };
  }, [load]);
  useRefreshSubscription(repoPath, ["log"], load);

  const scrollRef = useRef<HTMLDivElement | null>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });

  const menuEntry = menuSelector !== null ? (entries.find((e) => e.selector === menuSelector) ?? null) : null;
  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});
  const now = Date.now();

  let body: React.ReactNode;
  if (entries.length === 0 && loading) {
    body = (
      <div className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
        <Spinner />
        Loading reflog...
      </div>
    );
  } else if (entries.length === 0) {
    body = <div className="flex h-full items-center justify-center text-sm text-muted-foreground">No reflog entries</div>;
  } else {
    body = (
      <ContextMenu>
        <ContextMenuTrigger asChild>
          <div
            ref={scrollRef}
            className="h-full overflow-auto"
            role="listbox"
            aria-label="Reflog"
            onContextMenu={(e) => {
              const row = e.target instanceof Element ? e.target.closest<HTMLElement>("[data-selector]") : null;
              if (!row) {
                e.preventDefault();
                return;
              }
              setMenuSelector(row.dataset.selector ?? null);
            }}
          >
            <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
              {virtualizer.getVirtualItems().map((item) => {
                const e = entries[item.index];
                return (
                  <div
                    key={e.selector}
                    role="option"
                    aria-selected={selected === e.selector}
                    data-selector={e.selector}
                    data-hash={e.hash}
                    onClick={() => setSelected(e.selector)}
                    className={cn(
                      "absolute left-0 grid w-full cursor-default items-center px-3 text-xs hover:bg-accent/50",
                      selected === e.selector && "bg-accent",
                    )}
                    style={{ top: item.start, height: ROW_HEIGHT, gridTemplateColumns: COLUMNS }}
                  >
                    <span className="truncate font-mono text-muted-foreground">{e.selector}</span>
                    <span className="truncate font-mono">{e.shortHash}</span>
                    <span className={cn("truncate", reflogActionClass(e.action))} title={e.action}>
                      {e.action}
                    </span>
                    <span className="truncate text-muted-foreground" title={new Date(e.date * 1000).toLocaleString()}>
                      {relativeTime(e.date * 1000, now)}
                    </span>
                  </div>
                );
              })}
            </div>
          </div>
        </ContextMenuTrigger>
        <ContextMenuContent className="min-w-[13rem]">
          {menuEntry && (
            <>
              <ContextMenuItem disabled={!onResetTo} onSelect={() => onResetTo?.(menuEntry.hash)}>
                Reset current branch to here
              </ContextMenuItem>
              <ContextMenuItem onSelect={() => onCreateBranch(menuEntry.hash, menuEntry.hash.slice(0, 7))}>
                Create branch here
              </ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem onSelect={() => copy(menuEntry.hash)}>Copy full hash</ContextMenuItem>
              <ContextMenuItem onSelect={() => copy(menuEntry.shortHash)}>Copy short hash</ContextMenuItem>
            </>
          )}
        </ContextMenuContent>
      </ContextMenu>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col" data-panel="reflog">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-3">
        <span className="text-sm font-semibold">Reflog</span>
        <span className="flex-1" />
        <Button size="sm" variant="ghost" onClick={onBack}>
          <ArrowLeft className="size-3.5" />
          Back to Log
        </Button>
      </div>
      <div
        className="grid h-6 shrink-0 items-center border-b border-border px-3 text-[11px] font-medium text-muted-foreground"
        style={{ gridTemplateColumns: COLUMNS }}
      >
        <span>Ref</span>
        <span>Hash</span>
        <span>Action</span>
        <span>Date</span>
      </div>
      <div className="min-h-0 flex-1">{body}</div>
    </div>
  );
}
