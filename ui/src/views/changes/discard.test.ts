import { describe, expect, it } from "vitest";
import { discardFailureText, discardPrompt } from "./discard";

const fail = (file: string) => ({ file, error: `cannot restore ${file}` });

describe("discardFailureText", () => {
  it.each([
    {
      name: "five files, two failures: counts and both failures",
      discarded: ["a", "b", "c"],
      failed: [fail("d"), fail("e")],
      text: "Discarded 3/5. Failed: d: cannot restore d | e: cannot restore e",
    },
    {
      name: "five files, all failing: three listed and a note of two more",
      discarded: [],
      failed: ["a", "b", "c", "d", "e"].map(fail),
      text: "Discarded 0/5. Failed: a: cannot restore a | b: cannot restore b | c: cannot restore c (+2 more)",
    },
    {
      name: "exactly three failures: no note",
      discarded: ["a", "b"],
      failed: ["c", "d", "e"].map(fail),
      text: "Discarded 2/5. Failed: c: cannot restore c | d: cannot restore d | e: cannot restore e",
    },
  ])("$name", ({ discarded, failed, text }) => {
    expect(discardFailureText({ discarded, failed }, 5)).toBe(text);
  });

  it("says nothing when every file was discarded", () => {
    expect(discardFailureText({ discarded: ["a", "b"], failed: [] }, 2)).toBeNull();
  });
});

describe("discardPrompt", () => {
  it.each([
    { req: { isAll: true, files: ["a"] }, text: "This will permanently discard all unstaged changes and delete untracked files. This cannot be undone." },
    { req: { isAll: false, files: ["src/a.ts"] }, text: "This will permanently discard changes to src/a.ts. This cannot be undone." },
    { req: { isAll: false, files: ["a", "b", "c"] }, text: "This will permanently discard changes to 3 files. This cannot be undone." },
  ])("$text", ({ req, text }) => {
    expect(discardPrompt(req)).toBe(text);
  });
});
