// The timeline screen: the steps of the repository's history, newest first, with the quick
// undo of the last one and the note a restore left behind.

import { AlertTriangle, Clock, MapPin, RefreshCw, Undo2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { Timeline, TimelineEvent } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useNow } from "@/views/toolbar/useNow";
import { Header } from "./parts";
import type { QuickUndoEntry } from "./quickUndo";
import { eventKind, LEGEND, timelineEvents } from "./rules";

export function TimelineScreen({
  timeline,
  loading,
  quickUndo,
  preparingUndo,
  restoreWarning,
  close,
  errorBox,
  onUndo,
  onRefresh,
  onDismissWarning,
  onOpenEvent,
}: {
  timeline: Timeline | null;
  loading: boolean;
  quickUndo: QuickUndoEntry;
  preparingUndo: boolean;
  restoreWarning: string | null;
  close: ReactNode;
  errorBox: ReactNode;
  onUndo: () => void;
  onRefresh: () => void;
  onDismissWarning: () => void;
  onOpenEvent: (event: TimelineEvent) => void;
}) {
  // Redrawn on the shared clock's tick, so "5m ago" does not stand still while the view is open.
  const now = useNow();
  const events = timelineEvents(timeline?.events ?? [], now);
  return (
    <div className="flex h-full flex-col text-[12px]">
      <Header>
        <Clock className="size-4 text-violet-500" />
        <h2 className="text-[13px] font-semibold">Time Machine</h2>
        {timeline && <span className="text-muted-foreground">{events.length} events</span>}
        <span className="flex-1" />
        <Button
          size="sm"
          variant="outline"
          className="max-w-[280px]"
          title={quickUndo.enabled ? quickUndo.label : "Nothing to undo: the last step cannot be undone here"}
          disabled={!quickUndo.offer || preparingUndo || loading}
          onClick={onUndo}
        >
          {preparingUndo ? <Spinner /> : <Undo2 />}
          <span className="truncate">{quickUndo.label}</span>
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Refresh"
          title="Refresh"
          disabled={loading}
          onClick={onRefresh}
        >
          {loading ? <Spinner /> : <RefreshCw />}
        </Button>
        {close}
      </Header>
      {errorBox}
      {restoreWarning && (
        <div role="status" className="mx-4 mt-3 flex items-start gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-amber-800 dark:text-amber-300">
          <AlertTriangle className="mt-0.5 size-3.5 shrink-0" />
          <span className="flex-1 break-words">{restoreWarning}</span>
          <button type="button" className="font-medium hover:underline" onClick={onDismissWarning}>
            Dismiss
          </button>
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-auto p-4">
        {!timeline && loading ? (
          <div className="flex items-center gap-2 text-muted-foreground">
            <Spinner /> Loading operation history...
          </div>
        ) : (
          <>
            <p className="mb-2 text-muted-foreground">
              This is your git operation history — everything you&apos;ve done in this repo, newest first.{" "}
              <strong className="text-foreground">Click any event</strong> to see what it changed and whether you can safely undo it. The{" "}
              <MapPin className="inline size-3 text-violet-500" aria-label="HEAD marker" /> marker is where you are right now (HEAD).
            </p>
            <div className="mb-4 flex flex-wrap gap-3 text-muted-foreground">
              {LEGEND.map((l) => (
                <span key={l.label} className="flex items-center gap-1">
                  <span className={cn("size-2 rounded-full", l.tint)} />
                  {l.label}
                </span>
              ))}
            </div>
            {events.length === 0 ? (
              <div className="py-8 text-center">
                <p className="font-medium">No operations found in the reflog.</p>
                <p className="mt-1 text-muted-foreground">
                  The reflog records operations as you work. Once you start committing, merging, or switching branches, events will appear here.
                </p>
              </div>
            ) : (
              <ol aria-label="Timeline" className="relative border-l border-border pl-0">
                {events.map((event, i) => (
                  <TimelineRow key={event.id} event={event} head={i === 0} onOpen={() => onOpenEvent(event)} />
                ))}
              </ol>
            )}
          </>
        )}
      </div>
    </div>
  );
}

function TimelineRow({ event, head, onOpen }: { event: TimelineEvent; head: boolean; onOpen: () => void }) {
  const kind = eventKind(event.type);
  return (
    <li className="relative mb-1 pl-5">
      <span className="absolute top-2.5 -left-[7px] flex size-3.5 items-center justify-center rounded-full bg-background">
        {head ? (
          <MapPin className="size-3.5 fill-violet-500 text-violet-500" aria-label="HEAD" />
        ) : (
          <span className={cn("flex size-3 items-center justify-center rounded-full border-2 border-current", kind.tone)}>
            <span className={cn("size-1 rounded-full", kind.tint)} />
          </span>
        )}
      </span>
      <button type="button" data-event-id={event.id} className="w-full rounded-md px-2 py-1.5 text-left hover:bg-accent" onClick={onOpen}>
        <span className="flex items-center gap-2">
          <span className={cn("shrink-0 text-[10px] font-semibold uppercase", kind.tone)}>{kind.label}</span>
          <span className="truncate font-medium">{event.summary}</span>
        </span>
        <span className="mt-0.5 flex items-center gap-2 text-[11px] text-muted-foreground">
          <span>{event.timestamp}</span>
          <code className="font-mono">{event.shortBeforeHash}</code>
          {event.reflogEntries > 1 && <span className="rounded-full bg-muted px-1.5">{event.reflogEntries} entries</span>}
        </span>
      </button>
    </li>
  );
}
