import { describe, expect, it } from "vitest";
import type { BisectMarkResult, CommitRow } from "@/lib/types";
import { bisectStateOf, culpritShort, remainingLine, stepsEstimate } from "./bisect";
import { reflogActionClass } from "./reflog";
import {
  instructionLines,
  isUnchanged,
  moveRow,
  rebaseProblem,
  rebaseRows,
  rewordMessages,
  setAction,
  setNewMessage,
  type RebaseRow,
} from "./rebaseTodo";

const hashOf = (n: number) => n.toString(16).padStart(7, "0") + "a".repeat(33);

function commit(n: number, fields: Partial<CommitRow> = {}): CommitRow {
  const hash = hashOf(n);
  return { hash, shortHash: hash.slice(0, 7), parents: [], message: `c${n}`, author: "Erin", date: 0, refs: [], isStash: false, ...fields };
}

// Newest first, as the log loads them: an uncommitted stash row on top, HEAD at index 1.
const log = [commit(9, { isStash: true }), commit(5), commit(4), commit(3), commit(2), commit(1)];

describe("the commits a rebase from a commit rewrites", () => {
  it.each<[string, number, string, string[]]>([
    ["HEAD down to the target, oldest first", 1, hashOf(2), ["c3", "c4", "c5"]],
    ["the commit right below HEAD", 1, hashOf(4), ["c5"]],
    ["a stash row between is left out", 0, hashOf(3), ["c4", "c5"]],
    ["the target is HEAD itself", 1, hashOf(5), []],
    ["the target is above HEAD", 2, hashOf(5), []],
    ["the target is not loaded", 1, hashOf(77), []],
    ["HEAD is not loaded", 9, hashOf(2), []],
  ])("%s", (_label, headIndex, target, messages) => {
    expect(rebaseRows(log, headIndex, target).map((r) => r.message)).toEqual(messages);
  });

  it("starts every row as pick", () => {
    expect(rebaseRows(log, 1, hashOf(1)).every((r) => r.action === "pick")).toBe(true);
  });
});

describe("editing the todo", () => {
  const initial = rebaseRows(log, 1, hashOf(1)); // c2 c3 c4 c5
  const hashes = (rows: RebaseRow[]) => rows.map((r) => r.message).join(" ");

  it.each<[number, number, string]>([
    [0, 3, "c3 c4 c5 c2"],
    [3, 0, "c5 c2 c3 c4"],
    [1, 2, "c2 c4 c3 c5"],
    [2, 2, "c2 c3 c4 c5"],
    [0, 9, "c2 c3 c4 c5"],
  ])("moving row %i to %i", (from, to, order) => {
    expect(hashes(moveRow(initial, from, to))).toBe(order);
  });

  it.each<[string, (rows: RebaseRow[]) => RebaseRow[], boolean]>([
    ["untouched", (r) => r, true],
    ["moved and moved back", (r) => moveRow(moveRow(r, 0, 2), 2, 0), true],
    ["reordered", (r) => moveRow(r, 0, 1), false],
    ["an action set and set back", (r) => setAction(setAction(r, hashOf(3), "drop"), hashOf(3), "pick"), true],
    ["one squash", (r) => setAction(r, hashOf(3), "squash"), false],
    ["one reword without a new message", (r) => setAction(r, hashOf(3), "reword"), false],
    ["one edit", (r) => setAction(r, hashOf(5), "edit"), false],
  ])("unchanged when %s: %s", (_label, edit, unchanged) => {
    expect(isUnchanged(edit(initial), initial)).toBe(unchanged);
  });

  it("writes one line per row in the shown order, a dropped one as a comment", () => {
    let rows = moveRow(initial, 3, 0); // c5 c2 c3 c4
    rows = setAction(rows, hashOf(2), "squash");
    rows = setAction(rows, hashOf(3), "drop");
    rows = setAction(rows, hashOf(4), "fixup");
    expect(instructionLines(rows)).toEqual([
      `pick ${hashOf(5)} c5`,
      `squash ${hashOf(2)} c2`,
      `# drop ${hashOf(3)} c3`,
      `fixup ${hashOf(4)} c4`,
    ]);
  });

  it("sends a reworded message only for reword rows the user gave one", () => {
    let rows = setAction(initial, hashOf(2), "reword");
    rows = setAction(rows, hashOf(3), "reword"); // keeps its own message
    rows = setNewMessage(rows, hashOf(2), "Better words\n\nand a body");
    rows = setNewMessage(rows, hashOf(4), "typed, then the row went back to pick");
    expect(instructionLines(rows).slice(0, 2)).toEqual([`reword ${hashOf(2)} c2`, `reword ${hashOf(3)} c3`]);
    expect(rewordMessages(rows)).toEqual({ [hashOf(2)]: "Better words\n\nand a body" });
    expect(rebaseProblem(rows)).toBeNull();
  });

  it.each<[string, RebaseRow["action"], string, string | null]>([
    ["a blank reword message", "reword", "  \n ", `The new message of ${hashOf(2).slice(0, 7)} is empty`],
    ["a blank message on a row no longer reworded", "pick", " ", null],
    ["a real message", "reword", "x", null],
  ])("%s", (_label, action, message, problem) => {
    const rows = setNewMessage(setAction(initial, hashOf(2), action), hashOf(2), message);
    expect(rebaseProblem(rows)).toBe(problem);
  });
});

describe("bisect", () => {
  it.each<[number | undefined, string | null]>([
    [undefined, null],
    [0, null],
    [1, "(roughly 0 steps remaining)"],
    [2, "(roughly 1 step remaining)"],
    [3, "(roughly 2 steps remaining)"],
    [9, "(roughly 4 steps remaining)"],
    [16, "(roughly 4 steps remaining)"],
  ])("%s revisions left: %s", (remaining, estimate) => {
    expect(stepsEstimate(remaining)).toBe(estimate);
  });

  it("reads the state of a step and of the end", () => {
    const step = { currentHash: "h", currentShortHash: "abc1234", currentMessage: "m", done: false, remaining: 5, step: 2 };
    expect(bisectStateOf(step as BisectMarkResult)).toEqual({
      done: false,
      remaining: 5,
      currentShortHash: "abc1234",
      currentMessage: "m",
      culprit: undefined,
      message: undefined,
    });
    const end = bisectStateOf({ done: true, culprit: "0123456789abcdef", message: "is the first bad commit" } as BisectMarkResult);
    expect([end.done, culpritShort(end.culprit), end.remaining]).toEqual([true, "0123456", undefined]);
    expect(culpritShort(undefined)).toBe("unknown");
    expect(remainingLine(undefined)).toBe("Bisecting: ? revisions left to test");
    expect(remainingLine(7)).toBe("Bisecting: 7 revisions left to test");
    expect(remainingLine(1)).toBe("Bisecting: 1 revision left to test");
  });
});

describe("reflog action colours", () => {
  it.each<[string, string]>([
    ["commit: Add login", "green"],
    ["commit (amend): Add login", "green"],
    ["checkout: moving from main to topic", "blue"],
    ["rebase (finish): returning to refs/heads/main", "purple"],
    ["reset: moving to HEAD~1", "amber"],
    ["merge topic: Fast-forward", "cyan"],
    ["pull: Fast-forward", "teal"],
    ["cherry-pick: Fix", "muted"],
    ["Commit written in capitals", "muted"],
    ["", "muted"],
  ])("%s", (action, colour) => {
    expect(reflogActionClass(action)).toContain(colour);
  });
});
