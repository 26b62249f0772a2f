// What the time machine view remembers between renders, and how each step of its loads and
// actions changes it. The core calls live in useTimeMachine; this only decides what is shown.

import type { EventDetail, RestorePreview, RestoreSafety, Timeline, TimelineEvent } from "@/lib/types";
import type { TmScreen } from "./rules";

/** An error belongs to the screen whose action failed and is shown there. */
export interface ScreenError {
  screen: TmScreen;
  text: string;
}

export interface TimeMachineState {
  screen: TmScreen;
  timeline: Timeline | null;
  /** The event the detail and preview screens are about. */
  selected: TimelineEvent | null;
  detail: EventDetail | null;
  safety: RestoreSafety | null;
  preview: RestorePreview | null;
  loadingTimeline: boolean;
  loadingDetail: boolean;
  loadingPreview: boolean;
  restoring: boolean;
  preparingUndo: boolean;
  error: ScreenError | null;
  /** A restore that succeeded but could not put the uncommitted changes back says where they are. */
  restoreWarning: string | null;
}

export const INITIAL_STATE: TimeMachineState = {
  screen: "intro",
  timeline: null,
  selected: null,
  detail: null,
  safety: null,
  preview: null,
  loadingTimeline: false,
  loadingDetail: false,
  loadingPreview: false,
  restoring: false,
  preparingUndo: false,
  error: null,
  restoreWarning: null,
};

export type TimeMachineAction =
  | { type: "load-timeline" }
  | { type: "timeline-loaded"; timeline: Timeline }
  /** `at` is the screen the load was asked from: a first load that fails stays on the intro. */
  | { type: "timeline-failed"; at: TmScreen; text: string }
  | { type: "open-event"; event: TimelineEvent }
  | { type: "detail-loaded"; detail: EventDetail; safety: RestoreSafety }
  | { type: "detail-failed"; text: string }
  | { type: "load-preview" }
  | { type: "preview-loaded"; preview: RestorePreview }
  | { type: "preview-failed"; text: string }
  | { type: "undo-start" }
  | { type: "undo-timeline"; timeline: Timeline }
  | { type: "undo-ready"; event: TimelineEvent; preview: RestorePreview }
  /** The undo could not be prepared: its target is gone, or a read failed. */
  | { type: "undo-failed"; text: string }
  | { type: "back-to-timeline" }
  | { type: "show-detail" }
  | { type: "restore-start" }
  | { type: "restored"; warning: string | null }
  | { type: "restore-done"; timelineShown: boolean }
  | { type: "restore-failed"; text: string }
  | { type: "dismiss-error" }
  | { type: "dismiss-warning" };

const NO_EVENT = { selected: null, detail: null, safety: null, preview: null } as const;

export function timeMachineReducer(state: TimeMachineState, action: TimeMachineAction): TimeMachineState {
  switch (action.type) {
    case "load-timeline":
      return { ...state, loadingTimeline: true, error: null };
    case "timeline-loaded":
      return { ...state, timeline: action.timeline, screen: "timeline", loadingTimeline: false };
    case "timeline-failed":
      return { ...state, error: { screen: action.at, text: action.text }, loadingTimeline: false };
    case "open-event":
      return { ...state, ...NO_EVENT, selected: action.event, error: null, screen: "detail", loadingDetail: true };
    case "detail-loaded":
      return { ...state, detail: action.detail, safety: action.safety, loadingDetail: false };
    case "detail-failed":
      // The two answers come together or not at all: a detail shown without its safety report
      // would look like a step that is safe to undo.
      return { ...state, error: { screen: "detail", text: action.text }, loadingDetail: false };
    case "load-preview":
      return { ...state, loadingPreview: true, error: null };
    case "preview-loaded":
      return { ...state, preview: action.preview, screen: "preview", loadingPreview: false };
    case "preview-failed":
      return { ...state, error: { screen: "detail", text: action.text }, loadingPreview: false };
    case "undo-start":
      return { ...state, preparingUndo: true, error: null, screen: "timeline", loadingTimeline: true };
    case "undo-timeline":
      return { ...state, timeline: action.timeline, loadingTimeline: false };
    case "undo-ready":
      // The preview has no detail behind it yet; going back to the detail loads it.
      return {
        ...state,
        ...NO_EVENT,
        selected: action.event,
        preview: action.preview,
        screen: "preview",
        loadingTimeline: false,
        preparingUndo: false,
      };
    case "undo-failed":
      return { ...state, error: { screen: "timeline", text: action.text }, loadingTimeline: false, preparingUndo: false };
    case "back-to-timeline":
      return { ...state, selected: null, error: null, screen: "timeline" };
    case "show-detail":
      return { ...state, error: null, screen: "detail" };
    case "restore-start":
      return { ...state, restoring: true, error: null };
    case "restored":
      return { ...state, ...NO_EVENT, restoreWarning: action.warning };
    case "restore-done":
      // The branch has moved already: a timeline that failed to load says so on the timeline.
      return { ...state, screen: action.timelineShown ? state.screen : "timeline", restoring: false };
    case "restore-failed":
      return { ...state, error: { screen: "preview", text: action.text }, restoring: false };
    case "dismiss-error":
      return { ...state, error: null };
    case "dismiss-warning":
      return { ...state, restoreWarning: null };
  }
}
