import { beforeEach, describe, expect, it, vi } from "vitest";

const call = vi.fn();
vi.mock("@/lib/ipc", () => ({ call: (...args: unknown[]) => call(...args) }));

import { generatedHistory } from "./testHistory";
import { layoutCompact } from "./layout";
import { loadLogPage, loadWholeHistory, nextSkip, type CommitLogWire, type HistoryChunk, type WireCommit } from "./load";
import { GraphRows } from "./rows";
import type { LogCommit } from "./types";

beforeEach(() => call.mockReset());

function commit(hash: string, parents: string[], extra: Partial<LogCommit> = {}): LogCommit {
  return {
    hash,
    shortHash: hash.slice(0, 4),
    parents,
    message: `subject of ${hash}`,
    author: "Ada",
    date: 1000,
    refs: [],
    isStash: false,
    ...extra,
  };
}

/** The rows as the core writes them: a parent within the same answer as its distance. */
function wire(commits: LogCommit[]): WireCommit[] {
  const at = new Map(commits.map((c, i) => [c.hash, i]));
  return commits.map((c, i) => {
    const parents = c.parents.map((p) => {
      const j = at.get(p);
      return j !== undefined && j > i ? j - i : p;
    });
    const row: WireCommit = [c.hash, c.shortHash, c.message, c.author, c.date, parents];
    if (c.refs.length > 0 || c.isStash) row.push(c.refs);
    if (c.isStash) row.push(1);
    return row;
  });
}

function answer(commits: LogCommit[], more: Partial<CommitLogWire> = {}): CommitLogWire {
  return { commits: wire(commits), graph: layoutCompact(commits), hasMore: false, ...more };
}

describe("loadLogPage", () => {
  it("reads the compact rows back into commits and graph rows", async () => {
    const commits = [
      commit("aaaa1111", ["bbbb2222", "outside0"], { refs: ["HEAD -> main", "tag: v1"] }),
      commit("5555stash", ["bbbb2222"], { refs: ["stash@{1}"], isStash: true, message: "On main: wip" }),
      commit("bbbb2222", [], { date: -5000 }),
    ];
    call.mockResolvedValueOnce(answer(commits, { hasMore: true }));
    const page = await loadLogPage("/repo", { count: 3, skip: 0 });
    expect(call).toHaveBeenCalledWith("get_commit_log", { repoPath: "/repo", count: 3, skip: 0 });
    expect(page.commits).toEqual(commits);
    expect(page.hasMore).toBe(true);
    expect(page.graph?.rows(0)).toEqual(GraphRows.fromWire(layoutCompact(commits)).rows(0));
  });

  it("answers no graph when the rows do not match the commits", async () => {
    call.mockResolvedValueOnce({ ...answer([commit("a", [])]), graph: [] });
    expect((await loadLogPage("/repo", { count: 300, skip: 0 })).graph).toBeNull();
  });

  it("counts only log rows in the next page's skip", () => {
    const loaded = [commit("s1", ["a"], { isStash: true }), commit("a", ["b"]), commit("s2", ["b"], { isStash: true }), commit("b", [])];
    expect(nextSkip(loaded)).toBe(2);
    expect(nextSkip([])).toBe(0);
    // A first page of 300 rows holding 2 stash rows goes on after its 298 log rows.
    const page = Array.from({ length: 300 }, (_, i) => commit(`c${i}`, [], { isStash: i === 3 || i === 250 }));
    expect(nextSkip(page)).toBe(298);
  });
});

describe("loadWholeHistory", () => {
  const history = generatedHistory(2500, 12, 3).map((c) => commit(c.hash, [...c.parents]));
  const whole = answer(history);

  /** The whole history in chunks of `size`, each a cursor call after the first. */
  function serveInChunks(size: number) {
    const graph = whole.graph;
    call.mockImplementation((_cmd: string, args?: { cursor?: string }) => {
      const start = args?.cursor === undefined ? 0 : Number(args.cursor);
      const end = Math.min(start + size, history.length);
      const chunk: CommitLogWire = {
        commits: wire(history.slice(start, end)),
        graph: graph.slice(start, end),
        hasMore: false,
      };
      if (end < history.length) chunk.cursor = String(end);
      return Promise.resolve(chunk);
    });
  }

  it("delivers chunks that reassemble to the rows of one answer", async () => {
    serveInChunks(1000);
    const chunks: HistoryChunk[] = [];
    await loadWholeHistory("/repo", (c) => chunks.push(c));
    expect(chunks.map((c) => [c.commits.length, c.done])).toEqual([[1000, false], [1000, false], [500, true]]);
    expect(call.mock.calls.map((c) => c[1])).toEqual([
      { repoPath: "/repo", all: true },
      { repoPath: "/repo", cursor: "1000" },
      { repoPath: "/repo", cursor: "2000" },
    ]);
    expect(chunks.flatMap((c) => c.commits)).toEqual(history);
    const graph = chunks[2].graph;
    expect(graph.rows(0)).toEqual(GraphRows.fromWire(whole.graph).rows(0));
  });

  it("stops asking when the signal aborts", async () => {
    serveInChunks(1000);
    const abort = new AbortController();
    const seen: number[] = [];
    const done = loadWholeHistory("/repo", (c) => {
      seen.push(c.commits.length);
      abort.abort();
    }, abort.signal);
    await expect(done).rejects.toThrow();
    expect(seen).toEqual([1000]);
    expect(call).toHaveBeenCalledTimes(1);
  });
});
