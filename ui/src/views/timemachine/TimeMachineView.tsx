import { AlertTriangle, ArrowLeft, CheckCircle2, Clock, History, MapPin, RefreshCw, Undo2, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import {
  analyzeRestoreSafety,
  executeRestore,
  previewRestore,
  readEventDetail,
  readQuickUndo,
  readTimeline,
  useQuickUndo,
} from "@/data/timeMachine";
import { errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { EventDetail, RestorePreview, RestoreSafety, Timeline, TimelineEvent } from "@/lib/types";
import { cn } from "@/lib/utils";
import { quickUndoEntry, undoTarget, type QuickUndoOffer } from "./quickUndo";
import {
  commitsNote,
  DETAIL_SAFETY,
  eventKind,
  filesShown,
  fileStatusTone,
  LEGEND,
  loseFilesAnswer,
  plural,
  PREVIEW_SAFETY_TITLE,
  safetyLevel,
  stepExplanation,
  switchBack,
  timelineEvents,
  UNDO_RESTORE_ANSWER,
  workingTreeText,
  type TmScreen,
} from "./rules";

/** An undo chosen outside the view (menu, palette): the view opens its restore preview. */
export interface QuickUndoRequest {
  offer: QuickUndoOffer;
  /** A new number for every choice, so that choosing the same undo again opens it again. */
  id: number;
}

/** The repository tab's Time Machine view. */
export interface TimeMachineViewProps {
  repoPath: string;
  onClose: () => void;
  undoRequest?: QuickUndoRequest | null;
  /** The view took `undoRequest`; the host forgets it, so reopening the view starts over. */
  onUndoRequestConsumed?: () => void;
}

const TIMELINE_LIMIT = 100;

/** An error belongs to the screen whose action failed and is shown there. */
interface ScreenError {
  screen: TmScreen;
  text: string;
}

export function TimeMachineView({ repoPath, onClose, undoRequest = null, onUndoRequestConsumed }: TimeMachineViewProps) {
  const [screen, setScreen] = useState<TmScreen>("intro");
  const [timeline, setTimeline] = useState<Timeline | null>(null);
  const [selected, setSelected] = useState<TimelineEvent | null>(null);
  const [detail, setDetail] = useState<EventDetail | null>(null);
  const [safety, setSafety] = useState<RestoreSafety | null>(null);
  const [preview, setPreview] = useState<RestorePreview | null>(null);
  const [loadingTimeline, setLoadingTimeline] = useState(false);
  const [loadingDetail, setLoadingDetail] = useState(false);
  const [loadingPreview, setLoadingPreview] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [preparingUndo, setPreparingUndo] = useState(false);
  const quickUndo = quickUndoEntry(useQuickUndo(repoPath).data);
  const [error, setError] = useState<ScreenError | null>(null);
  // A restore that succeeded but could not put the uncommitted changes back says where they are.
  const [restoreWarning, setRestoreWarning] = useState<string | null>(null);

  const fail = (at: TmScreen, e: unknown) => setError({ screen: at, text: errorMessage(e) });

  const loadTimeline = async (from: TmScreen): Promise<boolean> => {
    setLoadingTimeline(true);
    setError(null);
    try {
      const loaded = await readTimeline(repoPath, TIMELINE_LIMIT);
      setTimeline(loaded);
      setScreen("timeline");
      return true;
    } catch (e) {
      fail(from, e);
      return false;
    } finally {
      setLoadingTimeline(false);
    }
  };

  const openEvent = async (event: TimelineEvent) => {
    setSelected(event);
    setDetail(null);
    setSafety(null);
    setPreview(null);
    setError(null);
    setScreen("detail");
    setLoadingDetail(true);
    try {
      const [d, s] = await Promise.all([
        readEventDetail(repoPath, event),
        analyzeRestoreSafety(repoPath, event.beforeHash, switchBack(event)),
      ]);
      setDetail(d);
      setSafety(s);
    } catch (e) {
      fail("detail", e);
    } finally {
      setLoadingDetail(false);
    }
  };

  const loadPreview = async () => {
    if (!selected) return;
    setLoadingPreview(true);
    setError(null);
    try {
      setPreview(await previewRestore(repoPath, selected.beforeHash, switchBack(selected)));
      setScreen("preview");
    } catch (e) {
      fail("detail", e);
    } finally {
      setLoadingPreview(false);
    }
  };

  // An undo is the restore to the state before the last step, previewed and confirmed like
  // one chosen from the timeline; the timeline is loaded too, for the screens behind it.
  const openUndo = async (offer: QuickUndoOffer) => {
    setPreparingUndo(true);
    setError(null);
    setScreen("timeline");
    setLoadingTimeline(true);
    try {
      const [fresh, loaded] = await Promise.all([readQuickUndo(repoPath), readTimeline(repoPath, TIMELINE_LIMIT)]);
      setTimeline(loaded);
      setLoadingTimeline(false);
      // The offer names a reflog step; the program's own events (stored records) are not it.
      const steps = timelineEvents(loaded.events).filter((e) => e.source === "reflog");
      const target = undoTarget(offer, fresh, steps);
      if (!target.event) {
        setError({ screen: "timeline", text: target.problem });
        return;
      }
      const ready = await previewRestore(repoPath, target.event.beforeHash, switchBack(target.event));
      setSelected(target.event);
      setDetail(null);
      setSafety(null);
      setPreview(ready);
      setScreen("preview");
    } catch (e) {
      fail("timeline", e);
    } finally {
      setLoadingTimeline(false);
      setPreparingUndo(false);
    }
  };

  const openUndoRef = useRef(openUndo);
  const consumedRef = useRef(onUndoRequestConsumed);
  useEffect(() => {
    openUndoRef.current = openUndo;
    consumedRef.current = onUndoRequestConsumed;
  });
  const takenRequest = useRef<number | null>(null);
  useEffect(() => {
    if (!undoRequest || takenRequest.current === undoRequest.id) return;
    takenRequest.current = undoRequest.id;
    consumedRef.current?.();
    void openUndoRef.current(undoRequest.offer);
  }, [undoRequest]);

  // A preview opened by an undo has no detail behind it yet: going back loads it.
  const backToDetail = () => {
    setError(null);
    if (selected && !detail && !loadingDetail) void openEvent(selected);
    else setScreen("detail");
  };

  const restore = async () => {
    if (!selected) return;
    setRestoring(true);
    setError(null);
    try {
      const result = await executeRestore(repoPath, selected.beforeHash, switchBack(selected));
      if (!result.success) {
        setError({ screen: "preview", text: result.warning ?? "The restore did not complete." });
        return;
      }
      setRestoreWarning(result.warning ?? null);
      void announceRefresh(repoPath, "mutation", ["status", "log", "sidebar-core"]);
      setSelected(null);
      setDetail(null);
      setSafety(null);
      setPreview(null);
      // The branch has moved already; a timeline that fails to load says so on the timeline.
      if (!(await loadTimeline("timeline"))) setScreen("timeline");
    } catch (e) {
      fail("preview", e);
    } finally {
      setRestoring(false);
    }
  };

  const errorBox =
    error && error.screen === screen ? (
      <div role="alert" className="mx-4 mt-3 flex items-start gap-2 rounded-md border border-red-500/40 bg-red-500/10 p-2 text-[12px] text-red-700 dark:text-red-300">
        <AlertTriangle className="mt-0.5 size-3.5 shrink-0" />
        <span className="flex-1 break-words">{error.text}</span>
        <button type="button" className="font-medium hover:underline" onClick={() => setError(null)}>
          Dismiss
        </button>
      </div>
    ) : null;

  const closeButton = (
    <Button variant="ghost" size="icon-sm" aria-label="Close" title="Close" onClick={onClose}>
      <X />
    </Button>
  );

  if (screen === "intro") {
    return (
      <div className="relative flex h-full flex-col overflow-auto">
        <div className="absolute top-2 right-2">{closeButton}</div>
        {errorBox}
        <TimeMachineIntro loading={loadingTimeline} onOpen={() => void loadTimeline("intro")} />
      </div>
    );
  }

  if (screen === "timeline") {
    const events = timelineEvents(timeline?.events ?? []);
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
            disabled={!quickUndo.offer || preparingUndo || loadingTimeline}
            onClick={() => quickUndo.offer && void openUndo(quickUndo.offer)}
          >
            {preparingUndo ? <Spinner /> : <Undo2 />}
            <span className="truncate">{quickUndo.label}</span>
          </Button>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Refresh"
            title="Refresh"
            disabled={loadingTimeline}
            onClick={() => void loadTimeline("timeline")}
          >
            {loadingTimeline ? <Spinner /> : <RefreshCw />}
          </Button>
          {closeButton}
        </Header>
        {errorBox}
        {restoreWarning && (
          <div role="status" className="mx-4 mt-3 flex items-start gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-amber-800 dark:text-amber-300">
            <AlertTriangle className="mt-0.5 size-3.5 shrink-0" />
            <span className="flex-1 break-words">{restoreWarning}</span>
            <button type="button" className="font-medium hover:underline" onClick={() => setRestoreWarning(null)}>
              Dismiss
            </button>
          </div>
        )}
        <div className="min-h-0 flex-1 overflow-auto p-4">
          {!timeline && loadingTimeline ? (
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
                    <TimelineRow key={event.id} event={event} head={i === 0} onOpen={() => void openEvent(event)} />
                  ))}
                </ol>
              )}
            </>
          )}
        </div>
      </div>
    );
  }

  if (screen === "detail" && selected) {
    return (
      <div className="flex h-full flex-col text-[12px]">
        <Header>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Back"
            title="Back"
            onClick={() => {
              setSelected(null);
              setError(null);
              setScreen("timeline");
            }}
          >
            <ArrowLeft />
          </Button>
          <h2 className="text-[13px] font-semibold">Event Detail</h2>
          <span className="flex-1" />
          <Button size="sm" variant="outline" disabled={loadingPreview || loadingDetail} onClick={() => void loadPreview()}>
            {loadingPreview && <Spinner />}
            Preview restore...
          </Button>
          {closeButton}
        </Header>
        {errorBox}
        <div className="min-h-0 flex-1 space-y-4 overflow-auto p-4">
          <EventDetailBody event={selected} detail={detail} safety={safety} loading={loadingDetail} />
        </div>
      </div>
    );
  }

  if (screen === "preview" && selected && preview) {
    return (
      <div className="flex h-full flex-col text-[12px]">
        <Header>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Back"
            title="Back"
            onClick={backToDetail}
          >
            <ArrowLeft />
          </Button>
          <h2 className="text-[13px] font-semibold">Preview Restore</h2>
          <span className="flex-1" />
          {closeButton}
        </Header>
        <div className="min-h-0 flex-1 space-y-4 overflow-auto p-4">
          <PreviewBody event={selected} preview={preview} />
        </div>
        {errorBox}
        <div className="flex justify-end gap-2 border-t border-border p-3">
          <Button size="sm" variant="outline" onClick={backToDetail}>
            Cancel
          </Button>
          <Button
            size="sm"
            variant={safetyLevel(preview.safety.level) === "dangerous" ? "destructive" : "default"}
            disabled={restoring}
            onClick={() => void restore()}
          >
            {restoring ? (
              <>
                <Spinner /> Restoring...
              </>
            ) : (
              "Restore Now"
            )}
          </Button>
        </div>
      </div>
    );
  }

  return null;
}

function Header({ children }: { children: ReactNode }) {
  return <div className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">{children}</div>;
}

const INTRO_LINES: { title: string; text: ReactNode }[] = [
  {
    title: "See everything that happened",
    text: "Every commit, branch switch, merge, rebase, and reset is shown on a visual timeline. No more guessing what you did 30 minutes ago.",
  },
  {
    title: "Preview before you restore",
    text: "Before undoing anything, you'll see exactly what will change — which commits will be affected, which files will move, and whether it's safe.",
  },
  {
    title: "Undo any operation",
    text: "Accidentally rebased onto the wrong branch? Committed to main instead of your feature branch? Just click “Restore” to go back.",
  },
  {
    title: "Nothing is ever lost",
    text: "Git keeps a hidden safety net called the “reflog.” Even after a restore, your previous work is still recoverable. Time Machine makes this visible.",
  },
];

function TimeMachineIntro({ loading, onOpen }: { loading: boolean; onOpen: () => void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-4 p-6 text-center text-[12px]">
      <div className="flex size-12 items-center justify-center rounded-full bg-violet-500/10 text-violet-500">
        <History className="size-6" />
      </div>
      <h3 className="text-[15px] font-semibold">Time Machine</h3>
      <p className="max-w-[420px] text-muted-foreground">
        Ever run the wrong git command and wished you could just hit undo? Time Machine gives you that power. It reads your repository&apos;s history and lets you jump
        back to any previous point with one click.
      </p>
      <ul className="max-w-[420px] space-y-2 text-left">
        {INTRO_LINES.map((line) => (
          <li key={line.title} className="flex gap-2">
            <span className="mt-1.5 size-1.5 shrink-0 rounded-full bg-violet-500" />
            <span>
              <span className="font-medium">{line.title}</span>
              <span className="block text-muted-foreground">{line.text}</span>
            </span>
          </li>
        ))}
      </ul>
      <Button size="sm" disabled={loading} onClick={onOpen}>
        {loading ? (
          <>
            <Spinner /> Loading timeline...
          </>
        ) : (
          "Open Time Machine"
        )}
      </Button>
      <p className="text-muted-foreground">This is read-only until you choose to restore. Browsing your history won&apos;t change anything.</p>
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

function EventDetailBody({
  event,
  detail,
  safety,
  loading,
}: {
  event: TimelineEvent;
  detail: EventDetail | null;
  safety: RestoreSafety | null;
  loading: boolean;
}) {
  const kind = eventKind(event.type);
  const level = safety ? safetyLevel(safety.level) : null;
  const files = detail ? filesShown(detail.filesChanged) : null;
  return (
    <>
      <p className="text-muted-foreground">
        This is a snapshot of a single git operation. You&apos;re looking at what changed and whether it&apos;s safe to go back to the state <em>before</em> this
        happened. Clicking <strong className="text-foreground">&quot;Preview restore...&quot;</strong> will show you exactly what would happen — nothing changes until
        you explicitly confirm.
      </p>
      <div className="flex items-center gap-3 rounded-md border border-border p-3">
        <span className={cn("size-3 shrink-0 rounded-full", kind.tint)} />
        <div className="min-w-0">
          <div className="font-medium">{event.summary}</div>
          <div className="text-muted-foreground">{event.timestamp}</div>
        </div>
      </div>
      <section>
        <h3 className="mb-1 font-semibold">What happened</h3>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1">
          <dt className="text-muted-foreground">Operation</dt>
          <dd>{kind.label}</dd>
          <dt className="text-muted-foreground">Before this</dt>
          <dd>
            <code className="font-mono">{event.shortBeforeHash}</code> <span className="text-muted-foreground">(where you&apos;d go back to)</span>
          </dd>
          <dt className="text-muted-foreground">After this</dt>
          <dd>
            <code className="font-mono">{event.shortAfterHash}</code> <span className="text-muted-foreground">(where it moved to)</span>
          </dd>
          {event.reflogEntries > 1 && (
            <>
              <dt className="text-muted-foreground">Sub-operations</dt>
              <dd>
                {event.reflogEntries} <span className="text-muted-foreground">(grouped into one event)</span>
              </dd>
            </>
          )}
        </dl>
      </section>
      {loading ? (
        <div className="flex items-center gap-2 text-muted-foreground">
          <Spinner /> Loading...
        </div>
      ) : (
        <>
          {safety && level && (
            <SafetyBox level={level} title={DETAIL_SAFETY[level].title} line={DETAIL_SAFETY[level].line} reasons={safety.reasons} />
          )}
          {detail && files && (
            <section className="space-y-3">
              <p>
                This operation changed: <span className="text-green-600 dark:text-green-400">+{detail.diffStats.additions}</span> lines added,{" "}
                <span className="text-red-600 dark:text-red-400">-{detail.diffStats.deletions}</span> lines removed across {plural(detail.fileCount, "file")}
              </p>
              {detail.commitsInvolved.length > 0 && (
                <div>
                  <h3 className="font-semibold">Commits in this operation ({detail.commitsInvolved.length})</h3>
                  <p className="mb-1 text-muted-foreground">{commitsNote(event.type)}</p>
                  <ul>
                    {detail.commitsInvolved.map((c) => (
                      <li key={c.hash} className="flex gap-2">
                        <code className="font-mono text-muted-foreground">{c.shortHash}</code>
                        <span className="flex-1 truncate">{c.message}</span>
                        <span className="text-muted-foreground">{c.date}</span>
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {detail.filesChanged.length > 0 && (
                <div>
                  <h3 className="font-semibold">Files changed ({detail.filesChanged.length})</h3>
                  <ul aria-label="Files changed">
                    {files.shown.map((f) => (
                      <li key={f.path} className="flex gap-2">
                        <span className={cn("w-16 shrink-0", fileStatusTone(f.status))}>{f.status}</span>
                        <span className="truncate font-mono">{f.path}</span>
                      </li>
                    ))}
                  </ul>
                  {files.more > 0 && <p className="text-muted-foreground">... and {files.more} more files</p>}
                </div>
              )}
            </section>
          )}
        </>
      )}
    </>
  );
}

const SAFETY_BOX = {
  safe: "border-green-500/40 bg-green-500/10",
  warning: "border-amber-500/40 bg-amber-500/10",
  dangerous: "border-red-500/40 bg-red-500/10",
};

function SafetyBox({
  level,
  title,
  line,
  reasons,
}: {
  level: "safe" | "warning" | "dangerous";
  title: string;
  line?: string;
  reasons: { level: string; message: string }[];
}) {
  return (
    <section aria-label="Safety" data-level={level} className={cn("rounded-md border p-3", SAFETY_BOX[level])}>
      <h3 className="font-semibold">{title}</h3>
      {line && <p className="mt-1">{line}</p>}
      {reasons.length > 0 && (
        <ul className="mt-2 space-y-1">
          {reasons.map((r, i) => (
            <li key={i} className="flex items-start gap-2">
              {r.level === "safe" ? (
                <CheckCircle2 className="mt-0.5 size-3.5 shrink-0 text-green-600" />
              ) : (
                <AlertTriangle className={cn("mt-0.5 size-3.5 shrink-0", r.level === "warning" ? "text-amber-500" : "text-red-500")} />
              )}
              <span>{r.message}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function PreviewBody({ event, preview }: { event: TimelineEvent; preview: RestorePreview }) {
  const report = preview.safety;
  const level = safetyLevel(report.level);
  // The analysis lists at most a hundred of the commits after the target; the count is whole.
  const unwound = report.commitsAfter;
  const unwoundCount = Math.max(report.commitsAfterCount, unwound.length);
  const lose = loseFilesAnswer(unwoundCount, report.hasUncommittedChanges);
  // A reset to a commit the branch never had takes the branch's own commits off it.
  const offHistory = report.targetInHistory === false;
  const unwoundTitle = offHistory ? "Commits that will leave the branch" : "Commits that will be unwound";
  // Where HEAD ends: a switch back lands on that branch's tip, not on the step's "before".
  const head = preview.resultingState.head;
  const landing = head === event.beforeHash ? event.shortBeforeHash : head.slice(0, 7);
  return (
    <>
      <p className="text-muted-foreground">
        This is a preview of what will happen if you restore. <strong className="text-foreground">Nothing has changed yet.</strong> Review the steps below and click
        &quot;Restore Now&quot; only when you&apos;re ready. If you have unsaved work, it will be stashed automatically and re-applied after the restore.
      </p>
      <div className="rounded-md border border-border p-3">
        <div className="text-muted-foreground">Going back to the state before</div>
        <div className="font-medium">{event.summary}</div>
        <div className="mt-1">
          HEAD will move to <code className="font-mono">{landing}</code>
        </div>
      </div>
      <SafetyBox level={level} title={PREVIEW_SAFETY_TITLE[level]} reasons={report.reasons} />
      <section>
        <h3 className="mb-2 font-semibold">What will happen (in order)</h3>
        <ol aria-label="Steps" className="space-y-2">
          {preview.steps.map((step, i) => {
            const why = stepExplanation(step.command);
            return (
              <li key={i} className="flex gap-2">
                <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-muted text-[11px] font-semibold">{i + 1}</span>
                <div className="min-w-0">
                  <div className="font-medium">{step.description}</div>
                  {why && <p className="text-muted-foreground">{why}</p>}
                  <code className="mt-1 block rounded bg-muted px-1.5 py-0.5 font-mono text-[11px] break-all">{step.command}</code>
                </div>
              </li>
            );
          })}
        </ol>
      </section>
      {unwound.length > 0 && (
        <section>
          <h3 className="font-semibold">{unwoundTitle}</h3>
          <p className="mb-1 text-muted-foreground">
            {offHistory
              ? `The commit you're restoring to is not in ${preview.resultingState.branch}'s history. These commits are on the branch now and will no longer be on it, but `
              : "These commits were made after the point you're restoring to. They'll be removed from the branch but "}
            <strong className="text-foreground">not deleted</strong> — git keeps them in the reflog so you can recover them later if needed.
          </p>
          <ul aria-label={unwoundTitle}>
            {unwound.map((c) => (
              <li key={c.hash} className="flex gap-2">
                <code className="font-mono text-muted-foreground">{c.shortHash}</code>
                <span className="flex-1 truncate">{c.message}</span>
                <span className="text-muted-foreground">{c.date}</span>
              </li>
            ))}
          </ul>
          {unwoundCount > unwound.length && (
            <p className="text-muted-foreground">... and {plural(unwoundCount - unwound.length, "more commit")}</p>
          )}
        </section>
      )}
      <section>
        <h3 className="mb-1 font-semibold">Your repo after restore</h3>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1">
          <dt className="text-muted-foreground">Branch</dt>
          <dd>{preview.resultingState.branch}</dd>
          <dt className="text-muted-foreground">HEAD commit</dt>
          <dd>
            <code className="font-mono">{preview.resultingState.head.slice(0, 7)}</code>
          </dd>
          <dt className="text-muted-foreground">Working tree</dt>
          <dd>{workingTreeText(preview.resultingState.workingTree)}</dd>
        </dl>
      </section>
      <section className="space-y-2">
        <h3 className="font-semibold">Common questions</h3>
        <Question q="Can I undo this restore if I change my mind?">{UNDO_RESTORE_ANSWER}</Question>
        <Question q="Will I lose any files or code?">
          {lose.lead}
          {lose.tail && (
            <>
              &quot;reflog&quot;{lose.tail}
            </>
          )}
        </Question>
        <Question q="How do I get my commits back if I need them?">
          Open Time Machine again — you&apos;ll see a &quot;Restore&quot; event in the timeline. Click it and restore to the state before it. That puts everything
          back to exactly how it is right now. You can go back and forth as many times as you need.
        </Question>
        {report.hasPushedCommits && (
          <Question q="What about commits I've already pushed?" danger>
            Some commits have already been pushed to the remote server. This restore will only change your local branch. To update the remote, you&apos;d need to
            force-push, which can cause problems for anyone else working on this branch. Only do this if you&apos;re the only person using this branch.
          </Question>
        )}
      </section>
    </>
  );
}

function Question({ q, danger = false, children }: { q: string; danger?: boolean; children: ReactNode }) {
  return (
    <div>
      <div className={cn("font-medium", danger && "text-red-600 dark:text-red-400")}>{q}</div>
      <p className="text-muted-foreground">{children}</p>
    </div>
  );
}
