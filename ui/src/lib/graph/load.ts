// Reading the log from the core: one page, or the whole history in chunks.
//
// The answer's compact form (both ends are ours):
//   commits: [hash, shortHash, message, author, date, parents, refs?, isStash?] per row,
//            where a parent is either a full hash or a number n: the commit n rows below in
//            the same answer (most parents are the next row or close to it);
//   graph:   the compact graph rows of rows.ts, one per commit;
//   hasMore: a page was cut at `count`;
//   cursor:  present while the whole history has chunks left: the next chunk is asked with
//            {repoPath, cursor}.

import { call } from "@/lib/ipc";
import type { CommitLogWire, WireCommit } from "@/lib/types";

import { GraphRows } from "./rows";
import type { CommitGraphRow, LogCommit } from "./types";

export type { CommitLogWire, WireCommit };

/** The answer in the older object form, still read (older cores, recorded answers). */
interface CommitLogObjects {
  commits: LogCommit[];
  graphRows: CommitGraphRow[];
  hasMore: boolean;
}

export interface LogPage {
  commits: LogCommit[];
  graph: GraphRows | null;
  hasMore: boolean;
}

export function decodeCommits(rows: readonly WireCommit[]): LogCommit[] {
  const hashes = rows.map((r) => r[0]);
  return rows.map((r, i) => ({
    hash: r[0],
    shortHash: r[1],
    message: r[2],
    author: r[3],
    date: r[4],
    parents: r[5].map((p) => (typeof p === "number" ? hashes[i + p] : p)),
    refs: r[6] ?? [],
    isStash: r[7] === 1,
  }));
}

function isObjectForm(value: CommitLogWire | CommitLogObjects): value is CommitLogObjects {
  return "graphRows" in value;
}

function decodePage(value: CommitLogWire | CommitLogObjects): LogPage & { cursor?: string } {
  if (isObjectForm(value)) {
    const graph = value.graphRows.length === value.commits.length ? GraphRows.fromRows(value.graphRows) : null;
    return { commits: value.commits, graph, hasMore: value.hasMore };
  }
  const commits = decodeCommits(value.commits);
  const graph = value.graph.length === commits.length ? GraphRows.fromWire(value.graph) : null;
  return { commits, graph, hasMore: value.hasMore, cursor: value.cursor };
}

/**
 * A page answer of get_commit_log read back. Anything that is not such an answer is handed
 * back as it came, for the caller's own checks.
 */
export function decodeLogPage(value: unknown): LogPage {
  if (typeof value !== "object" || value === null || !Array.isArray((value as CommitLogWire).commits)) {
    return value as LogPage;
  }
  const { commits, graph, hasMore } = decodePage(value as CommitLogWire | CommitLogObjects);
  return { commits, graph, hasMore };
}

/**
 * One page of the log: `count` rows after `skip` log commits. Stash rows come with the first
 * page only and `skip` counts log commits, so the next page's skip is `nextSkip(loaded)`.
 */
export async function loadLogPage(repoPath: string, page: { count: number; skip: number }): Promise<LogPage> {
  return decodeLogPage(await call("get_commit_log", { repoPath, count: page.count, skip: page.skip }));
}

/** The `skip` of the page after `loaded`: the log commits among them (stash rows do not count). */
export function nextSkip(loaded: readonly LogCommit[]): number {
  let n = 0;
  for (const c of loaded) if (!c.isStash) n++;
  return n;
}

export interface HistoryChunk {
  /** This chunk's commits, in order after the previous chunks'. */
  commits: LogCommit[];
  /** The graph of every chunk so far (the same object, grown by each chunk). */
  graph: GraphRows;
  /** The last chunk. */
  done: boolean;
}

/**
 * The whole history, chunk by chunk: the core walks it once and hands it out in chunks, so
 * the page can show and scroll what arrived while the rest comes. Resolves when the last
 * chunk was delivered; rejects with an AbortError when `signal` aborts, and with the call's
 * failure otherwise.
 */
export async function loadWholeHistory(repoPath: string, onChunk: (chunk: HistoryChunk) => void,
  signal?: AbortSignal): Promise<void> {
  const graph = new GraphRows();
  signal?.throwIfAborted();
  let value: CommitLogWire | CommitLogObjects = await call("get_commit_log", { repoPath, all: true });
  for (;;) {
    signal?.throwIfAborted();
    let commits: LogCommit[];
    let cursor: string | undefined;
    if (isObjectForm(value)) {
      commits = value.commits;
      graph.append(GraphRows.fromRows(value.graphRows).compactRows());
    } else {
      commits = decodeCommits(value.commits);
      graph.append(value.graph);
      cursor = value.cursor;
    }
    onChunk({ commits, graph, done: cursor === undefined });
    if (cursor === undefined) return;
    signal?.throwIfAborted();
    value = await call("get_commit_log", { repoPath, cursor });
  }
}
