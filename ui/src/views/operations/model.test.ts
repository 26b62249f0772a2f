import { describe, expect, it } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { OperationResult } from "@/lib/types";
import {
  MERGE_COMMIT_ADVICE,
  TODO_ADVICE,
  continueFailure,
  markResolved,
  mergeWindowPlacement,
  openingState,
  operationLabel,
  startOutcome,
} from "./model";

describe("operation labels", () => {
  it.each([
    ["merge", "Merge"],
    ["rebase", "Rebase"],
    ["cherry-pick", "Cherry-pick"],
    ["revert", "Revert"],
    ["bisect", "Bisect"],
    ["am", "Operation"],
    [null, "Operation"],
  ])("%s is labelled %s", (op, label) => {
    expect(operationLabel(op)).toBe(label);
  });
});

describe("where the dialog opens", () => {
  const BRANCHES = ["main", "feature", "fix"];
  it.each([
    ["nothing under way, a branch chosen", "merge", "fix", null, { phase: "configure", operation: "merge", source: "fix", loadConflicts: false }],
    ["nothing under way, none chosen: the first other branch", "rebase", null, null, { phase: "configure", operation: "rebase", source: "feature" }],
    ["a cherry-pick under way", "merge", null, "cherry-pick", { phase: "conflicts", operation: "cherry-pick", source: "", loadConflicts: true }],
    ["a bisect under way", "merge", null, "bisect", { phase: "bisect", operation: "bisect", loadConflicts: false }],
    ["an operation under way but a branch chosen", "merge", "fix", "merge", { phase: "configure", operation: "merge", source: "fix" }],
  ] as const)("%s", (_name, mode, preselected, op, expected) => {
    expect(openingState(mode, preselected, { inProgressOp: op }, BRANCHES, "main")).toMatchObject(expected);
  });

  it("has no source when every branch is current", () => {
    expect(openingState("merge", null, null, ["main"], "main").source).toBe("");
  });
});

describe("what a merge or rebase answer leads to", () => {
  it.each<[string, OperationResult | null, ReturnType<typeof startOutcome>]>([
    ["success", { success: true, message: "Merge made" }, { kind: "done" }],
    [
      "stopped on conflicts",
      { success: false, conflicts: [{ file: "a.txt", status: "UU" }], message: "Merge conflicts detected" },
      { kind: "conflicts", files: [{ file: "a.txt", status: "UU", resolved: false }] },
    ],
    // A refusal answered as a value must not leave the dialog silently unchanged.
    ["failed without conflicts", { success: false, message: "Not possible to fast-forward, aborting." }, { kind: "failed", message: "Not possible to fast-forward, aborting." }],
    ["failed with an empty conflict list", { success: false, conflicts: [], message: "refused" }, { kind: "failed", message: "refused" }],
    ["failed without a message", { success: false }, { kind: "failed", message: "Merge did not complete" }],
    ["no answer at all", null, { kind: "failed", message: "Merge did not complete" }],
  ])("%s", (_name, result, outcome) => {
    expect(startOutcome(result, "merge")).toEqual(outcome);
  });
});

describe("a failed continue", () => {
  const failure = (message: string, details?: unknown) =>
    new CommandFailure("continue_operation", { code: "GIT_FAILURE", message, ...(details === undefined ? {} : { details }) });
  it.each([
    ["a conflict", failure("error: could not apply 1a2b3c... CONFLICT (content)"), true, "error: could not apply 1a2b3c... CONFLICT (content)"],
    ["a merge commit", failure("error: commit abc is a merge but no -m option was given.", { reason: "mergeCommitNotReplayable" }), false, MERGE_COMMIT_ADVICE],
    ["a todo error", failure("error: please fix this using 'git rebase --edit-todo'.", { reason: "todoError" }), false, TODO_ADVICE],
    // The words alone decide nothing: the advice follows the core's reason.
    ["edit-todo words without a reason", failure("hint:     git rebase --edit-todo"), false, "hint:     git rebase --edit-todo"],
    ["an unknown reason", failure("refused", { reason: "somethingElse" }), false, "refused"],
    ["a conflict the core also names", failure("CONFLICT (content): Merge conflict in f.txt", { reason: "todoError" }), true, TODO_ADVICE],
    ["no operation", "No operation in progress", false, "No operation in progress"],
  ])("%s", (_name, error, refresh, message) => {
    expect(continueFailure(error)).toEqual({ refresh, message });
  });
});

describe("refreshing the conflict list", () => {
  it("resolves exactly the files the core no longer lists", () => {
    const files = [
      { file: "a.txt", resolved: false },
      { file: "b.txt", resolved: true },
      { file: "c.txt", resolved: false },
    ];
    expect(markResolved(files, [{ file: "b.txt" }, { file: "c.txt" }])).toEqual([
      { file: "a.txt", resolved: true },
      // A file resolved here but listed again (its stage was undone elsewhere) is open again.
      { file: "b.txt", resolved: false },
      { file: "c.txt", resolved: false },
    ]);
  });
});

describe("the merge-editor window's place", () => {
  const CENTRED = { width: 1400, height: 900, center: true };
  it.each([
    ["nothing stored", null, CENTRED],
    ["unreadable text", "{oops", CENTRED],
    ["not an object", "42", CENTRED],
    ["a width of 150", JSON.stringify({ width: 150, height: 700, x: 10, y: 20 }), CENTRED],
    ["a height of exactly 200", JSON.stringify({ width: 900, height: 200 }), CENTRED],
    ["a size without a place", JSON.stringify({ width: 1000, height: 700 }), { width: 1000, height: 700, center: false }],
    ["a size and a place", JSON.stringify({ width: 1000, height: 700, x: 30, y: 40 }), { width: 1000, height: 700, center: false, x: 30, y: 40 }],
    ["half a place", JSON.stringify({ width: 1000, height: 700, x: 30 }), { width: 1000, height: 700, center: false }],
  ])("%s", (_name, stored, placement) => {
    expect(mergeWindowPlacement(stored)).toEqual(placement);
  });
});
