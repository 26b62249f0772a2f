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

  it("stays linear for a huge change set (Stage All)", () => {
    // Every read of an input list or row is counted: a move that looks each path up in a
    // list (includes, find, some) reads four times as much for twice the rows. Half of the
    // files are partly staged, so the staged side has rows to replace as well.
    function readsToStageAll(n: number) {
      let reads = 0;
      const counted = <T extends object>(target: T): T =>
        new Proxy(target, {
          get(t, key, receiver) {
            reads++;
            return Reflect.get(t, key, receiver);
          },
        });
      const many = Array.from({ length: n }, (_, i) => counted(row(`f${i}`)));
      const partly = Array.from({ length: n / 2 }, (_, i) => counted(row(`f${2 * i}`)));
      const paths = many.map((r) => r.file);
      reads = 0;
      const after = moveRows({ staged: counted(partly), unstaged: counted(many) }, counted(paths), "staged");
      expect(after.staged).toHaveLength(n);
      expect(after.unstaged).toHaveLength(0);
      return reads;
    }
    const single = readsToStageAll(5_000);
    const double = readsToStageAll(10_000);
    expect(double).toBeLessThanOrEqual(2 * single + 100);
  });
});
