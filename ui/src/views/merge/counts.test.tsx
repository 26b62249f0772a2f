// The merge editor's line counts read "1 line" and "2 lines" wherever a count can be one: the jump
// dialog's rows, the strip standing for hidden clean lines, and an AI resolution's size.

import { afterEach, describe, expect, it } from "vitest";
import { mount, unmountAll } from "@/test/render";
import { regionsOf } from "./model/fixtures";
import type { ConflictRegion, FileState, Resolution } from "./model/types";
import { PaneRow, type PaneRowProps } from "./panes/PaneRow";
import { resolutionDetail } from "./panes/rows";
import { JumpDialog } from "./window/MergeDialogs";

afterEach(unmountAll);

const conflictOf = (ours: string[], theirs: string[]) => regionsOf({ ours, theirs })[0] as ConflictRegion;

describe("line counts", () => {
  it.each([
    { ours: ["a"], theirs: [], jump: "1 line", result: ["x"], detail: "Result: 1 line (ours: 1, theirs: 0)" },
    { ours: ["a"], theirs: ["b"], jump: "2 lines", result: ["x", "y"], detail: "Result: 2 lines (ours: 1, theirs: 1)" },
  ])("$jump in the jump dialog; $detail", ({ ours, theirs, jump, result, detail }) => {
    const conflict = conflictOf(ours, theirs);
    const current = { resolutions: new Map(), conflictClassifications: new Map() } as unknown as FileState;
    mount(<JumpDialog open onOpenChange={() => {}} current={current} conflicts={[conflict]} onJump={() => {}} />);
    const row = document.querySelector('[role="dialog"] li button')!;
    expect(row.lastElementChild!.textContent).toBe(jump);

    const resolution: Resolution = { conflictId: conflict.id, choice: "custom", lines: result, confidence: "high" };
    expect(resolutionDetail(resolution, conflict)).toBe(detail);
  });

  it.each([
    [1, "··· 1 line ···"],
    [2, "··· 2 lines ···"],
  ])("a strip of %i hidden lines reads %s", (count, text) => {
    const props = {
      row: { kind: "strip", h: 24, region: 0, conflict: -1, count },
      lineNo: 0,
      active: false,
      tokens: undefined,
      marks: undefined,
      fixedMarks: false,
      context: null,
      actions: {},
    } as unknown as PaneRowProps;
    const { container } = mount(<PaneRow {...props} />);
    expect(container.textContent?.trim()).toBe(text);
  });
});
