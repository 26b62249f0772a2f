import { describe, expect, it } from "vitest";
import { headBranch, headLabel } from "./headLabel";

describe("headLabel", () => {
  it.each([
    [{ branch: "main", detachedAt: null, unborn: false }, "branch", "main", "main"],
    [{ branch: "main", detachedAt: null, unborn: true }, "unborn", "main — no commits yet", "main"],
    [{ branch: "feature/x", detachedAt: null, unborn: true }, "unborn", "feature/x — no commits yet", "feature/x"],
    [{ branch: "HEAD", detachedAt: "1a2b3c4", unborn: false }, "detached", "HEAD (1a2b3c4)", null],
    // A record from before the core named unborn branches.
    [{ branch: "main", detachedAt: null }, "branch", "main", "main"],
  ] as const)("%o reads as %s %j", (fields, kind, text, branch) => {
    const label = headLabel(fields);
    expect(label.kind).toBe(kind);
    expect(label.text).toBe(text);
    expect(headBranch(fields)).toBe(branch);
  });

  it("never calls an unborn branch detached, nor a detached HEAD unborn", () => {
    // The core never sends both; a detached commit wins, since commits there can be lost.
    expect(headLabel({ branch: "HEAD", detachedAt: "abc1234", unborn: true }).kind).toBe("detached");
    expect(headLabel({ branch: "main", detachedAt: null, unborn: true }).text).not.toMatch(/HEAD|Detached/);
  });
});
