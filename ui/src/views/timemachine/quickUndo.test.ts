import { describe, expect, it } from "vitest";
import type { QuickUndo, TimelineEvent } from "@/lib/types";
import { quickUndoEntry, undoTarget, type QuickUndoOffer } from "./quickUndo";

const A = "a".repeat(40);
const B = "b".repeat(40);
const C = "c".repeat(40);

const offered = (fields: Partial<QuickUndo> = {}): QuickUndo => ({
  available: true,
  currentHash: B,
  description: "Undo commit: add the parser",
  targetHash: A,
  type: "commit",
  ...fields,
});

function event(id: string, beforeHash: string, afterHash: string, fields: Partial<TimelineEvent> = {}): TimelineEvent {
  return {
    id,
    type: "commit",
    summary: `summary ${id}`,
    timestamp: "just now",
    beforeHash,
    afterHash,
    shortBeforeHash: beforeHash.slice(0, 7),
    shortAfterHash: afterHash.slice(0, 7),
    reflogEntries: 1,
    branch: "",
    fromBranch: "",
    rawAction: "commit: add the parser",
    selector: "HEAD@{0}",
    time: 0,
    source: "reflog",
    ...fields,
  };
}

describe("quickUndoEntry", () => {
  it.each<[string, QuickUndo | undefined, boolean, string]>([
    ["no answer yet (or a failed read)", undefined, false, "Undo Last Step"],
    ["nothing to undo", { available: false }, false, "Undo Last Step"],
    ["an offer without a target", offered({ targetHash: undefined }), false, "Undo Last Step"],
    ["an offer without a description", offered({ description: "" }), false, "Undo Last Step"],
    ["an offer", offered(), true, "Undo commit: add the parser"],
    ["an amend", offered({ type: "amend", description: "Undo amend: add the parser" }), true, "Undo amend: add the parser"],
  ])("%s", (_name, answer, enabled, label) => {
    const entry = quickUndoEntry(answer);
    expect({ enabled: entry.enabled, label: entry.label }).toEqual({ enabled, label });
    expect(entry.offer !== null).toBe(enabled);
  });

  it("carries where HEAD goes back to", () => {
    expect(quickUndoEntry(offered()).offer).toEqual({
      description: "Undo commit: add the parser",
      type: "commit",
      currentHash: B,
      targetHash: A,
    });
  });
});

describe("undoTarget", () => {
  const offer = quickUndoEntry(offered()).offer as QuickUndoOffer;

  it("finds the event the offer takes back, wherever the timeline lists it", () => {
    const step = event("reflog-HEAD-0-", A, B);
    // The program's own events may come first; they are not the step the reflog names.
    const own = event("korvane-restore", C, A, { source: "korvane", type: "time_machine_restore" });
    expect(undoTarget(offer, offered(), [own, step, event("older", C, A)])).toEqual({ event: step });
  });

  it.each<[string, QuickUndo, TimelineEvent[], RegExp]>([
    ["the repository moved on: another step is the last now", offered({ currentHash: C, targetHash: B, description: "Undo commit: more" }), [event("e", A, B)], /the last step is now “Undo commit: more”/],
    ["the same head but another target", offered({ targetHash: C }), [event("e", A, B)], /repository changed/],
    ["nothing can be undone now", { available: false }, [event("e", A, B)], /nothing to undo any more/],
    ["the timeline has no such step", offered(), [event("e", C, B), event("f", A, C)], /not in the timeline/],
  ])("refuses when %s", (_name, fresh, events, problem) => {
    const target = undoTarget(offer, fresh, events);
    expect(target.event).toBeUndefined();
    expect(target.problem).toMatch(problem);
  });
});
