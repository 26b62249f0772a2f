import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PreparedConflictFile, PreparedConflictWire } from "@/lib/types";
import { installFakeCore } from "@/test/fakeCore";
import { encodePreparedFile } from "@/test/preparedWire";
import { decodePreparedFile, loadPreparedFile, splitLines, tokeniseWords } from "./load";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

interface SharedCase {
  name: string;
  compact: PreparedConflictWire;
  expected: PreparedConflictFile;
}

// The compact answers the core writes for the conflict parser's and classifier's edge cases,
// with the full shape it holds them against; the C++ tests read the same file.
const shared = import.meta.glob<{ cases: SharedCase[] }>("../../../../../tests/fixtures/conflicts/cases.json", {
  eager: true,
  import: "default",
});
const sharedCases = Object.values(shared)[0]?.cases ?? [];

// Clean text, a diff3 conflict with CR LF ends whose resolution takes theirs then a line of
// neither side, and a two-way conflict with word differences on lines of unequal count.
const working =
  "keep\n<<<<<<< HEAD\r\nours 1\r\n||||||| base\r\nbase 1\r\n=======\r\ntheirs 1\r\n>>>>>>> topic\r\n" +
  "<<<<<<<\na b  c\nsame\n=======\na B  c\nsame\nextra\n>>>>>>> x\n";
const wire: PreparedConflictWire = {
  autoResolvedCount: 1,
  base: "b\n",
  conflictCount: 2,
  hasBase: true,
  hasDiff3: true,
  hasOurs: true,
  hasTheirs: true,
  ours: "o\n",
  regions: [
    [0, 1],
    {
      auto: { choice: "custom", lines: [[1, 2], "added", [0, 1]], strategy: "import-merge" },
      class: "import",
      labels: ["HEAD", "base", "topic"],
      markers: [1, 3, 5, 7],
    },
    {
      class: "trivial",
      labels: ["", null, "x"],
      markers: [8, -1, 11, 15],
      words: { ours: [[2, 1, 2], null], theirs: [[2, 1, 2], null, null] },
    },
    [16, 17],
  ],
  suggestedForAi: [2],
  textMergeable: true,
  theirs: "t\n",
  working,
};

describe("decodePreparedFile", () => {
  it("rebuilds regions, resolutions and word segments from positions", () => {
    const file = decodePreparedFile(wire);
    expect(file.parseResult).toEqual({
      conflictCount: 2,
      hasDiff3: true,
      regions: [
        { id: 0, type: "clean", startLine: 0, endLine: 1, lines: ["keep"] },
        {
          id: 1,
          type: "conflict",
          startLine: 1,
          endLine: 8,
          oursLabel: "HEAD",
          baseLabel: "base",
          theirsLabel: "topic",
          oursLines: ["ours 1"],
          baseLines: ["base 1"],
          theirsLines: ["theirs 1"],
        },
        {
          id: 2,
          type: "conflict",
          startLine: 8,
          endLine: 16,
          oursLabel: "",
          baseLabel: null,
          theirsLabel: "x",
          oursLines: ["a b  c", "same"],
          baseLines: null,
          theirsLines: ["a B  c", "same", "extra"],
        },
        { id: 3, type: "clean", startLine: 16, endLine: 17, lines: [""] },
      ],
    });
    expect(file.autoResolutions).toEqual({
      1: { choice: "custom", conflictId: 1, lines: ["theirs 1", "added", "ours 1"], strategy: "import-merge" },
    });
    expect(file.classifications).toEqual({ 1: "import", 2: "trivial" });
    const seg = (text: string, type: string) => ({ text, type });
    expect(file.wordDiffs).toEqual({
      2: {
        ours: [[seg("a", "equal"), seg(" ", "equal"), seg("b", "removed"), seg("  ", "equal"), seg("c", "equal")], null],
        theirs: [[seg("a", "equal"), seg(" ", "equal"), seg("B", "added"), seg("  ", "equal"), seg("c", "equal")], null, null],
      },
    });
    expect(file).toMatchObject({
      autoResolvedCount: 1,
      base: "b\n",
      ours: "o\n",
      theirs: "t\n",
      working,
      suggestedForAi: [2],
      textMergeable: true,
    });
  });

  it.each(sharedCases.map((c) => [c.name, c] as const))("equals the core's full shape: %s", (_, c) => {
    expect(decodePreparedFile(c.compact)).toEqual(c.expected);
  });

  // The fakes of other tests answer with this encoding of a shape they wrote by hand.
  it.each(sharedCases.map((c) => [c.name, c] as const))("decodes the test encoding back to the shape: %s", (_, c) => {
    expect(decodePreparedFile(encodePreparedFile(c.expected))).toEqual(c.expected);
  });

  it("draws a line whole when its word runs do not cover it, keeping the other lines' words", () => {
    for (const runs of [[2, 1], [2, 1, 3]]) {
      const region = { ...(wire.regions[2] as object), words: { ours: [runs, null], theirs: [[2, 1, 2], null, null] } };
      const bad = { ...wire, regions: [wire.regions[0], wire.regions[1], region, wire.regions[3]] } as PreparedConflictWire;
      const words = decodePreparedFile(bad).wordDiffs["2"] as { ours: unknown[]; theirs: unknown[] };
      expect(words.ours[0]).toBeNull();
      expect(words.theirs[0]).toHaveLength(5);
    }
  });
});

describe("the core's line and word model", () => {
  it.each([
    ["", [""]],
    ["a\nb", ["a", "b"]],
    ["a\r\nb\r\n", ["a", "b", ""]],
    ["a\r\r\n\r", ["a\r", ""]],
  ])("splitLines(%j)", (text, lines) => {
    expect(splitLines(text)).toEqual(lines);
  });

  it.each([
    ["", []],
    ["  a\tb ", ["  ", "a", "\t", "b", " "]],
    ["x\u00a0y\u3000z\u0085w\u2028v", ["x", "\u00a0", "y", "\u3000", "z", "\u0085", "w", "\u2028", "v"]],
    // Not white space: the byte order mark, the Mongolian vowel separator, a zero-width space.
    ["a\ufeffb\u180ec\u200bd", ["a\ufeffb\u180ec\u200bd"]],
    ["\u{1F600} \u{1F601}", ["\u{1F600}", " ", "\u{1F601}"]],
  ])("tokeniseWords(%j)", (line, tokens) => {
    expect(tokeniseWords(line)).toEqual(tokens);
  });
});

describe("loadPreparedFile", () => {
  beforeEach(() => {
    installFakeCore({ prepare_conflict_file: () => wire });
  });

  it("asks the core for the file and answers the rebuilt shape", async () => {
    const file = await loadPreparedFile("/repo", "src/a.ts");
    expect(file).toEqual(decodePreparedFile(wire));
  });
});
