import { describe, expect, it } from "vitest";
import {
  clearSelection,
  clickRow,
  EMPTY_SELECTION,
  moveFocus,
  pruneSelection,
  releaseMovedPaths,
  selectAllIn,
  type ListPaths,
  type SelectionState,
} from "./selection";

// "both.txt" is partly staged: it has a row in each list.
const lists: ListPaths = {
  staged: ["both.txt", "s1.txt"],
  unstaged: ["a.txt", "b.txt", "both.txt", "c.txt", "d.txt"],
};

const plain = { shift: false, toggle: false };
const shift = { shift: true, toggle: false };
const toggle = { shift: false, toggle: true };

function state(fields: Partial<SelectionState>): SelectionState {
  return { ...EMPTY_SELECTION, ...fields };
}

describe("clickRow", () => {
  it.each([
    {
      name: "plain click selects one row and sets the anchor",
      before: state({}),
      click: ["unstaged", "b.txt", plain] as const,
      focus: { path: "b.txt", staged: false },
      unstaged: ["b.txt"],
      anchor: "b.txt",
    },
    {
      name: "shift-click selects the range from the anchor, in list order, anchor kept",
      before: state({ selected: { staged: [], unstaged: ["d.txt"] }, anchor: { staged: null, unstaged: "d.txt" } }),
      click: ["unstaged", "b.txt", shift] as const,
      focus: { path: "b.txt", staged: false },
      unstaged: ["b.txt", "both.txt", "c.txt", "d.txt"],
      anchor: "d.txt",
    },
    {
      name: "shift-click without an anchor selects only the clicked row",
      before: state({}),
      click: ["unstaged", "c.txt", shift] as const,
      focus: { path: "c.txt", staged: false },
      unstaged: ["c.txt"],
      anchor: "c.txt",
    },
    {
      name: "shift-click with an anchor gone from the list falls back to a plain click",
      before: state({ anchor: { staged: null, unstaged: "gone.txt" } }),
      click: ["unstaged", "c.txt", shift] as const,
      focus: { path: "c.txt", staged: false },
      unstaged: ["c.txt"],
      anchor: "c.txt",
    },
    {
      name: "toggle-click adds a row and focuses it",
      before: state({ selected: { staged: [], unstaged: ["a.txt"] }, anchor: { staged: null, unstaged: "a.txt" } }),
      click: ["unstaged", "c.txt", toggle] as const,
      focus: { path: "c.txt", staged: false },
      unstaged: ["a.txt", "c.txt"],
      anchor: "c.txt",
    },
    {
      name: "toggle-click removing a row focuses the first one left",
      before: state({ selected: { staged: [], unstaged: ["c.txt", "a.txt", "d.txt"] } }),
      click: ["unstaged", "c.txt", toggle] as const,
      focus: { path: "a.txt", staged: false },
      unstaged: ["a.txt", "d.txt"],
      anchor: "c.txt",
    },
    {
      name: "toggle-click on the only selected row clears the focus",
      before: state({
        focus: { path: "a.txt", staged: false },
        selected: { staged: [], unstaged: ["a.txt"] },
      }),
      click: ["unstaged", "a.txt", toggle] as const,
      focus: null,
      unstaged: [],
      anchor: "a.txt",
    },
  ])("$name", ({ before, click, focus, unstaged, anchor }) => {
    const [side, path, mods] = click;
    const after = clickRow(before, lists, side, path, mods);
    expect(after.focus).toEqual(focus);
    expect(after.selected.unstaged).toEqual(unstaged);
    expect(after.anchor.unstaged).toBe(anchor);
    expect(after.region).toBe("unstaged");
  });

  it("clears the other list's selection and anchor", () => {
    const before = state({
      selected: { staged: ["both.txt", "s1.txt"], unstaged: [] },
      anchor: { staged: "both.txt", unstaged: null },
      region: "staged",
    });
    const after = clickRow(before, lists, "unstaged", "both.txt", plain);
    expect(after.selected).toEqual({ staged: [], unstaged: ["both.txt"] });
    expect(after.anchor).toEqual({ staged: null, unstaged: "both.txt" });
    expect(after.focus).toEqual({ path: "both.txt", staged: false });
  });
});

describe("moveFocus", () => {
  it.each([
    { name: "without focus Down goes to the first row", focus: null, step: 1, to: { path: "both.txt", staged: true } },
    { name: "without focus Up goes to the first row too", focus: null, step: -1, to: { path: "both.txt", staged: true } },
    { name: "Up stops at the first row", focus: { path: "both.txt", staged: true }, step: -1, to: { path: "both.txt", staged: true } },
    { name: "Down crosses from the staged to the unstaged list", focus: { path: "s1.txt", staged: true }, step: 1, to: { path: "a.txt", staged: false } },
    { name: "Up crosses back", focus: { path: "a.txt", staged: false }, step: -1, to: { path: "s1.txt", staged: true } },
    { name: "the unstaged entry of a path in both lists moves within its own list", focus: { path: "both.txt", staged: false }, step: 1, to: { path: "c.txt", staged: false } },
    { name: "Down stops at the last row", focus: { path: "d.txt", staged: false }, step: 1, to: { path: "d.txt", staged: false } },
    { name: "a focused path no longer listed restarts at the first row", focus: { path: "gone", staged: false }, step: 1, to: { path: "both.txt", staged: true } },
  ] as const)("$name", ({ focus, step, to }) => {
    const after = moveFocus(state({ focus, selected: { staged: ["s1.txt"], unstaged: ["a.txt", "b.txt"] } }), lists, step);
    expect(after.focus).toEqual(to);
    const side = to.staged ? "staged" : "unstaged";
    expect(after.region).toBe(side);
    expect(after.selected[side]).toEqual([to.path]);
    expect(after.anchor[side]).toBe(to.path);
  });

  it("does nothing when both lists are empty", () => {
    const before = state({});
    expect(moveFocus(before, { staged: [], unstaged: [] }, 1)).toBe(before);
  });
});

describe("Escape and select-all", () => {
  it("Escape clears selections, anchors and the focus but keeps the region", () => {
    const before = state({
      focus: { path: "a.txt", staged: false },
      selected: { staged: ["s1.txt"], unstaged: ["a.txt"] },
      anchor: { staged: "s1.txt", unstaged: "a.txt" },
      region: "diff",
    });
    expect(clearSelection(before)).toEqual({ ...EMPTY_SELECTION, region: "diff" });
  });

  it("select-all takes the whole list, focuses its first row and clears the other list", () => {
    const before = state({ selected: { staged: [], unstaged: ["a.txt"] }, anchor: { staged: null, unstaged: "a.txt" } });
    const after = selectAllIn(before, lists, "staged");
    expect(after.selected).toEqual({ staged: ["both.txt", "s1.txt"], unstaged: [] });
    expect(after.anchor).toEqual({ staged: "both.txt", unstaged: null });
    expect(after.focus).toEqual({ path: "both.txt", staged: true });
  });

  it("select-all in an empty list changes nothing", () => {
    const before = state({ selected: { staged: [], unstaged: ["a.txt"] } });
    expect(selectAllIn(before, { staged: [], unstaged: ["a.txt"] }, "staged")).toBe(before);
  });
});

describe("keeping the selection in step with the lists", () => {
  it("drops vanished paths and anchors, and returns the same state when nothing vanished", () => {
    const before = state({
      selected: { staged: ["s1.txt"], unstaged: ["a.txt", "gone.txt"] },
      anchor: { staged: "old.txt", unstaged: "a.txt" },
    });
    const after = pruneSelection(before, lists);
    expect(after.selected).toEqual({ staged: ["s1.txt"], unstaged: ["a.txt"] });
    expect(after.anchor).toEqual({ staged: null, unstaged: "a.txt" });
    expect(pruneSelection(after, lists)).toBe(after);
  });

  it("moved paths leave both selections and the focus follows its file", () => {
    const before = state({
      focus: { path: "b.txt", staged: false },
      selected: { staged: ["s1.txt"], unstaged: ["a.txt", "b.txt", "c.txt"] },
      anchor: { staged: "s1.txt", unstaged: "b.txt" },
    });
    const after = releaseMovedPaths(before, ["a.txt", "b.txt"], "staged");
    expect(after.focus).toEqual({ path: "b.txt", staged: true });
    expect(after.selected).toEqual({ staged: ["s1.txt"], unstaged: ["c.txt"] });
    expect(after.anchor).toEqual({ staged: "s1.txt", unstaged: null });
  });
});
