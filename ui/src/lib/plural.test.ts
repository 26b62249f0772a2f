import { describe, expect, it } from "vitest";
import { plural } from "./plural";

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
