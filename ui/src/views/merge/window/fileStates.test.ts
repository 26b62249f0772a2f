import { describe, expect, it } from "vitest";
import type { ConflictRegion, PreparedConflictFile } from "@/lib/types";
import type { FileState, Resolution } from "../model/types";
import {
  closeDecision,
  countText,
  easyHardText,
  failedState,
  fileMark,
  loadedState,
  loadingState,
  orderedFiles,
  parseInitPayload,
  previewText,
  resolutionCounts,
  resolveAll,
  validationStrip,
  withResolution,
} from "./fileStates";
import { runLimited } from "./limit";
import { parseSavedState, resumeFrom, savedStateOf } from "./savedState";

function conflict(id: number, start: number, ours: string[], theirs: string[], base: string[] | null = null): ConflictRegion {
  return {
    id,
    type: "conflict",
    startLine: start,
    endLine: start + ours.length + theirs.length + 2,
    oursLabel: "HEAD",
    theirsLabel: "feature",
    baseLabel: base ? "base" : null,
    oursLines: ours,
    theirsLines: theirs,
    baseLines: base,
  };
}

function prepared(conflicts: ConflictRegion[], extra: Partial<PreparedConflictFile> = {}): PreparedConflictFile {
  return {
    base: "",
    ours: "",
    theirs: "",
    working: "",
    parseResult: { regions: [{ id: 100, type: "clean", startLine: 0, endLine: 0, lines: ["top"] }, ...conflicts], hasDiff3: false, conflictCount: conflicts.length },
    autoResolutions: {},
    classifications: {},
    wordDiffs: {},
    autoResolvedCount: 0,
    suggestedForAi: [],
    textMergeable: true,
    hasBase: true,
    hasOurs: true,
    hasTheirs: true,
    ...extra,
  };
}

const two = () => [conflict(1, 1, ["a"], ["b"]), conflict(2, 8, ["c", "d"], ["e"])];
const res = (conflictId: number, lines: string[] = ["x"]): Resolution => ({ conflictId, choice: "custom", lines });
function withResolutions(state: FileState, ...rs: Resolution[]): FileState {
  return { ...state, resolutions: new Map(rs.map((r) => [r.conflictId, r])) };
}

describe("a file's state from its analysis", () => {
  it("keys the maps by number, starts from the automatic resolutions and keeps the payload's resolved flag", () => {
    const state = loadedState(
      "a.ts",
      false,
      prepared(two(), {
        autoResolutions: { "2": { conflictId: 2, choice: "both", lines: ["c", "d", "e"], strategy: "both-added" } },
        classifications: { "1": "logic", "2": "both-added" },
        autoResolvedCount: 1,
        suggestedForAi: [1, "junk"],
      }),
    );
    expect(state.resolutions.get(2)).toEqual({ conflictId: 2, choice: "both", lines: ["c", "d", "e"], strategy: "both-added" });
    expect(state.conflictClassifications.get(1)).toBe("logic");
    expect(state.suggestedForAi).toEqual([1]);
    expect(state.resolved).toBe(false);
    expect(state.loading).toBe(false);
    expect(loadedState("a.ts", true, prepared(two())).resolved).toBe(true);
  });

  it("does not call a file without markers resolved: it is unmerged until it is staged", () => {
    const state = loadedState("deleted.txt", false, prepared([]));
    expect(state.resolved).toBe(false);
    expect(fileMark(state)).toBe("unresolved");
    expect(fileMark({ ...state, resolved: true })).toBe("resolved");
    expect(closeDecision(new Map([["deleted.txt", state]]))).toBe("ask");
  });
});

describe("the header's counts", () => {
  it("follow the current resolutions: an automatic one edited or cleared no longer counts", () => {
    const auto = (id: number, lines: string[]) => ({ conflictId: id, choice: "custom", lines, strategy: "both-added" });
    const state = loadedState(
      "a.ts",
      false,
      prepared(two(), { autoResolutions: { "1": auto(1, ["a", "b"]), "2": auto(2, ["c", "d", "e"]) }, autoResolvedCount: 2 }),
    );
    expect(resolutionCounts(state)).toEqual({ auto: 2, aiSuggested: 0, manual: 0 });
    const edited = withResolution(state, res(1, ["a only"]), 1);
    expect(resolutionCounts(edited)).toEqual({ auto: 1, aiSuggested: 0, manual: 0 });
    const cleared = withResolution(edited, null, 2);
    expect(resolutionCounts(cleared)).toEqual({ auto: 0, aiSuggested: 0, manual: 1 });
  });
});

describe("the file list", () => {
  const loaded = (file: string) => loadedState(file, false, prepared(two()));
  const states = new Map<string, FileState>([
    ["done.ts", { ...loaded("done.ts"), resolved: true }],
    ["partial-1.ts", withResolutions(loaded("partial-1.ts"), res(1))],
    ["fresh.ts", loaded("fresh.ts")],
    ["complete.ts", withResolutions(loaded("complete.ts"), res(1), res(2))],
    ["partial-2.ts", withResolutions(loaded("partial-2.ts"), res(2))],
    ["loading.ts", loadingState("loading.ts", false)],
    ["broken.ts", failedState("broken.ts", "boom")],
  ]);
  const payloadOrder = ["done.ts", "partial-1.ts", "fresh.ts", "complete.ts", "partial-2.ts", "loading.ts", "broken.ts"];

  it("puts files not started first, then partly resolved, then complete, in payload order within each", () => {
    expect(orderedFiles(payloadOrder, states)).toEqual([
      "fresh.ts",
      "loading.ts",
      "broken.ts",
      "partial-1.ts",
      "partial-2.ts",
      "done.ts",
      "complete.ts",
    ]);
  });

  it.each([
    ["done.ts", "resolved", "2/2", "2 conflicts (2 resolved)"],
    ["partial-1.ts", "partial", "1/2", "2 conflicts (1 resolved)"],
    ["fresh.ts", "unresolved", "0/2", "2 conflicts (0 resolved)"],
    ["loading.ts", "unresolved", "…", "Loading…"],
    ["broken.ts", "unresolved", "", "Error: boom"],
  ])("%s: mark %s, count %s, preview %s", (file, mark, count, preview) => {
    const state = states.get(file)!;
    expect(fileMark(state)).toBe(mark);
    expect(countText(state)).toBe(count);
    expect(previewText(state).split("\n")[0]).toBe(preview);
  });

  it("previews the kinds and the first ours lines, and sums up easy and hard conflicts", () => {
    const state = loadedState(
      "a.ts",
      false,
      prepared([conflict(1, 1, ["import x from 'x';", "y".repeat(80)], ["b"]), conflict(2, 9, ["c"], ["d"]), conflict(3, 20, [], ["e"])], {
        classifications: { "1": "import", "2": "logic", "3": "import" },
      }),
    );
    expect(previewText(state)).toBe(
      `3 conflicts (0 resolved)\nTypes: 2 import, 1 logic\nFirst: ${`import x from 'x'; ${"y".repeat(80)}`.slice(0, 60)}…`,
    );
    expect(easyHardText(state)).toBe("2 easy · 1 hard");
    expect(previewText(loadedState("one.ts", false, prepared([conflict(1, 1, ["a"], ["b"])])))).toMatch(/^1 conflict \(0 resolved\)\n/);
    expect(previewText(loadedState("b.ts", true, prepared([])))).toBe("Already resolved");
    expect(previewText(loadedState("b.ts", false, prepared([])))).toBe("No remaining conflicts");
  });
});

describe("choices for every unresolved conflict", () => {
  it("fills only the conflicts without a resolution", () => {
    const state = withResolutions(loadedState("a.ts", false, prepared(two())), res(1, ["mine"]));
    const all = resolveAll(state, "both");
    expect(all.resolutions.get(1)?.lines).toEqual(["mine"]);
    expect(all.resolutions.get(2)).toEqual({ conflictId: 2, choice: "both", lines: ["c", "d", "e"] });
  });
});

describe("the validation strip", () => {
  const issue = (severity: "error" | "warning") => ({ line: 1, message: "m", severity });
  it.each([
    [[], ""],
    [[issue("error")], "1 error in resolved content"],
    [[issue("warning"), issue("warning")], "2 warnings in resolved content"],
    [[issue("error"), issue("warning"), issue("error")], "2 errors · 1 warning in resolved content"],
  ] as const)("%j reads %j", (issues, text) => {
    expect(validationStrip(issues).map((p) => p.text).join("")).toBe(text);
  });

  it("colours the counts by severity", () => {
    expect(validationStrip([issue("error"), issue("warning")]).map((p) => p.tone)).toEqual(["error", "plain", "warning", "plain"]);
  });
});

describe("closing", () => {
  it("asks while any file is not written, closes at once otherwise", () => {
    const done = { ...loadedState("a.ts", true, prepared(two())) };
    const complete = withResolutions(loadedState("b.ts", false, prepared(two())), res(1), res(2));
    expect(closeDecision(new Map([["a.ts", done]]))).toBe("close");
    // Complete but not written: closing would lose the choices, so it asks.
    expect(closeDecision(new Map([["a.ts", done], ["b.ts", complete]]))).toBe("ask");
  });
});

describe("the init payload", () => {
  it("reads what it needs and drops malformed or repeated files", () => {
    expect(
      parseInitPayload({
        repoPath: "/r",
        operation: "rebase",
        sourceBranch: "",
        conflictFiles: [{ file: "a", resolved: true }, { file: "a" }, { nope: 1 }, "b", { file: "c", status: "UU" }],
      }),
    ).toEqual({
      repoPath: "/r",
      operation: "rebase",
      sourceBranch: "unknown",
      targetBranch: "HEAD",
      conflictFiles: [
        { file: "a", resolved: true },
        { file: "c", resolved: false },
      ],
    });
    expect(parseInitPayload({ conflictFiles: [] })).toBeNull();
  });
});

describe("the saved merge state", () => {
  const loaded = (file: string) => loadedState(file, false, prepared(two()));

  it("is saved only with a resolution somewhere, keyed by decimal ids", () => {
    expect(savedStateOf(new Map([["a.ts", loaded("a.ts")]]), 0, 5)).toBeNull();
    const saved = savedStateOf(new Map([["a.ts", loaded("a.ts")], ["b.ts", withResolutions(loaded("b.ts"), res(2))]]), 1, 5);
    expect(saved).toEqual({ resolutions: { "b.ts": { "2": res(2) } }, activeFileIndex: 1, timestamp: 5 });
  });

  it("resumes the files still in the window and ignores a path no longer conflicted", () => {
    const states = new Map([
      ["a.ts", withResolutions(loaded("a.ts"), res(1, ["auto"]))],
      ["b.ts", loaded("b.ts")],
    ]);
    const stored = JSON.parse(
      JSON.stringify({
        resolutions: {
          "a.ts": { "2": { conflictId: 2, choice: "theirs", lines: ["e"] } },
          "gone.ts": { "1": { conflictId: 1, choice: "ours", lines: ["a"] } },
          "b.ts": { "1": { choice: "sideways", lines: ["?"] }, x: { choice: "ours", lines: [] } },
        },
        activeFileIndex: 1,
        timestamp: 1,
      }),
    );
    const saved = parseSavedState(stored)!;
    const { states: next, activeFileIndex } = resumeFrom(states, saved, 2);
    expect([...next.keys()]).toEqual(["a.ts", "b.ts"]);
    // The saved resolutions replace the file's own (the automatic one included).
    expect([...next.get("a.ts")!.resolutions.values()]).toEqual([{ conflictId: 2, choice: "theirs", lines: ["e"] }]);
    expect(next.get("b.ts")!.resolutions.size).toBe(0);
    expect(activeFileIndex).toBe(1);
    expect(resumeFrom(states, { ...saved, activeFileIndex: 7 }, 2).activeFileIndex).toBeNull();
  });

  it.each([null, "text", [], { resolutions: "no" }])("reads %j as nothing to resume", (value) => {
    expect(parseSavedState(value)).toBeNull();
  });
});

describe("running analyses", () => {
  it("keeps at most five in flight and starts the next as soon as one ends, failed or not", async () => {
    const pending: Array<{ item: number; end: (ok: boolean) => void }> = [];
    const started: number[] = [];
    const all = runLimited([1, 2, 3, 4, 5, 6, 7], 5, (item) => {
      started.push(item);
      return new Promise((resolve, reject) => pending.push({ item, end: (ok) => (ok ? resolve(null) : reject(new Error("x"))) }));
    });
    const flush = () => new Promise((r) => setTimeout(r, 0));
    await flush();
    expect(started).toEqual([1, 2, 3, 4, 5]);
    pending.find((p) => p.item === 3)!.end(false);
    await flush();
    expect(started).toEqual([1, 2, 3, 4, 5, 6]);
    pending.find((p) => p.item === 1)!.end(true);
    await flush();
    expect(started).toEqual([1, 2, 3, 4, 5, 6, 7]);
    for (const p of pending) p.end(true);
    await expect(all).resolves.toBeUndefined();
  });
});
