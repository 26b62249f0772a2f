import { describe, expect, it } from "vitest";
import type { PreparedConflictFile } from "@/lib/types";
import { regionsOf } from "../model/fixtures";
import type { Resolution } from "../model/types";
import type { SavedMergeState } from "./savedState";
import { initialSession, sessionReducer, type SessionAction, type SessionFiles } from "./session";

// "top", conflict 1 (ours "a" / theirs "b"), "middle", conflict 3 (ours "c" / theirs "d").
function analysis(extra: Partial<PreparedConflictFile> = {}): PreparedConflictFile {
  const regions = regionsOf(["top"], { ours: ["a"], theirs: ["b"] }, ["middle"], { ours: ["c"], theirs: ["d"] });
  return {
    base: "",
    ours: "",
    theirs: "",
    working: "",
    parseResult: { regions, hasDiff3: false, conflictCount: 2 },
    autoResolutions: { "3": { conflictId: 3, choice: "both", lines: ["c", "d"], strategy: "both-added" } },
    classifications: {},
    wordDiffs: {},
    autoResolvedCount: 1,
    suggestedForAi: [],
    textMergeable: true,
    hasBase: true,
    hasOurs: true,
    hasTheirs: true,
    ...extra,
  };
}

const mine = (conflictId: number, lines: string[]): Resolution => ({ conflictId, choice: "custom", lines });
const saved = (byFile: Record<string, Resolution[]>): SavedMergeState => ({
  resolutions: Object.fromEntries(
    Object.entries(byFile).map(([file, rs]) => [file, Object.fromEntries(rs.map((r) => [String(r.conflictId), r]))]),
  ),
  activeFileIndex: 0,
  timestamp: 1,
});

function run(actions: SessionAction[], files = [{ file: "a.ts", resolved: false }]): SessionFiles {
  return actions.reduce(sessionReducer, initialSession(files));
}
const loaded = (file = "a.ts", prepared = analysis()): SessionAction => ({ type: "loaded", file, resolved: false, prepared });
const resolutionsOf = (session: SessionFiles, file = "a.ts") => Object.fromEntries(session.states.get(file)!.resolutions);

describe("a resumed draft and the file's analysis", () => {
  it.each([
    ["the analysis comes first", [loaded(), { type: "resume", saved: saved({ "a.ts": [mine(1, ["x"])] }) }]],
    ["the draft comes first", [{ type: "resume", saved: saved({ "a.ts": [mine(1, ["x"])] }) }, loaded()]],
  ] as [string, SessionAction[]][])("the draft stands in for the automatic resolutions whether %s", (_, actions) => {
    const session = run(actions);
    expect(resolutionsOf(session)).toEqual({ 1: mine(1, ["x"]) });
    expect(session.states.get("a.ts")!.loading).toBe(false);
  });

  it("keeps the automatic resolutions when the earlier session had nothing for the file", () => {
    const session = run([{ type: "resume", saved: saved({ "gone.ts": [mine(1, ["x"])] }) }, loaded()]);
    expect(resolutionsOf(session)).toEqual({ 3: { conflictId: 3, choice: "both", lines: ["c", "d"], strategy: "both-added" } });
    expect(session.states.has("gone.ts")).toBe(false);
  });

  it("does not put a draft over a file written meanwhile", () => {
    const session = run([loaded(), { type: "written", file: "a.ts" }, { type: "resume", saved: saved({ "a.ts": [mine(1, ["x"])] }) }]);
    expect(resolutionsOf(session)).not.toHaveProperty("1");
    expect(session.states.get("a.ts")!.resolved).toBe(true);
  });
});

describe("files settled by taking a side whole", () => {
  it.each([
    ["deleted by them", { hasTheirs: false }, true],
    ["not text", { textMergeable: false }, true],
    ["modified on both sides", {}, false],
  ] as const)("a file %s is one of them: %s", (_, extra, whole) => {
    expect(run([loaded("a.ts", analysis(extra))]).wholeFile.has("a.ts")).toBe(whole);
  });

  it("a file read again as mergeable text leaves them, and a failed read keeps the side choice it had", () => {
    let session = run([loaded("a.ts", analysis({ hasTheirs: false }))]);
    session = sessionReducer(session, { type: "loading", file: "a.ts", resolved: false });
    session = sessionReducer(session, { type: "failed", file: "a.ts", message: "gone" });
    expect(session.wholeFile.get("a.ts")?.sides).toEqual({ base: true, ours: true, theirs: false });
    session = sessionReducer(session, loaded());
    expect(session.wholeFile.has("a.ts")).toBe(false);
  });
});

describe("the choices made in a file", () => {
  it("a suggestion never replaces a resolution made meanwhile, and takes an open conflict", () => {
    const session = run([
      loaded(),
      { type: "resolve", file: "a.ts", conflictId: 1, resolution: mine(1, ["mine"]) },
      { type: "suggest", file: "a.ts", resolution: mine(1, ["ai"]) },
      { type: "resolve", file: "a.ts", conflictId: 3, resolution: null },
      { type: "suggest", file: "a.ts", resolution: mine(3, ["ai"]) },
    ]);
    expect(resolutionsOf(session)).toEqual({ 1: mine(1, ["mine"]), 3: mine(3, ["ai"]) });
  });

  it("'all' fills the open conflicts of a file not written, and leaves a written one as it was", () => {
    const open = run([loaded(), { type: "resolveAll", file: "a.ts", choice: "theirs" }]);
    expect(resolutionsOf(open)[1]).toEqual({ conflictId: 1, choice: "theirs", lines: ["b"] });
    expect(resolutionsOf(open)[3]?.choice).toBe("both");

    const written = run([loaded(), { type: "written", file: "a.ts" }]);
    const after = sessionReducer(written, { type: "resolveAll", file: "a.ts", choice: "theirs" });
    expect(after.states.get("a.ts")).toBe(written.states.get("a.ts"));
  });

  it("reset drops every resolution and the written flag; writing clears the file's error", () => {
    let session = run([loaded(), { type: "error", file: "a.ts", message: "disk full" }, { type: "written", file: "a.ts" }]);
    expect(session.states.get("a.ts")).toMatchObject({ resolved: true, error: null });
    session = sessionReducer(session, { type: "reset", file: "a.ts" });
    expect(session.states.get("a.ts")).toMatchObject({ resolved: false, resolutions: new Map() });
  });

  it.each([
    { type: "resolve", file: "other.ts", conflictId: 1, resolution: mine(1, ["x"]) },
    { type: "resolveAll", file: "other.ts", choice: "ours" },
    { type: "reset", file: "other.ts" },
    { type: "suggest", file: "other.ts", resolution: mine(1, ["x"]) },
    { type: "preflight", file: "other.ts", loading: true },
    { type: "error", file: "other.ts", message: "x" },
    { type: "written", file: "other.ts" },
  ] as SessionAction[])("$type for a file the window does not have changes nothing (no draft is saved for it)", (action) => {
    const before = run([loaded()]);
    expect(sessionReducer(before, action)).toBe(before);
  });
});
