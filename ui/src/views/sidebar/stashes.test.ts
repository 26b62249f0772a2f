import { describe, expect, it } from "vitest";
import { relativeStashDate, stashDateText, stashNumber } from "./StashesSection";

describe("stash refs", () => {
  it.each([
    ["stash@{0}", 0],
    ["stash@{12}", 12],
    ["refs/stash", null],
  ])("%s is number %j", (ref, n) => {
    expect(stashNumber(ref)).toBe(n);
  });
});

describe("stash dates", () => {
  const now = Date.UTC(2026, 0, 31, 12, 0, 0);
  it.each([
    [30, "just now"],
    [60, "1m ago"],
    [3599, "59m ago"],
    [3600, "1h ago"],
    [86399, "23h ago"],
    [86400, "1d ago"],
    [29 * 86400, "29d ago"],
  ])("%d seconds ago reads %j", (seconds, text) => {
    expect(relativeStashDate(new Date(now - seconds * 1000), now)).toBe(text);
  });

  it("shows the date itself from 30 days on", () => {
    const then = new Date(now - 30 * 86400 * 1000);
    expect(relativeStashDate(then, now)).toBe(then.toLocaleDateString());
  });

  it("shows a date it cannot read unchanged", () => {
    expect(stashDateText("sometime", now)).toBe("sometime");
  });
});
