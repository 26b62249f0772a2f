// Syntax colours from TextMate grammars. One highlighter per window, made on the first
// request; it, its two themes, its regular-expression engine and every grammar are loaded
// only when first needed. The engine is the JavaScript one: the page's content security
// policy allows neither eval nor compiling WebAssembly.

import type { GrammarState, HighlighterCore, ThemedToken } from "shiki/core";
import type { ParsedLine } from "@/lib/types";
import { GRAMMARS, isGrammarId, languageForPath, type GrammarId } from "./languages";

export type HighlightTheme = "github-dark" | "github-light";

/** A coloured run of text. `color` is "" where the theme gives none; `fontStyle` flags: 1 italic, 2 bold, 4 underline. */
export interface Token {
  content: string;
  color: string;
  fontStyle: number;
}

export type HighlightedLine = ParsedLine & { tokens?: Token[] };

// Very long lines (minified files, data) stay plain: they cost the most to colour and are
// the least read. (No tighter time limit per line: the first lines of a grammar also pay for
// compiling its patterns, and a cut-off line would stay wrongly coloured.)
const TOKENIZE_LIMITS = { tokenizeMaxLineLength: 1000 } as const;

let highlighter: Promise<HighlighterCore> | null = null;

export function getHighlighter(): Promise<HighlighterCore> {
  if (!highlighter) {
    const created = (async () => {
      const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
        import("shiki/core"),
        import("shiki/engine/javascript"),
      ]);
      return createHighlighterCore({
        themes: [import("@shikijs/themes/github-dark"), import("@shikijs/themes/github-light")],
        langs: [],
        // A pattern the JavaScript engine cannot express is skipped instead of failing the grammar.
        engine: createJavaScriptRegexEngine({ forgiving: true }),
      });
    })();
    highlighter = created;
    // A failed start (an asset that did not load) is tried again by the next request.
    created.catch(() => {
      if (highlighter === created) highlighter = null;
    });
  }
  return highlighter;
}

const loaded = new Set<string>();
const loading = new Map<string, Promise<boolean>>();

/** Loads a grammar (once); true when it can be used. A failure is not remembered. */
export function ensureLanguage(id: string): Promise<boolean> {
  if (loaded.has(id)) return Promise.resolve(true);
  if (!isGrammarId(id)) return Promise.resolve(false);
  let pending = loading.get(id);
  if (!pending) {
    pending = (async () => {
      try {
        const h = await getHighlighter();
        await h.loadLanguage(GRAMMARS[id]);
        loaded.add(id);
        return true;
      } catch {
        return false;
      } finally {
        loading.delete(id);
      }
    })();
    loading.set(id, pending);
  }
  return pending;
}

function toTokens(line: ThemedToken[]): Token[] {
  return line.map((t) => ({ content: t.content, color: t.color ?? "", fontStyle: Math.max(0, t.fontStyle ?? 0) }));
}

/** The lines of `text` as coloured runs. The grammar must be loaded (`ensureLanguage`). */
export async function tokenizeCode(text: string, id: string, theme: HighlightTheme): Promise<Token[][]> {
  const h = await getHighlighter();
  return h.codeToTokensBase(text, { lang: id, theme, ...TOKENIZE_LIMITS }).map(toTokens);
}

function textOf(line: ParsedLine): string {
  return line.type === "add" || line.type === "del" || line.type === "ctx" ? line.line.slice(1) : "";
}

/**
 * Both sides of a diff: the old (removed and context lines) and the new (added and context
 * lines), each in order, as row indices. Each side is coloured as one text, so a comment or
 * string opened in one hunk still colours the next.
 */
function diffSides(lines: readonly ParsedLine[]): { old: number[]; new: number[] } {
  const old: number[] = [];
  const neu: number[] = [];
  lines.forEach((line, i) => {
    if (line.type === "del" || line.type === "ctx") old.push(i);
    if (line.type === "add" || line.type === "ctx") neu.push(i);
  });
  return { old, new: neu };
}

/**
 * The lines with `tokens` added to their removed, added and context lines (a context line
 * takes the old side's), or the lines unchanged when the path has no grammar or it does
 * not load. Tokenising failures reach the caller.
 */
export async function highlightDiffLines(
  lines: readonly ParsedLine[],
  path: string,
  theme: HighlightTheme,
): Promise<HighlightedLine[]> {
  const id = languageForPath(path);
  if (!id || !(await ensureLanguage(id))) return [...lines];
  const sides = diffSides(lines);
  const tokenizeSide = (rows: number[]) =>
    rows.length === 0 ? Promise.resolve([]) : tokenizeCode(rows.map((i) => textOf(lines[i])).join("\n"), id, theme);
  const [oldTokens, newTokens] = await Promise.all([tokenizeSide(sides.old), tokenizeSide(sides.new)]);
  const tokens: (Token[] | undefined)[] = new Array(lines.length);
  sides.old.forEach((row, j) => (tokens[row] = oldTokens[j]));
  sides.new.forEach((row, j) => {
    if (lines[row].type === "add") tokens[row] = newTokens[j];
  });
  return lines.map((line, i) => (tokens[i] ? { ...line, tokens: tokens[i] } : line));
}

// ---- progressive colouring of large diffs --------------------------------------------------

export interface ProgressiveOptions {
  /** How long one slice may hold the page, in milliseconds. */
  sliceMs?: number;
  /** How often progress is reported while the work goes on, in milliseconds. */
  reportEveryMs?: number;
}

/**
 * Tokens of a diff's rows (by row index; undefined for a row not coloured yet). The same
 * array grows between reports; `done` says that it is complete.
 */
export type ProgressReport = (tokens: ReadonlyArray<Token[] | undefined>, done: boolean) => void;

type Idle = (work: () => void) => () => void;

const scheduleIdle: Idle = (work) => {
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(work, { timeout: 200 });
    return () => window.cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, 0);
  return () => clearTimeout(handle);
};

const now = () => performance.now();

/**
 * Colours a diff in short slices while the page is idle, each side carrying its grammar
 * state from slice to slice, the rows nearest the top first. The first report comes after
 * the first slice, later ones at most every `reportEveryMs`, the last with `done`; after a
 * failure `onProgress` is called once more with an empty list, and nothing else happens.
 * Nothing is reported for a path without a grammar. Returns the cancel function.
 */
export function highlightDiffProgressively(
  lines: readonly ParsedLine[],
  path: string,
  theme: HighlightTheme,
  onProgress: ProgressReport,
  { sliceMs = 8, reportEveryMs = 100 }: ProgressiveOptions = {},
): () => void {
  let cancelled = false;
  let cancelScheduled: () => void = () => {};
  const cancel = () => {
    cancelled = true;
    cancelScheduled();
  };
  const id = languageForPath(path);
  if (!id) return cancel;

  void (async () => {
    if (!(await ensureLanguage(id)) || cancelled) return;
    let h: HighlighterCore;
    try {
      h = await getHighlighter();
    } catch {
      return;
    }
    if (cancelled) return;
    runSlices(h, id);
  })();

  function runSlices(h: HighlighterCore, id: GrammarId) {
    const sides = diffSides(lines);
    const tokens: (Token[] | undefined)[] = new Array(lines.length);
    const state = [
      { rows: sides.old, pos: 0, grammar: undefined as GrammarState | undefined, ownsContext: true },
      { rows: sides.new, pos: 0, grammar: undefined as GrammarState | undefined, ownsContext: false },
    ];
    let msPerLine = 0.05;
    let reported = false;
    let lastReport = 0;

    const slice = () => {
      if (cancelled) return;
      const deadline = now() + sliceMs;
      try {
        for (;;) {
          // The side whose next line comes first in the diff goes on.
          const open = state.filter((s) => s.pos < s.rows.length);
          if (open.length === 0) break;
          const side = open.reduce((a, b) => (b.rows[b.pos] < a.rows[a.pos] ? b : a));
          const started = now();
          const left = deadline - started;
          if (left <= 0) break;
          const count = Math.min(256, Math.max(1, Math.floor(left / msPerLine)), side.rows.length - side.pos);
          const rows = side.rows.slice(side.pos, side.pos + count);
          const result = h.codeToTokensBase(rows.map((i) => textOf(lines[i])).join("\n"), {
            lang: id,
            theme,
            grammarState: side.grammar,
            ...TOKENIZE_LIMITS,
          });
          side.grammar = h.getLastGrammarState(result);
          rows.forEach((row, j) => {
            if (side.ownsContext || lines[row].type !== "ctx") tokens[row] = toTokens(result[j] ?? []);
          });
          side.pos += count;
          msPerLine = Math.max(0.002, (now() - started) / count);
        }
      } catch {
        cancelled = true;
        onProgress([], false);
        return;
      }
      const done = state.every((s) => s.pos >= s.rows.length);
      if (done || !reported || now() - lastReport >= reportEveryMs) {
        reported = true;
        lastReport = now();
        onProgress(tokens, done);
      }
      if (!done) cancelScheduled = scheduleIdle(slice);
    };
    cancelScheduled = scheduleIdle(slice);
  }

  return cancel;
}
