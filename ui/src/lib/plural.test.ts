import { describe, expect, it } from "vitest";
import { plural, pluralNoun } from "./plural";

describe("plural", () => {
  it.each([
    [0, "line", undefined, "0 lines"],
    [1, "line", undefined, "1 line"],
    [2, "line", undefined, "2 lines"],
    [1, "branch", "branches", "1 branch"],
    [3, "branch", "branches", "3 branches"],
    [1, "unpushed commit", undefined, "1 unpushed commit"],
  ])("%i with %s and %s reads %s", (n, one, many, text) => {
    expect(plural(n, one, many)).toBe(text);
  });
});

describe("pluralNoun", () => {
  it.each([
    [1, "match", "matches", "match"],
    [2, "match", "matches", "matches"],
    [0, "file", undefined, "files"],
  ])("%i takes %s/%s: %s", (n, one, many, word) => {
    expect(pluralNoun(n, one, many)).toBe(word);
  });
});
