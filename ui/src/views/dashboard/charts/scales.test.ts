import { describe, expect, it } from "vitest";
import { everyNth, labelStep, valueScale } from "./scales";

describe("valueScale", () => {
  it.each<[number, boolean, number[]]>([
    [0, true, [0, 1, 2, 3, 4]],
    [1, true, [0, 1, 2, 3, 4]],
    [1, false, [0, 0.25, 0.5, 0.75, 1]],
    [0.3, false, [0, 0.075, 0.15, 0.225, 0.3]],
    [8, true, [0, 2, 4, 6, 8]],
    [12, true, [0, 3, 6, 9, 12]],
    // Quarters that land exactly on a power of ten must not round up a whole grain.
    [40, true, [0, 10, 20, 30, 40]],
    [400, true, [0, 100, 200, 300, 400]],
    [100, true, [0, 25, 50, 75, 100]],
    [1234, true, [0, 350, 700, 1050, 1400]],
    [1200, false, [0, 300, 600, 900, 1200]],
    [-5, true, [0, 1, 2, 3, 4]],
  ])("largest value %s (whole numbers: %s) gives ticks %j", (max, whole, ticks) => {
    const y = valueScale(max, [100, 0], whole);
    expect(y.ticks).toEqual(ticks);
    expect(y.scale(0)).toBe(100);
    expect(y.scale(ticks[4])).toBe(0);
  });
});

describe("category labels", () => {
  it.each<[number, number, number]>([
    [0, 6, 1],
    [5, 6, 1],
    [12, 6, 2],
    [13, 6, 3],
    [53, 12, 5],
  ])("%s categories at about %s labels: every %s-th", (count, labels, step) => {
    expect(labelStep(count, labels)).toBe(step);
  });

  it("names every step-th category from the first", () => {
    expect(everyNth(["a", "b", "c", "d", "e"], 2)).toEqual(["a", "c", "e"]);
    expect(everyNth(["a", "b"], 1)).toEqual(["a", "b"]);
  });
});
