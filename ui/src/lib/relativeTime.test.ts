import { describe, expect, it } from "vitest";
import { relativeTime } from "./relativeTime";

const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

describe("relativeTime", () => {
  it.each<[string, number, string]>([
    ["59 s", 59 * S, "just now"],
    ["a time ahead of the clock", -5 * M, "just now"],
    ["1 min", M, "1m ago"],
    ["59 min 59 s", H - S, "59m ago"],
    ["1 h", H, "1h ago"],
    ["23 h 59 min", D - M, "23h ago"],
    ["29 days", 29 * D, "29d ago"],
    ["30 days", 30 * D, "1mo ago"],
    ["359 days", 359 * D, "11mo ago"],
    // Twelve thirty-day months, but not yet one 365-day year: never "0y ago".
    ["360 days", 360 * D, "1y ago"],
    ["365 days", 365 * D, "1y ago"],
    ["800 days", 800 * D, "2y ago"],
  ])("%s", (_name, elapsed, text) => {
    expect(relativeTime(1_000_000_000_000 - elapsed, 1_000_000_000_000)).toBe(text);
  });
});
