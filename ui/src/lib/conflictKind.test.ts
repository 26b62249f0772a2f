import { describe, expect, it } from "vitest";
import {
  kindOfSides,
  kindOfStatus,
  needsWholeFileChoice,
  sidesOf,
  sidesOfKind,
  takeSideLabel,
  wholeFileSummary,
  type ConflictKind,
} from "./conflictKind";
import { sideWords } from "./sideWords";

// git's letters, the kind, and what each side's button does: keep the side or delete the file.
const TABLE: [string, ConflictKind, string, string][] = [
  ["UU", "both-modified", "Keep Ours", "Keep Theirs"],
  ["AA", "added-by-both", "Keep Ours", "Keep Theirs"],
  ["DU", "deleted-by-us", "Delete File (Ours)", "Keep Theirs"],
  ["UD", "deleted-by-them", "Keep Ours", "Delete File (Theirs)"],
  ["AU", "added-by-us", "Keep Ours", "Delete File (Theirs)"],
  ["UA", "added-by-them", "Delete File (Ours)", "Keep Theirs"],
  ["DD", "deleted-by-both", "Delete File (Ours)", "Delete File (Theirs)"],
];

describe("conflict kinds", () => {
  it.each(TABLE)("%s is %s, and its sides read back to the same kind", (status, kind, ours, theirs) => {
    expect(kindOfStatus(status)).toBe(kind);
    const sides = sidesOfKind(kind);
    expect(kindOfSides(sides)).toBe(kind);
    expect(takeSideLabel(sides, "ours")).toBe(ours);
    expect(takeSideLabel(sides, "theirs")).toBe(theirs);
  });

  it("knows no kind for letters that are not a conflict", () => {
    for (const status of ["M ", "??", "", "uu"]) expect(kindOfStatus(status)).toBeNull();
    expect(kindOfStatus(undefined)).toBeNull();
  });

  it("offers whole-file choices when a side deleted the file or it is not text, never for an ordinary text conflict", () => {
    expect(needsWholeFileChoice(sidesOfKind("both-modified"), true)).toBe(false);
    expect(needsWholeFileChoice(sidesOfKind("added-by-both"), true)).toBe(false);
    for (const kind of ["deleted-by-us", "deleted-by-them", "added-by-us", "added-by-them", "deleted-by-both"] as const) {
      expect(needsWholeFileChoice(sidesOfKind(kind), true)).toBe(true);
    }
    expect(needsWholeFileChoice(sidesOfKind("both-modified"), false)).toBe(true);
    // A file no longer unmerged (no stage at all) is left to the text editor.
    expect(needsWholeFileChoice({ base: false, ours: false, theirs: false }, true)).toBe(false);
  });

  it("reads an answer without the stage members as one where both sides hold the file", () => {
    expect(sidesOf({})).toEqual({ base: true, ours: true, theirs: true });
    expect(sidesOf({ hasBase: true, hasOurs: false, hasTheirs: true })).toEqual({ base: true, ours: false, theirs: true });
  });

  it("says what happened in the words of the operation: in a rebase our side is upstream, theirs the user's commit", () => {
    const rebase = sideWords("rebase", { incoming: "feature", target: "main" });
    expect(wholeFileSummary(sidesOfKind("deleted-by-us"), true, rebase)).toBe(
      "Upstream deleted this file and your commit changed it. Keep your commit's version, or delete it:",
    );
    expect(wholeFileSummary(sidesOfKind("added-by-them"), true, rebase)).toBe("Only your commit has this file. Keep it, or delete it:");
    expect(takeSideLabel(sidesOfKind("deleted-by-us"), "theirs", rebase)).toBe("Keep Your Commit");
    expect(takeSideLabel(sidesOfKind("deleted-by-us"), "ours", rebase)).toBe("Delete File (Upstream)");
  });

  it("says what happened in a sentence per kind", () => {
    expect(wholeFileSummary(sidesOfKind("deleted-by-us"), true)).toMatch(/^Our side deleted this file/);
    expect(wholeFileSummary(sidesOfKind("deleted-by-them"), true)).toMatch(/^Their side deleted this file/);
    expect(wholeFileSummary(sidesOfKind("both-modified"), false)).toBe("This file cannot be merged as text. Keep one side of it:");
  });
});
