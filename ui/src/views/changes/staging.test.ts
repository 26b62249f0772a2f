import { describe, expect, it } from "vitest";
import type { ChangedFileRow } from "@/lib/types";
import { moveRows } from "./staging";

function row(file: string, status = "M"): ChangedFileRow {
  return { file, status, added: 1, removed: 0, binary: false };
}

const files = (rows: ChangedFileRow[]) => rows.map((r) => r.file);

describe("moveRows", () => {
  const context = {
    staged: [row("s1"), row("both")],
    unstaged: [row("u1"), row("both"), row("u2"), row("new", "?")],
  };

  it.each([
    {
      name: "staging appends to the end of the staged list",
      paths: ["u2", "u1"],
      target: "staged" as const,
      staged: ["s1", "both", "u1", "u2"],
      unstaged: ["both", "new"],
    },
    {
      name: "unstaging puts the rows in front of the unstaged list",
      paths: ["s1"],
      target: "unstaged" as const,
      staged: ["both"],
      unstaged: ["s1", "u1", "both", "u2", "new"],
    },
    {
      name: "a partly staged path keeps one row on the side it moves to",
      paths: ["both"],
      target: "staged" as const,
      staged: ["s1", "both"],
      unstaged: ["u1", "u2", "new"],
    },
    {
      name: "paths not on the source side move nothing",
      paths: ["s1"],
      target: "staged" as const,
      staged: ["s1", "both"],
      unstaged: ["u1", "both", "u2", "new"],
    },
  ])("$name", ({ paths, target, staged, unstaged }) => {
    const after = moveRows(context, paths, target);
    expect(files(after.staged)).toEqual(staged);
    expect(files(after.unstaged)).toEqual(unstaged);
  });

  it("stays linear for a huge change set (Stage All of 50,000 files)", () => {
    const many = Array.from({ length: 50_000 }, (_, i) => row(`f${i}`));
    const started = performance.now();
    const after = moveRows({ staged: [], unstaged: many }, many.map((r) => r.file), "staged");
    expect(after.staged).toHaveLength(50_000);
    // A quadratic move takes many seconds here; a linear one a few milliseconds.
    expect(performance.now() - started).toBeLessThan(1000);
  });
});
