// Messages between the page and the tokenizer worker, and the worker's side of them.

import {
  DiffTokenizeJob,
  getHighlighter,
  loadGrammar,
  tokenizeText,
  type DiffChunk,
  type DiffSide,
  type HighlightTheme,
} from "./highlighter";
import { packTokens, transferablesOf, type PackedTokens } from "./packedTokens";

export type ToTokenizer =
  | { type: "load"; id: number; lang: string }
  | { type: "tokenize"; id: number; text: string; lang: string; theme: HighlightTheme }
  | { type: "diff"; id: number; lang: string; theme: HighlightTheme; sides: [PackedSide, PackedSide] }
  | { type: "cancel"; id: number };

export type FromTokenizer =
  | { type: "ready" }
  | { type: "loaded"; id: number; ok: boolean }
  | { type: "tokens"; id: number; packed: PackedTokens }
  | { type: "chunks"; id: number; chunks: DiffChunk[]; done: boolean }
  | { type: "failed"; id: number; message: string };

/**
 * A diff side as it crosses to the worker: one text instead of thousands of strings, which
 * would cost the page a long pause to copy.
 */
export interface PackedSide {
  text: string;
  rows: Int32Array;
  wanted: Uint8Array;
}

export function packSide(side: DiffSide): PackedSide {
  return { text: side.texts.join("\n"), rows: Int32Array.from(side.rows), wanted: Uint8Array.from(side.wanted, Number) };
}

export function unpackSide(side: PackedSide): DiffSide {
  return {
    texts: side.rows.length === 0 ? [] : side.text.split("\n"),
    rows: Array.from(side.rows),
    wanted: Array.from(side.wanted, Boolean),
  };
}

/** How long the worker colours before it sends what it has and looks for a cancel. */
const WORKER_PIECE_MS = 30;

const yieldToMessages = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The worker's message handler, given the way back to the page. */
export function createTokenizerHost(
  post: (message: FromTokenizer, transfer?: ArrayBuffer[]) => void,
): (message: ToTokenizer) => Promise<void> {
  const running = new Set<number>();
  const cancelled = new Set<number>();
  const failed = (id: number, e: unknown) => post({ type: "failed", id, message: e instanceof Error ? e.message : String(e) });

  return async (message) => {
    switch (message.type) {
      case "load":
        post({ type: "loaded", id: message.id, ok: await loadGrammar(message.lang) });
        return;
      case "tokenize":
        try {
          const packed = packTokens(await tokenizeText(message.text, message.lang, message.theme));
          post({ type: "tokens", id: message.id, packed }, transferablesOf(packed));
        } catch (e) {
          failed(message.id, e);
        }
        return;
      case "cancel":
        if (running.has(message.id)) cancelled.add(message.id);
        return;
      case "diff": {
        const { id } = message;
        running.add(id);
        try {
          if (!(await loadGrammar(message.lang))) throw new Error(`No grammar ${message.lang}`);
          const sides: [DiffSide, DiffSide] = [unpackSide(message.sides[0]), unpackSide(message.sides[1])];
          const job = new DiffTokenizeJob(await getHighlighter(), message.lang, message.theme, sides);
          while (!cancelled.has(id)) {
            const chunks = job.run(WORKER_PIECE_MS);
            post({ type: "chunks", id, chunks, done: job.done });
            if (job.done) break;
            await yieldToMessages();
          }
        } catch (e) {
          failed(id, e);
        } finally {
          running.delete(id);
          cancelled.delete(id);
        }
        return;
      }
    }
  };
}
