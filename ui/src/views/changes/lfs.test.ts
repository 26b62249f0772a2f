import { describe, expect, it } from "vitest";
import type { ChangedFileRow } from "@/lib/types";
import { lfsCandidates, lfsPatterns } from "./lfs";

describe("lfsPatterns", () => {
  it.each([
    { name: "one pattern per spelling, in order of first appearance", paths: ["a/b.PNG", "c.png", "d.PNG"], patterns: ["*.PNG", "*.png"] },
    { name: "the last dot decides", paths: ["x/archive.tar.gz", "y.gz"], patterns: ["*.gz"] },
    { name: "a dot in a directory name is no extension", paths: ["assets.v2/Makefile"], patterns: ["assets.v2/Makefile"] },
    { name: "a name without a dot is tracked by its exact path", paths: ["bin/tool", "tool"], patterns: ["bin/tool", "tool"] },
    { name: "a name ending in a dot has no extension", paths: ["weird."], patterns: ["weird."] },
    { name: "a renamed file counts by its new name", paths: ["old.bin → new.dat"], patterns: ["*.dat"] },
  ])("$name", ({ paths, patterns }) => {
    expect(lfsPatterns(paths)).toEqual(patterns);
  });
});

describe("lfsCandidates", () => {
  const row = (file: string, binary: boolean, lfsTracked: boolean): ChangedFileRow => ({
    file,
    status: "M",
    added: 0,
    removed: 0,
    binary,
    lfsTracked,
  });
  const rows = [row("a.png", true, false), row("notes.txt", false, false), row("b.psd", true, true)];

  it("tracks only binary files not yet in LFS, so a chosen text file's type stays out", () => {
    expect(lfsPatterns(lfsCandidates(rows, "track").map((r) => r.file))).toEqual(["*.png"]);
  });

  it("untracks only files in LFS", () => {
    expect(lfsCandidates(rows, "untrack").map((r) => r.file)).toEqual(["b.psd"]);
  });
});
