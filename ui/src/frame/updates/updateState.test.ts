import { describe, expect, it } from "vitest";
import type { DownloadEvent, FoundUpdate } from "@/lib/ipc";
import {
  INITIAL_UPDATE_STATE,
  aboutUpdateArea,
  downloadProgress,
  updateNotice,
  updateReducer,
  type UpdateAction,
  type UpdateState,
} from "./updateState";

const found = (version: string, id = 1): FoundUpdate => ({ id, version, notes: null, date: null });
const run = (actions: UpdateAction[], from: UpdateState = INITIAL_UPDATE_STATE) => actions.reduce(updateReducer, from);

/** The per cent shown after each event of one download (null: unchanged). */
function shown(events: DownloadEvent[]): (number | null)[] {
  const follow = downloadProgress();
  return events.map(follow);
}

describe("download progress", () => {
  it.each([
    {
      name: "rounds to the nearest whole per cent",
      events: [{ event: "Started", contentLength: 3 }, { event: "Progress", chunkLength: 1 }, { event: "Progress", chunkLength: 1 }],
      expected: [null, 33, 67],
    },
    {
      name: "rounds half up",
      events: [{ event: "Started", contentLength: 200 }, { event: "Progress", chunkLength: 1 }, { event: "Progress", chunkLength: 198 }],
      expected: [null, 1, 100],
    },
    {
      name: "without a total stays put until the download finishes",
      events: [{ event: "Started", contentLength: null }, { event: "Progress", chunkLength: 500 }, { event: "Finished" }],
      expected: [null, null, 100],
    },
    {
      name: "with a zero total too",
      events: [{ event: "Started", contentLength: 0 }, { event: "Progress", chunkLength: 7 }, { event: "Finished" }],
      expected: [null, null, 100],
    },
  ] as { name: string; events: DownloadEvent[]; expected: (number | null)[] }[])("$name", ({ events, expected }) => {
    expect(shown(events)).toEqual(expected);
  });

  it("starts a download at 0 % and a retry from 0 % again", () => {
    let state = run([{ type: "check-found", update: found("1.0.0"), dismissedVersion: null }, { type: "download-start" }]);
    expect(state.progress).toBe(0);
    state = run([{ type: "progress", progress: 40 }, { type: "download-failed", message: "boom" }, { type: "download-end" }], state);
    expect(updateNotice(state)).toBe("error");
    state = run([{ type: "download-start" }], state);
    expect(state).toMatchObject({ progress: 0, error: null, downloading: true });
  });
});

describe("dismissal", () => {
  it("keeps the dismissed version hidden and shows a newer one", () => {
    let state = run([{ type: "check-found", update: found("1.2.3"), dismissedVersion: null }, { type: "dismiss" }]);
    expect(updateNotice(state)).toBe("none");
    // The silent check finds the same version again: the dismissal stands.
    state = run([{ type: "check-start", manual: false }, { type: "check-found", update: found("1.2.3", 2), dismissedVersion: "1.2.3" }], state);
    expect(updateNotice(state)).toBe("none");
    // The about dialog still offers it.
    expect(aboutUpdateArea(state)).toBe("pending");
    state = run([{ type: "check-found", update: found("1.2.4", 3), dismissedVersion: "1.2.3" }], state);
    expect(updateNotice(state)).toBe("available");
  });
});

describe("checks", () => {
  it("says up to date only after a manual check", () => {
    const silent = run([{ type: "check-start", manual: false }, { type: "check-none", manual: false }, { type: "check-end" }]);
    expect(silent.upToDate).toBe(false);
    const manual = run([{ type: "check-start", manual: true }, { type: "check-none", manual: true }, { type: "check-end" }]);
    expect(manual).toMatchObject({ upToDate: true, checking: false });
    // A later manual check clears it while it runs.
    expect(run([{ type: "check-start", manual: true }], manual).upToDate).toBe(false);
  });

  it("shows a manual check's failure, never a silent one's, and clears it at the next check", () => {
    const silent = run([{ type: "check-start", manual: false }, { type: "check-failed", manual: false, message: "offline" }]);
    expect(silent.error).toBeNull();
    const manual = run([{ type: "check-start", manual: true }, { type: "check-failed", manual: true, message: "offline" }]);
    expect(manual.error).toBe("offline");
    expect(run([{ type: "check-start", manual: false }], manual).error).toBeNull();
  });

  it("forgets the pending update when a check finds none", () => {
    const state = run([{ type: "check-found", update: found("2.0.0"), dismissedVersion: null }, { type: "check-none", manual: false }]);
    expect(state).toMatchObject({ available: null, version: null });
    expect(updateNotice(state)).toBe("none");
  });
});

describe("what the banner and indicator show", () => {
  const pending = run([{ type: "check-found", update: found("3.1.0"), dismissedVersion: null }]);
  it.each([
    { name: "nothing pending", state: INITIAL_UPDATE_STATE, notice: "none", about: "check" },
    { name: "an error without a pending update", state: { ...INITIAL_UPDATE_STATE, error: "offline" }, notice: "none", about: "check" },
    { name: "pending", state: pending, notice: "available", about: "pending" },
    { name: "dismissed", state: { ...pending, dismissed: true }, notice: "none", about: "pending" },
    { name: "failed", state: { ...pending, error: "bad signature" }, notice: "error", about: "pending" },
    { name: "downloading beats an error", state: { ...pending, error: "x", downloading: true }, notice: "downloading", about: "pending" },
    {
      name: "installed beats everything",
      state: { ...pending, error: "x", downloading: true, readyToInstall: true },
      notice: "installed",
      about: "installed",
    },
  ] as { name: string; state: UpdateState; notice: string; about: string }[])("$name", ({ state, notice, about }) => {
    expect(updateNotice(state)).toBe(notice);
    expect(aboutUpdateArea(state)).toBe(about);
  });
});
