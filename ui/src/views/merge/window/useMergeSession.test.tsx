import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { PreparedConflictFile } from "@/lib/types";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { regionsOf } from "../model/fixtures";
import type { InitPayload } from "./fileStates";
import { useMergeSession, type MergeSession } from "./useMergeSession";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
// The analysis as the session reads it: the fake core answers prepare_conflict_file in that shape.
vi.mock("../model/load", async () => {
  const { call } = await import("@/lib/ipc");
  return { loadPreparedFile: (repoPath: string, file: string) => call("prepare_conflict_file", { repoPath, file }) };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/work/demo";

function analysis(): PreparedConflictFile {
  const regions = regionsOf(["top"], { ours: ["a"], theirs: ["b"] }, ["middle"], { ours: ["c"], theirs: ["d"] });
  return {
    base: "",
    ours: "",
    theirs: "",
    working: "",
    parseResult: { regions, hasDiff3: false, conflictCount: 2 },
    autoResolutions: {},
    classifications: {},
    wordDiffs: {},
    autoResolvedCount: 0,
    suggestedForAi: [],
    textMergeable: true,
    hasBase: true,
    hasOurs: true,
    hasTheirs: true,
  };
}

let core: Handlers;
let container: HTMLDivElement;
let root: Root;
let session: MergeSession;

function Probe({ payload }: { payload: InitPayload }) {
  const s = useMergeSession(payload);
  useEffect(() => {
    session = s;
  });
  return null;
}

async function advance(ms = 0) {
  for (let i = 0; i < 4; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(i === 0 ? ms : 0);
    });
  }
}

async function start(files: Array<{ file: string; resolved?: boolean }>) {
  const payload: InitPayload = {
    repoPath: REPO,
    operation: "merge",
    sourceBranch: "feature",
    targetBranch: "main",
    conflictFiles: files.map((f) => ({ resolved: false, ...f })),
  };
  act(() => root.render(<Probe payload={payload} />));
  await advance();
}

const choose = (file: string, conflictId: number, lines: string[]) =>
  act(() => session.dispatch({ type: "resolve", file, conflictId, resolution: { conflictId, choice: "custom", lines } }));
const activeFile = () => session.files[session.activeIndex];

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore({
    prepare_conflict_file: () => analysis(),
    load_merge_state: () => null,
    save_merge_state: () => null,
    delete_merge_state: () => null,
  });
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  resetFakeCore();
  vi.useRealTimers();
});

describe("keeping drafts", () => {
  it("saves a second after the last change, once for a burst of changes, with the file looked at", async () => {
    await start([{ file: "a.ts" }, { file: "b.ts" }]);
    choose("b.ts", 1, ["x"]);
    await advance(500);
    act(() => session.selectFile(1));
    choose("b.ts", 3, ["y"]);
    await advance(999);
    expect(callsOf("save_merge_state")).toEqual([]);
    await advance(1);
    expect(callsOf("save_merge_state")).toEqual([
      {
        repoPath: REPO,
        state: {
          resolutions: { "b.ts": { "1": { conflictId: 1, choice: "custom", lines: ["x"] }, "3": { conflictId: 3, choice: "custom", lines: ["y"] } } },
          activeFileIndex: 1,
          timestamp: expect.any(Number),
        },
      },
    ]);
    expect(callsOf("write_resolved")).toEqual([]);
  });

  it("saves nothing while an earlier session is on offer, and again once it is discarded", async () => {
    core.load_merge_state = () => ({ resolutions: { "a.ts": { "1": { conflictId: 1, choice: "ours", lines: ["a"] } } }, activeFileIndex: 0, timestamp: 1 });
    await start([{ file: "a.ts" }]);
    choose("a.ts", 3, ["mine"]);
    await advance(5000);
    expect(callsOf("save_merge_state")).toEqual([]);
    act(() => session.discard());
    await advance(1000);
    expect(callsOf("delete_merge_state")).toEqual([{ repoPath: REPO }]);
    expect(callsOf("save_merge_state")).toHaveLength(1);
    expect(session.resumeOffer).toBeNull();
  });

  it("drops the saved state as soon as every file is written", async () => {
    await start([{ file: "a.ts", resolved: true }, { file: "b.ts" }]);
    expect(callsOf("delete_merge_state")).toEqual([]);
    act(() => void session.written("b.ts"));
    await advance();
    expect(callsOf("delete_merge_state")).toEqual([{ repoPath: REPO }]);
  });
});

describe("resuming", () => {
  it.each([
    [1, "b.ts"],
    [2, "a.ts"],
    [-1, "a.ts"],
  ])("goes to the saved file %i only when the window still has it (%s)", async (activeFileIndex, expected) => {
    core.load_merge_state = () => ({ resolutions: {}, activeFileIndex, timestamp: 1 });
    await start([{ file: "a.ts" }, { file: "b.ts" }]);
    act(() => session.setActiveConflict(1));
    act(() => session.resume());
    expect(activeFile()).toBe(expected);
    // Another file starts at its first conflict; staying keeps the conflict looked at.
    expect(session.activeConflict).toBe(expected === "a.ts" ? 1 : 0);
    expect(session.resumeOffer).toBeNull();
  });
});

describe("a file written", () => {
  it("moves a user still on it to the first file not written, and says when it was the last", async () => {
    await start([{ file: "a.ts", resolved: true }, { file: "b.ts" }, { file: "c.ts" }]);
    act(() => session.selectFile(1));
    let last = true;
    act(() => void (last = session.written("b.ts")));
    expect(last).toBe(false);
    expect(activeFile()).toBe("c.ts");
    act(() => void (last = session.written("c.ts")));
    expect(last).toBe(true);
  });

  it("leaves a user who moved to another file there", async () => {
    await start([{ file: "a.ts" }, { file: "b.ts" }, { file: "c.ts" }]);
    act(() => session.selectFile(2));
    act(() => void session.written("a.ts"));
    expect(activeFile()).toBe("c.ts");
    expect(session.states.get("a.ts")?.resolved).toBe(true);
  });
});

describe("reading a file again", () => {
  it("replaces a failed analysis with the new answer", async () => {
    core.prepare_conflict_file = () => {
      throw new CommandFailure("prepare_conflict_file", "index locked");
    };
    await start([{ file: "a.ts" }]);
    expect(session.states.get("a.ts")).toMatchObject({ error: "index locked", loading: false, versions: null });
    core.prepare_conflict_file = () => analysis();
    await act(() => session.loadFile("a.ts", false));
    expect(session.states.get("a.ts")).toMatchObject({ error: null, loading: false });
    expect(session.states.get("a.ts")?.parseResult?.conflictCount).toBe(2);
    expect(callsOf("prepare_conflict_file")).toHaveLength(2);
  });
});
