import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ParsedLine } from "@/lib/types";
import type { Token } from "./highlighter";
import { createTokenizerHost, type FromTokenizer, type ToTokenizer } from "./protocol";
import {
  ensureLanguage,
  highlightDiffLines,
  highlightDiffProgressively,
  resetTokenizerForTests,
  tokenizeCode,
  tokenizeLines,
} from "./service";
import { tokenizeText } from "./highlighter";

const hunk = (n: number): ParsedLine => ({ type: "hunk", hunkNum: n, startLine: 1, endLine: 1, context: "", rawHeader: "@@" });
const ctx = (text: string): ParsedLine => ({ type: "ctx", line: ` ${text}`, oldNum: 1, newNum: 1 });
const del = (text: string): ParsedLine => ({ type: "del", line: `-${text}`, oldNum: 1, newNum: null });
const add = (text: string): ParsedLine => ({ type: "add", line: `+${text}`, oldNum: null, newNum: 1 });

const colours = (tokens: Token[] | undefined) => new Set(tokens?.filter((t) => t.content.trim()).map((t) => t.color));

describe("highlightDiffLines", () => {
  it("colours a context line with the state the old side left, across hunks", async () => {
    // The old side opens a block comment in the first hunk; the new side never does.
    const lines = [hunk(1), del("/* opened"), add("const a = 1;"), hunk(2), ctx("still inside */ x")];
    const out = await highlightDiffLines(lines, "src/a.ts", "github-dark");
    const [comment] = await tokenizeCode("/* c */", "typescript", "github-dark");
    const commentColour = comment[0].color;

    expect(out[4].type === "ctx" && colours(out[4].tokens).has(commentColour)).toBe(true);
    expect(out[4].type === "ctx" && out[4].tokens?.[0].content).toBe("still inside */");
    // The added line is coded from the new side: no comment colour at all.
    expect(out[2].type === "add" && colours(out[2].tokens).has(commentColour)).toBe(false);
    expect(out[0]).toBe(lines[0]);
  });

  it("leaves the lines as they are for a file without a grammar", async () => {
    const lines = [hunk(1), add("plain text")];
    const out = await highlightDiffLines(lines, "notes.txt", "github-light");
    expect(out).toEqual(lines);
  });

  it("answers false for a grammar it does not know", async () => {
    expect(await ensureLanguage("klingon")).toBe(false);
    expect(await ensureLanguage("toString")).toBe(false);
  });
});

describe("highlightDiffProgressively", () => {
  // A few thousand rows with comments and strings running across rows and hunks.
  const big: ParsedLine[] = [];
  for (let i = 0; i < 600; i++) {
    if (i % 50 === 0) big.push(hunk(i / 50 + 1));
    big.push(ctx(`function f${i}(a: number) {`), del("  /* old"), del("  still old */ return `x"), add(`  return a + ${i}; // new`));
    big.push(add("  `template"), ctx("  more` + 1;"), { type: "no-newline" });
  }

  it("ends with the same tokens as colouring the whole diff at once, in several reports", async () => {
    const whole = await highlightDiffLines(big, "big.ts", "github-dark");
    const reports: boolean[] = [];
    const final = await new Promise<ReadonlyArray<Token[] | undefined>>((resolve) => {
      highlightDiffProgressively(
        big,
        "big.ts",
        "github-dark",
        (tokens, done) => {
          reports.push(done);
          if (done) resolve(tokens);
        },
        { reportEveryMs: 0 },
      );
    });
    expect(reports.length).toBeGreaterThan(2);
    expect(reports.filter(Boolean)).toHaveLength(1);
    big.forEach((line, i) => {
      const expected = "tokens" in whole[i] ? whole[i].tokens : undefined;
      expect(final[i], `row ${i} (${line.type})`).toEqual(expected);
    });
  });

  it("reports nothing once cancelled, and nothing for a file without a grammar", async () => {
    // Without a worker the page colours in timer slices: with the timers in hand, every
    // slice still waiting can be run, instead of waiting some time for a report that must not come.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      // Cancelled at its first report, halfway through the diff.
      const reports: boolean[] = [];
      const cancel = highlightDiffProgressively(
        big,
        "big.ts",
        "github-dark",
        (_t, done) => {
          reports.push(done);
          cancel();
        },
        { reportEveryMs: 0 },
      );
      await vi.waitFor(() => expect(reports.length).toBeGreaterThan(0), { timeout: 10_000 });
      await vi.runAllTimersAsync();
      expect(vi.getTimerCount()).toBe(0);
      expect(reports).toEqual([false]);

      highlightDiffProgressively(big, "big.txt", "github-dark", (_t, done) => reports.push(done));
      await vi.runAllTimersAsync();
      expect(reports).toEqual([false]);
    } finally {
      vi.useRealTimers();
    }
  });
});

// The worker's side runs in this process: messages cross as they would between threads,
// copied and later, never shared.
class InProcessWorker extends EventTarget {
  static created: InProcessWorker[] = [];
  static failToStart = false;
  readonly sent: ToTokenizer[] = [];
  readonly received: FromTokenizer[] = [];
  private readonly host = createTokenizerHost((message) => {
    const copy = structuredClone(message);
    this.received.push(copy);
    setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: copy })), 0);
  });

  constructor() {
    super();
    InProcessWorker.created.push(this);
    setTimeout(() => {
      if (InProcessWorker.failToStart) this.dispatchEvent(new Event("error"));
      else this.dispatchEvent(new MessageEvent("message", { data: { type: "ready" } }));
    }, 0);
  }

  postMessage(message: ToTokenizer) {
    this.sent.push(message);
    const copy = structuredClone(message);
    setTimeout(() => void this.host(copy), 0);
  }

  terminate() {}
}

describe("through the tokenizer worker", () => {
  beforeEach(() => {
    InProcessWorker.created = [];
    InProcessWorker.failToStart = false;
    vi.stubGlobal("Worker", InProcessWorker);
    resetTokenizerForTests();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    resetTokenizerForTests();
  });

  const progressive = (lines: ParsedLine[], path: string) =>
    new Promise<ReadonlyArray<Token[] | undefined>>((resolve) => {
      highlightDiffProgressively(lines, path, "github-light", (tokens, done) => done && resolve(tokens), { reportEveryMs: 0 });
    });

  it("colours a diff as the page would, and the new side sends no context tokens back", async () => {
    const lines = [hunk(1), del("/* opened"), add("const a = 1;"), hunk(2), ctx("still inside */ x"), add("let s = `t`;")];
    const viaWorker = await progressive(lines, "a.ts");
    expect(InProcessWorker.created).toHaveLength(1);
    expect(InProcessWorker.created[0].sent.map((m) => m.type)).toEqual(["load", "diff"]);

    const onPage = await highlightDiffLines(lines, "a.ts", "github-light");
    lines.forEach((_, i) => expect(viaWorker[i]).toEqual("tokens" in onPage[i] ? onPage[i].tokens : undefined));

    const newSide = InProcessWorker.created[0].received.flatMap((m) =>
      m.type === "chunks" ? m.chunks.filter((c) => c.side === 1).flatMap((c) => c.lines) : [],
    );
    // The new side holds the two added lines and the context line, which comes back empty.
    expect(newSide.map((t) => (t === null ? null : "tokens"))).toEqual(["tokens", null, "tokens"]);
  });

  it("colours a whole text as the page would, the lines crossing packed and made into tokens when asked for", async () => {
    const text = "/* a\n still */ const x = `t${1}`;\n\nlet y = 'ü' + x; // é\n";
    expect(await ensureLanguage("typescript")).toBe(true);
    const lines = await tokenizeLines(text, "typescript", "github-dark");
    const onPage = await tokenizeText(text, "typescript", "github-dark");
    expect(lines.length).toBe(onPage.length);
    onPage.forEach((expected, i) => expect(lines.at(i)).toEqual(expected));
    expect(lines.at(-1)).toBeUndefined();
    expect(lines.at(onPage.length)).toBeUndefined();
    // Whole-file tokens cross as typed arrays, not as one object per token.
    const reply = InProcessWorker.created[0].received.find((m) => m.type === "tokens");
    expect(reply?.type === "tokens" && reply.packed.lengths).toBeInstanceOf(Uint32Array);
    expect(await tokenizeCode(text, "typescript", "github-dark")).toEqual(onPage);
  });

  it("tells the worker to stop a cancelled diff", async () => {
    const lines = Array.from({ length: 3000 }, (_, i) => add(`const v${i} = ${i};`));
    let reports = 0;
    const cancel = highlightDiffProgressively(lines, "b.ts", "github-dark", () => reports++, { reportEveryMs: 0 });
    await vi.waitFor(() => expect(reports).toBeGreaterThan(0), { timeout: 5000 });
    cancel();
    const diff = InProcessWorker.created[0].sent.find((m) => m.type === "diff");
    expect(InProcessWorker.created[0].sent.at(-1)).toEqual({ type: "cancel", id: diff?.id });
  });

  it("does the work on the page when the worker does not start", async () => {
    InProcessWorker.failToStart = true;
    const lines = [hunk(1), add("const a = 1;")];
    const tokens = await progressive(lines, "c.ts");
    expect(tokens[1]?.map((t) => t.content).join("")).toBe("const a = 1;");
    expect(InProcessWorker.created[0].sent).toEqual([]);
  });
});
