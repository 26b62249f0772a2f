import { describe, expect, it } from "vitest";
import { COLLAPSE_ORDER, hiddenIds, overflowPlan } from "./overflow";

describe("toolbar overflow", () => {
  // Eleven view buttons of 30 px, an overflow button of 30 px, 800 px that always stay, of
  // which the chips' words take 200.
  const plan = (available: number, fixed = 800) =>
    overflowPlan({ available, fixed, itemCount: 11, itemWidth: 30, moreWidth: 30, compactSaving: 200 });

  it.each([
    ["everything fits", 800 + 330, { hidden: 0, compact: false, squeeze: false }],
    ["one pixel short: two go, since the menu button takes a place", 800 + 329, { hidden: 2, compact: false, squeeze: false }],
    ["room for exactly nine buttons and the menu", 800 + 300, { hidden: 2, compact: false, squeeze: false }],
    ["room for the menu alone", 800 + 30, { hidden: 11, compact: false, squeeze: false }],
    ["not even the menu fits: chips drop their words", 800 + 29, { hidden: 11, compact: true, squeeze: false }],
    ["chips without words and the menu, exactly", 600 + 30, { hidden: 11, compact: true, squeeze: false }],
    ["not even that: the branch name has to give", 600 + 29, { hidden: 11, compact: true, squeeze: true }],
  ])("%s", (_name, available, expected) => {
    expect(plan(available)).toEqual(expected);
  });

  it("hides nothing before the toolbar has a width", () => {
    expect(plan(0)).toEqual({ hidden: 0, compact: false, squeeze: false });
    expect(plan(Number.NaN)).toEqual({ hidden: 0, compact: false, squeeze: false });
  });

  it("gives up more as the window narrows, never less", () => {
    const rank = (p: { hidden: number; compact: boolean; squeeze: boolean }) => p.hidden + Number(p.compact) + Number(p.squeeze);
    let last = 0;
    for (let available = 1300; available >= 500; available -= 7) {
      const now = rank(plan(available));
      expect(now).toBeGreaterThanOrEqual(last);
      last = now;
    }
    expect(last).toBe(13);
  });

  it("keeps settings and GitHub longest and lets the theme switch go first", () => {
    expect([...hiddenIds({ hidden: 1, compact: false, squeeze: false })]).toEqual(["theme"]);
    const allButTwo = hiddenIds({ hidden: COLLAPSE_ORDER.length - 2, compact: false, squeeze: false });
    expect(allButTwo.has("settings")).toBe(false);
    expect(allButTwo.has("github")).toBe(false);
    expect(allButTwo.has("timemachine")).toBe(true);
  });
});
