// The time machine view's state and the core calls behind each screen: the timeline, one
// event's detail and safety report, the restore preview, the restore itself and the quick undo.
// The screens only show this and call back into it.

import { useEffect, useReducer, useRef } from "react";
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
import type { TimelineEvent } from "@/lib/types";
import { quickUndoEntry, undoTarget, type QuickUndoOffer } from "./quickUndo";
import { switchBack, timelineEvents, type TmScreen } from "./rules";
import { INITIAL_STATE, timeMachineReducer } from "./timeMachineReducer";

/** An undo chosen outside the view (menu, palette): the view opens its restore preview. */
export interface QuickUndoRequest {
  offer: QuickUndoOffer;
  /** A new number for every choice, so that choosing the same undo again opens it again. */
  id: number;
}

const TIMELINE_LIMIT = 100;

export function useTimeMachine(repoPath: string, undoRequest: QuickUndoRequest | null, onUndoRequestConsumed?: () => void) {
  const [state, dispatch] = useReducer(timeMachineReducer, INITIAL_STATE);
  const quickUndo = quickUndoEntry(useQuickUndo(repoPath).data);
  const { selected, detail, loadingDetail } = state;

  const loadTimeline = async (from: TmScreen): Promise<boolean> => {
    dispatch({ type: "load-timeline" });
    try {
      dispatch({ type: "timeline-loaded", timeline: await readTimeline(repoPath, TIMELINE_LIMIT) });
      return true;
    } catch (e) {
      dispatch({ type: "timeline-failed", at: from, text: errorMessage(e) });
      return false;
    }
  };

  const openEvent = async (event: TimelineEvent) => {
    dispatch({ type: "open-event", event });
    try {
      const [d, s] = await Promise.all([readEventDetail(repoPath, event), analyzeRestoreSafety(repoPath, event.beforeHash, switchBack(event))]);
      dispatch({ type: "detail-loaded", detail: d, safety: s });
    } catch (e) {
      dispatch({ type: "detail-failed", text: errorMessage(e) });
    }
  };

  const loadPreview = async () => {
    if (!selected) return;
    dispatch({ type: "load-preview" });
    try {
      dispatch({ type: "preview-loaded", preview: await previewRestore(repoPath, selected.beforeHash, switchBack(selected)) });
    } catch (e) {
      dispatch({ type: "preview-failed", text: errorMessage(e) });
    }
  };

  // An undo is the restore to the state before the last step, previewed and confirmed like
  // one chosen from the timeline; the timeline is loaded too, for the screens behind it.
  const openUndo = async (offer: QuickUndoOffer) => {
    dispatch({ type: "undo-start" });
    try {
      const [fresh, loaded] = await Promise.all([readQuickUndo(repoPath), readTimeline(repoPath, TIMELINE_LIMIT)]);
      dispatch({ type: "undo-timeline", timeline: loaded });
      // The offer names a reflog step; the program's own events (stored records) are not it.
      const steps = timelineEvents(loaded.events).filter((e) => e.source === "reflog");
      const target = undoTarget(offer, fresh, steps);
      if (!target.event) {
        dispatch({ type: "undo-failed", text: target.problem });
        return;
      }
      const ready = await previewRestore(repoPath, target.event.beforeHash, switchBack(target.event));
      dispatch({ type: "undo-ready", event: target.event, preview: ready });
    } catch (e) {
      dispatch({ type: "undo-failed", text: errorMessage(e) });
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
    if (selected && !detail && !loadingDetail) void openEvent(selected);
    else dispatch({ type: "show-detail" });
  };

  const restore = async () => {
    if (!selected) return;
    dispatch({ type: "restore-start" });
    try {
      const result = await executeRestore(repoPath, selected.beforeHash, switchBack(selected));
      if (!result.success) {
        dispatch({ type: "restore-failed", text: result.warning ?? "The restore did not complete." });
        return;
      }
      dispatch({ type: "restored", warning: result.warning ?? null });
      void announceRefresh(repoPath, "mutation", ["status", "log", "sidebar-core"]);
      dispatch({ type: "restore-done", timelineShown: await loadTimeline("timeline") });
    } catch (e) {
      dispatch({ type: "restore-failed", text: errorMessage(e) });
    }
  };

  return {
    state,
    quickUndo,
    loadTimeline,
    openEvent,
    loadPreview,
    openUndo,
    backToDetail,
    restore,
    backToTimeline: () => dispatch({ type: "back-to-timeline" }),
    dismissError: () => dispatch({ type: "dismiss-error" }),
    dismissWarning: () => dispatch({ type: "dismiss-warning" }),
  };
}

export type TimeMachine = ReturnType<typeof useTimeMachine>;
