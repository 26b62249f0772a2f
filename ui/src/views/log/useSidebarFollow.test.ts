import { describe, expect, it } from "vitest";
import { followSidebar, type SidebarPoint } from "./useSidebarFollow";

const at = (branch: string | null, hash: string | null): SidebarPoint => ({ branch, hash });

describe("following the sidebar", () => {
  it.each([
    { name: "the same point again does nothing", last: at("main", "a"), next: at("main", "a"), selected: "x", select: undefined },
    { name: "a first branch selects its tip", last: at(null, null), next: at("main", "a"), selected: null, select: "a" },
    { name: "another branch selects its tip over a chosen row", last: at("main", "a"), next: at("topic", "b"), selected: "x", select: "b" },
    { name: "a branch not loaded selects nothing", last: at("main", "a"), next: at("gone", null), selected: "a", select: null },
    { name: "a moved tip is followed from the old tip", last: at("main", "a"), next: at("main", "b"), selected: "a", select: "b" },
    { name: "a moved tip is followed from the uncommitted row", last: at("main", "a"), next: at("main", "b"), selected: null, select: "b" },
    { name: "a moved tip leaves a row chosen since", last: at("main", "a"), next: at("main", "b"), selected: "x", select: null },
    { name: "a tip that comes into the loaded rows is selected", last: at("main", null), next: at("main", "b"), selected: "x", select: "b" },
  ])("$name", ({ last, next, selected, select }) => {
    const step = followSidebar(last, next, selected);
    if (select === undefined) {
      expect(step).toBeNull();
      return;
    }
    expect(step).toEqual({ remember: next, select });
  });
});
