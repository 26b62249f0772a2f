import { describe, expect, it } from "vitest";
import { labelChipStyle, safeLabelColour } from "./labelColour";

describe("label colours", () => {
  it.each([
    ["d73a4a", "d73a4a"],
    ["A2EEEF", "A2EEEF"],
    ["#d73a4a", "888888"],
    ["fff", "888888"],
    ["d73a4a; background:url(x)", "888888"],
    ["red", "888888"],
    ["", "888888"],
    [null, "888888"],
    [undefined, "888888"],
  ])("%j → %s", (input, expected) => {
    expect(safeLabelColour(input)).toBe(expected);
  });

  it("puts only the checked value into the chip's style", () => {
    expect(labelChipStyle("0e8a16")).toEqual({ backgroundColor: "#0e8a1620", color: "#0e8a16", borderColor: "#0e8a16" });
    expect(labelChipStyle("0e8a16)}body{x")).toEqual({ backgroundColor: "#88888820", color: "#888888", borderColor: "#888888" });
  });
});
