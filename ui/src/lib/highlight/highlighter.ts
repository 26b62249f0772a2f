// The highlighter itself: shiki's core on the JavaScript regular-expression engine (the
// page's content security policy allows neither eval nor compiling WebAssembly), its two
// themes, and the grammars of the extension table, each loaded when first needed. It lives
// in the tokenizer worker, or on the page where no worker can start (service.ts decides);
// nothing else creates one, so a window has exactly one.

import type { GrammarState, HighlighterCore, ThemedToken } from "shiki/core";
import { GRAMMARS, isGrammarId } from "./languages";

export type HighlightTheme = "github-dark" | "github-light";

/** A coloured run of text. `color` is "" where the theme gives none; `fontStyle` flags: 1 italic, 2 bold, 4 underline. */
export interface Token {
  content: string;
  color: string;
  fontStyle: number;
}

// Very long lines (minified files, data) stay plain: they cost the most to colour and are
// the least read. No time limit per line: the first lines of a grammar also pay for
// compiling its patterns, which can take longer than any sensible limit on a busy machine,
// and a line cut off by time would leave it and the state after it wrongly coloured.
const TOKENIZE_LIMITS = { tokenizeMaxLineLength: 1000, tokenizeTimeLimit: 0 } as const;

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
export function loadGrammar(id: string): Promise<boolean> {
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

/** The lines of `text` as coloured runs; the grammar must be loaded. */
export async function tokenizeText(text: string, id: string, theme: HighlightTheme): Promise<Token[][]> {
  const h = await getHighlighter();
  return h.codeToTokensBase(text, { lang: id, theme, ...TOKENIZE_LIMITS }).map(toTokens);
}

/**
 * One side of a diff to colour: its texts in order, the diff row of each (ascending), and
 * which rows want their tokens back (the new side's context rows take the old side's).
 */
export interface DiffSide {
  texts: string[];
  rows: number[];
  wanted: boolean[];
}

/** Tokens of the lines `start`… of one side; null for a line nobody wants. */
export interface DiffChunk {
  side: 0 | 1;
  start: number;
  lines: (Token[] | null)[];
}

const now = () => performance.now();

/**
 * Colours the two sides of a diff piece by piece, each side carrying its grammar state
 * from piece to piece as if it were one text, the side whose next line comes first in the
 * diff going first.
 */
export class DiffTokenizeJob {
  private readonly pos = [0, 0];
  private readonly state: (GrammarState | undefined)[] = [undefined, undefined];
  private msPerLine = 0.05;

  constructor(
    private readonly h: HighlighterCore,
    private readonly lang: string,
    private readonly theme: HighlightTheme,
    private readonly sides: readonly [DiffSide, DiffSide],
  ) {}

  get done(): boolean {
    return this.pos[0] >= this.sides[0].texts.length && this.pos[1] >= this.sides[1].texts.length;
  }

  /** Works for about `budgetMs` (at least one piece) and gives what it coloured. */
  run(budgetMs: number): DiffChunk[] {
    const deadline = now() + budgetMs;
    const chunks: DiffChunk[] = [];
    while (!this.done) {
      const started = now();
      const left = deadline - started;
      if (left <= 0 && chunks.length > 0) break;
      const side: 0 | 1 =
        this.pos[1] >= this.sides[1].texts.length ||
        (this.pos[0] < this.sides[0].texts.length && this.sides[0].rows[this.pos[0]] <= this.sides[1].rows[this.pos[1]])
          ? 0
          : 1;
      const { texts, wanted } = this.sides[side];
      const start = this.pos[side];
      const count = Math.min(256, Math.max(1, Math.floor(left / this.msPerLine)), texts.length - start);
      const result = this.h.codeToTokensBase(texts.slice(start, start + count).join("\n"), {
        lang: this.lang,
        theme: this.theme,
        grammarState: this.state[side],
        ...TOKENIZE_LIMITS,
      });
      this.state[side] = this.h.getLastGrammarState(result);
      const lines: (Token[] | null)[] = [];
      for (let j = 0; j < count; j++) lines.push(wanted[start + j] ? toTokens(result[j] ?? []) : null);
      chunks.push({ side, start, lines });
      this.pos[side] = start + count;
      this.msPerLine = Math.max(0.002, (now() - started) / count);
    }
    return chunks;
  }
}
