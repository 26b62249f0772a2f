// The page's way to colour text. The highlighter runs in a worker: compiling a grammar's
// patterns the first time costs up to a second, and colouring a large diff several, which
// the page must not spend. Where no worker starts (none in this environment, a script that
// fails to load, no answer), the highlighter runs on the page instead and colours diffs in
// short slices while the page is idle.

import type { ParsedLine } from "@/lib/types";
import {
  DiffTokenizeJob,
  getHighlighter,
  loadGrammar,
  tokenizeText,
  type DiffChunk,
  type DiffSide,
  type HighlightTheme,
  type Token,
} from "./highlighter";
import { languageForPath } from "./languages";
import { PackedTokenLines, type TokenLines } from "./packedTokens";
import { packSide, type FromTokenizer, type ToTokenizer } from "./protocol";

export type HighlightedLine = ParsedLine & { tokens?: Token[] };

// ---- the two backends -------------------------------------------------------------------

interface DiffListener {
  chunks: (chunks: DiffChunk[], done: boolean) => void;
  failed: () => void;
}

interface Backend {
  load(lang: string): Promise<boolean>;
  tokenize(text: string, lang: string, theme: HighlightTheme): Promise<TokenLines>;
  /** Starts colouring a diff; returns the cancel function. */
  diff(lang: string, theme: HighlightTheme, sides: [DiffSide, DiffSide], listener: DiffListener): () => void;
}

type Idle = (work: () => void) => () => void;

const scheduleIdle: Idle = (work) => {
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(work, { timeout: 200 });
    return () => window.cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, 0);
  return () => clearTimeout(handle);
};

/** How long one slice may hold the page when the page colours a diff itself. */
const PAGE_SLICE_MS = 8;

const pageBackend: Backend = {
  load: loadGrammar,
  tokenize: tokenizeText,
  diff(lang, theme, sides, listener) {
    let cancelled = false;
    let cancelScheduled = () => {};
    void getHighlighter()
      .then((h) => {
        if (cancelled) return;
        const job = new DiffTokenizeJob(h, lang, theme, sides);
        const slice = () => {
          if (cancelled) return;
          let chunks: DiffChunk[];
          try {
            chunks = job.run(PAGE_SLICE_MS);
          } catch {
            listener.failed();
            return;
          }
          listener.chunks(chunks, job.done);
          if (!job.done) cancelScheduled = scheduleIdle(slice);
        };
        cancelScheduled = scheduleIdle(slice);
      })
      .catch(() => {
        if (!cancelled) listener.failed();
      });
    return () => {
      cancelled = true;
      cancelScheduled();
    };
  },
};

/** How long a new worker may take to say that it runs before the page does the work. */
const WORKER_START_TIMEOUT_MS = 10_000;

function startWorker(): Promise<Backend> {
  if (typeof Worker !== "function") return Promise.resolve(pageBackend);
  let worker: Worker;
  try {
    worker = new Worker(new URL("./tokenizer.worker.ts", import.meta.url), { type: "module", name: "tokenizer" });
  } catch {
    return Promise.resolve(pageBackend);
  }

  let nextId = 1;
  const replies = new Map<number, (message: FromTokenizer | null) => void>();
  const send = (message: ToTokenizer) => worker.postMessage(message);
  const request = (make: (id: number) => ToTokenizer, onReply: (message: FromTokenizer | null) => void) => {
    const id = nextId++;
    replies.set(id, onReply);
    send(make(id));
    return id;
  };

  const workerBackend: Backend = {
    load: (lang) =>
      new Promise((resolve) => {
        request((id) => ({ type: "load", id, lang }), (m) => resolve(m?.type === "loaded" && m.ok));
      }),
    tokenize: (text, lang, theme) =>
      new Promise((resolve, reject) => {
        request(
          (id) => ({ type: "tokenize", id, text, lang, theme }),
          (m) =>
            m?.type === "tokens"
              ? resolve(new PackedTokenLines(m.packed))
              : reject(new Error(m?.type === "failed" ? m.message : "Tokenizer stopped")),
        );
      }),
    diff(lang, theme, sides, listener) {
      const id = request(
        (id) => ({ type: "diff", id, lang, theme, sides: [packSide(sides[0]), packSide(sides[1])] }),
        (m) => {
          if (m?.type === "chunks") {
            if (m.done) replies.delete(id);
            listener.chunks(m.chunks, m.done);
          } else {
            replies.delete(id);
            listener.failed();
          }
        },
      );
      return () => {
        if (replies.delete(id)) send({ type: "cancel", id });
      };
    },
  };

  return new Promise((resolve) => {
    let started = false;
    const fallBack = () => {
      clearTimeout(timer);
      worker.terminate();
      // Whatever was asked of the worker gets its failure answer; later requests go to the page.
      const waiting = [...replies.values()];
      replies.clear();
      waiting.forEach((reply) => reply(null));
      backend = Promise.resolve(pageBackend);
      ready.clear();
      if (!started) resolve(pageBackend);
    };
    const timer = setTimeout(fallBack, WORKER_START_TIMEOUT_MS);
    worker.addEventListener("error", fallBack);
    worker.addEventListener("message", (e: MessageEvent<FromTokenizer>) => {
      const message = e.data;
      if (message.type === "ready") {
        started = true;
        clearTimeout(timer);
        resolve(workerBackend);
        return;
      }
      const reply = replies.get(message.id);
      if (!reply) return;
      if (message.type !== "chunks") replies.delete(message.id);
      reply(message);
    });
  });
}

let backend: Promise<Backend> | null = null;

function currentBackend(): Promise<Backend> {
  backend ??= startWorker();
  return backend;
}

/** Forgets the backend, so that the next request starts one afresh (tests only). */
export function resetTokenizerForTests(): void {
  backend = null;
  ready.clear();
}

// ---- the page's interface --------------------------------------------------------------

const ready = new Set<string>();

/** Loads a grammar (once per window); true once it can be used. A failure is tried again next time. */
export async function ensureLanguage(id: string): Promise<boolean> {
  if (ready.has(id)) return true;
  const ok = await (await currentBackend()).load(id);
  if (ok) ready.add(id);
  return ok;
}

/** The lines of `text` as coloured runs. The grammar must be loaded (`ensureLanguage`). */
export async function tokenizeCode(text: string, id: string, theme: HighlightTheme): Promise<Token[][]> {
  const lines = await tokenizeLines(text, id, theme);
  return Array.isArray(lines) ? (lines as Token[][]) : Array.from({ length: lines.length }, (_, i) => lines.at(i) ?? []);
}

/**
 * The same, for a long text whose lines are drawn a screen at a time: each line becomes
 * tokens only when it is first looked up.
 */
export async function tokenizeLines(text: string, id: string, theme: HighlightTheme): Promise<TokenLines> {
  return (await currentBackend()).tokenize(text, id, theme);
}

function textOf(line: ParsedLine): string {
  return line.type === "add" || line.type === "del" || line.type === "ctx" ? line.line.slice(1) : "";
}

/**
 * The two sides of a diff: the old one (removed and context lines) and the new one (added
 * and context lines). Each is coloured as one text, so that a comment or string opened in
 * one hunk still colours the next; a context line takes the old side's colours.
 */
function diffSides(lines: readonly ParsedLine[]): [DiffSide, DiffSide] {
  const old: DiffSide = { texts: [], rows: [], wanted: [] };
  const neu: DiffSide = { texts: [], rows: [], wanted: [] };
  lines.forEach((line, i) => {
    if (line.type === "del" || line.type === "ctx") {
      old.texts.push(textOf(line));
      old.rows.push(i);
      old.wanted.push(true);
    }
    if (line.type === "add" || line.type === "ctx") {
      neu.texts.push(textOf(line));
      neu.rows.push(i);
      neu.wanted.push(line.type === "add");
    }
  });
  return [old, neu];
}

/**
 * The lines with `tokens` added to their removed, added and context lines, or the lines
 * unchanged when the path has no grammar or it does not load. Tokenising failures reach
 * the caller.
 */
export async function highlightDiffLines(
  lines: readonly ParsedLine[],
  path: string,
  theme: HighlightTheme,
): Promise<HighlightedLine[]> {
  const id = languageForPath(path);
  if (!id || !(await ensureLanguage(id))) return [...lines];
  const sides = diffSides(lines);
  const tokenizeSide = (side: DiffSide) =>
    side.texts.length === 0 ? Promise.resolve([]) : tokenizeCode(side.texts.join("\n"), id, theme);
  const [oldTokens, newTokens] = await Promise.all(sides.map(tokenizeSide));
  const tokens: (Token[] | undefined)[] = new Array(lines.length);
  sides[0].rows.forEach((row, j) => (tokens[row] = oldTokens[j]));
  sides[1].rows.forEach((row, j) => {
    if (sides[1].wanted[j]) tokens[row] = newTokens[j];
  });
  return lines.map((line, i) => (tokens[i] ? { ...line, tokens: tokens[i] } : line));
}

export interface ProgressiveOptions {
  /** How often progress is reported while the work goes on, in milliseconds. */
  reportEveryMs?: number;
}

/**
 * Tokens of a diff's rows by row index (undefined for a row not coloured yet). The same
 * array grows between reports; `done` says that it is complete.
 */
export type ProgressReport = (tokens: ReadonlyArray<Token[] | undefined>, done: boolean) => void;

/**
 * Colours a diff in the background, the rows nearest the top first. The first report comes
 * with the first colours, later ones at most every `reportEveryMs`, the last with `done`;
 * after a failure `onProgress` gets one more call with an empty list, then nothing. A path
 * without a grammar, or whose grammar does not load, gets no report. Returns the cancel
 * function.
 */
export function highlightDiffProgressively(
  lines: readonly ParsedLine[],
  path: string,
  theme: HighlightTheme,
  onProgress: ProgressReport,
  { reportEveryMs = 100 }: ProgressiveOptions = {},
): () => void {
  let cancelled = false;
  let stop = () => {};
  const cancel = () => {
    cancelled = true;
    stop();
  };
  const id = languageForPath(path);
  if (!id) return cancel;

  void (async () => {
    const [b, ok] = await Promise.all([currentBackend(), ensureLanguage(id)]);
    if (!ok || cancelled) return;
    const sides = diffSides(lines);
    const tokens: (Token[] | undefined)[] = new Array(lines.length);
    let lastReport = -Infinity;
    stop = b.diff(id, theme, sides, {
      chunks(chunks, done) {
        if (cancelled) return;
        for (const { side, start, lines: got } of chunks) {
          const rows = sides[side].rows;
          got.forEach((t, j) => {
            if (t) tokens[rows[start + j]] = t;
          });
        }
        const at = performance.now();
        if (done || at - lastReport >= reportEveryMs) {
          lastReport = at;
          onProgress(tokens, done);
        }
      },
      failed() {
        if (!cancelled) onProgress([], false);
      },
    });
  })();

  return cancel;
}
