import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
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
import { EventDetailScreen } from "./EventDetailScreen";
import { ScreenAlert } from "./parts";
import { PreviewScreen } from "./PreviewScreen";
import { quickUndoEntry, undoTarget, type QuickUndoOffer } from "./quickUndo";
import { switchBack, timelineEvents, type TmScreen } from "./rules";
import { TimeMachineIntro } from "./TimeMachineIntro";
import { TimelineScreen } from "./TimelineScreen";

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

  const errorBox = error && error.screen === screen ? <ScreenAlert text={error.text} onDismiss={() => setError(null)} /> : null;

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
    return (
      <TimelineScreen
        timeline={timeline}
        loading={loadingTimeline}
        quickUndo={quickUndo}
        preparingUndo={preparingUndo}
        restoreWarning={restoreWarning}
        close={closeButton}
        errorBox={errorBox}
        onUndo={() => quickUndo.offer && void openUndo(quickUndo.offer)}
        onRefresh={() => void loadTimeline("timeline")}
        onDismissWarning={() => setRestoreWarning(null)}
        onOpenEvent={(event) => void openEvent(event)}
      />
    );
  }

  if (screen === "detail" && selected) {
    return (
      <EventDetailScreen
        event={selected}
        detail={detail}
        safety={safety}
        loading={loadingDetail}
        loadingPreview={loadingPreview}
        close={closeButton}
        errorBox={errorBox}
        onBack={() => {
          setSelected(null);
          setError(null);
          setScreen("timeline");
        }}
        onPreview={() => void loadPreview()}
      />
    );
  }

  if (screen === "preview" && selected && preview) {
    return (
      <PreviewScreen
        event={selected}
        preview={preview}
        restoring={restoring}
        close={closeButton}
        errorBox={errorBox}
        onBack={backToDetail}
        onRestore={() => void restore()}
      />
    );
  }

  return null;
}
