import { describe, expect, it } from "vitest";
import type { EventDetail, RestorePreview, RestoreSafety, Timeline, TimelineEvent } from "@/lib/types";
import { INITIAL_STATE, timeMachineReducer, type TimeMachineAction, type TimeMachineState } from "./timeMachineReducer";

const event = (id: string) => ({ id, beforeHash: `${id}-before` }) as TimelineEvent;
const timeline = { currentBranch: "main", events: [] } as unknown as Timeline;
const detail = { eventId: "e1" } as EventDetail;
const safety = { level: "safe" } as RestoreSafety;
const preview = { steps: [] } as unknown as RestorePreview;

const run = (from: Partial<TimeMachineState>, ...actions: TimeMachineAction[]) =>
  actions.reduce(timeMachineReducer, { ...INITIAL_STATE, ...from });

describe("timeMachineReducer", () => {
  // Each failure is shown on the screen the user acted on and stops that action's spinner.
  it.each<[string, Partial<TimeMachineState>, TimeMachineAction, TimeMachineState["error"], Partial<TimeMachineState>]>([
    ["a first load, on the intro", { loadingTimeline: true }, { type: "timeline-failed", at: "intro", text: "t" }, { screen: "intro", text: "t" }, { loadingTimeline: false }],
    ["a refresh, on the timeline", { screen: "timeline", loadingTimeline: true }, { type: "timeline-failed", at: "timeline", text: "t" }, { screen: "timeline", text: "t" }, { loadingTimeline: false }],
    ["the detail", { screen: "detail", loadingDetail: true }, { type: "detail-failed", text: "t" }, { screen: "detail", text: "t" }, { loadingDetail: false }],
    ["the preview, on the detail it was asked from", { screen: "detail", loadingPreview: true }, { type: "preview-failed", text: "t" }, { screen: "detail", text: "t" }, { loadingPreview: false }],
    ["an undo, on the timeline", { screen: "timeline", preparingUndo: true, loadingTimeline: true }, { type: "undo-failed", text: "t" }, { screen: "timeline", text: "t" }, { preparingUndo: false, loadingTimeline: false }],
    ["a restore, on the preview", { screen: "preview", restoring: true }, { type: "restore-failed", text: "t" }, { screen: "preview", text: "t" }, { restoring: false, screen: "preview" }],
  ])("shows a failure of %s", (_name, from, action, error, rest) => {
    expect(run(from, action)).toMatchObject({ error, ...rest });
  });

  it("opens an event without what was shown for the one before", () => {
    const shown = { screen: "preview" as const, selected: event("e1"), detail, safety, preview, error: { screen: "preview" as const, text: "old" } };
    expect(run(shown, { type: "open-event", event: event("e2") })).toMatchObject({
      screen: "detail",
      selected: event("e2"),
      detail: null,
      safety: null,
      preview: null,
      error: null,
      loadingDetail: true,
    });
  });

  it("leaves an undo's preview without a detail, so going back loads one", () => {
    const state = run({ selected: event("e1"), detail, safety }, { type: "undo-start" }, { type: "undo-timeline", timeline }, { type: "undo-ready", event: event("e2"), preview });
    expect(state).toMatchObject({ screen: "preview", selected: event("e2"), detail: null, safety: null, preview, timeline, loadingTimeline: false, preparingUndo: false });
  });

  it.each<[string, TimeMachineAction[], Partial<TimeMachineState>]>([
    [
      "lands on the reloaded timeline and keeps the restore's warning",
      [{ type: "restored", warning: "kept in stash@{0}" }, { type: "load-timeline" }, { type: "timeline-loaded", timeline }, { type: "restore-done", timelineShown: true }],
      { screen: "timeline", timeline, restoreWarning: "kept in stash@{0}", error: null },
    ],
    [
      "still leaves the preview when the timeline cannot be read again, and says so there",
      [{ type: "restored", warning: null }, { type: "load-timeline" }, { type: "timeline-failed", at: "timeline", text: "gone" }, { type: "restore-done", timelineShown: false }],
      { screen: "timeline", error: { screen: "timeline", text: "gone" }, restoreWarning: null },
    ],
  ])("after a restore that succeeded, %s", (_name, actions, expected) => {
    const state = run({ screen: "preview", selected: event("e1"), detail, safety, preview }, { type: "restore-start" }, ...actions);
    expect(state).toMatchObject({ ...expected, selected: null, detail: null, safety: null, preview: null, restoring: false, loadingTimeline: false });
  });
});
