import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call } from "./ipc";
import {
  publishAnswer,
  queryKey,
  readCommand,
  readQuery,
  resetQueriesForTests,
  useCommandQuery,
  watchQuery,
  type CommandQuery,
} from "./query";
import { markRefreshSent } from "./refreshEpoch";

vi.mock("./ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./ipc")>()),
  call: vi.fn(),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The core's answers, each held until the test settles it, in the order the calls came.
let pending: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }>;
let container: HTMLDivElement;
let root: Root;
let seen: CommandQuery<string[]>;

function Probe({ report }: { report: (query: CommandQuery<string[]>) => void }) {
  const query = useCommandQuery("list_tracked_files", { repoPath: "/r" });
  useEffect(() => report(query));
  return null;
}

beforeEach(() => {
  pending = [];
  vi.mocked(call).mockImplementation((() => new Promise((resolve, reject) => pending.push({ resolve, reject }))) as typeof call);
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  resetQueriesForTests();
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const shown = () => ({ data: seen.data, error: seen.error, loading: seen.loading, settled: seen.settled });

describe("useCommandQuery", () => {
  it("shows the newest answer, keeps it over a failed reload, and runs reloads asked during a run once", async () => {
    act(() =>
      root.render(
        <Probe
          report={(query) => {
            seen = query;
          }}
        />,
      ),
    );
    await settle();
    expect(pending).toHaveLength(1);
    expect(shown()).toEqual({ data: undefined, error: undefined, loading: true, settled: false });

    void seen.reload();
    void seen.reload();
    await settle();
    expect(pending).toHaveLength(1);

    await act(async () => pending[0].resolve(["old.txt"]));
    await settle();
    expect(pending).toHaveLength(2);
    expect(shown()).toEqual({ data: ["old.txt"], error: undefined, loading: true, settled: true });

    await act(async () => pending[1].resolve(["new.txt"]));
    await settle();
    expect(shown()).toEqual({ data: ["new.txt"], error: undefined, loading: false, settled: true });

    // An optimistic value shows before any answer; the next answer is the authority.
    act(() => seen.setData((files) => [...(files ?? []), "added.txt"]));
    await settle();
    expect(seen.data).toEqual(["new.txt", "added.txt"]);

    const failure = { code: "INTERNAL", message: "boom" };
    void seen.reload();
    await settle();
    await act(async () => pending[2].reject(failure));
    await settle();
    expect(shown()).toEqual({ data: ["new.txt", "added.txt"], error: failure, loading: false, settled: true });
    expect(pending).toHaveLength(3);
  });
});

describe("readQuery with shareFresh", () => {
  const key = queryKey("get_tags", { repoPath: "/r" });
  let runs: number;
  let answers: Array<(v: unknown) => void>;
  const run = () =>
    new Promise((resolve) => {
      runs += 1;
      answers.push(resolve);
    });
  const share = () => readQuery(key, run, { shareFresh: true });

  beforeEach(() => {
    runs = 0;
    answers = [];
  });

  // Each step: a read (shared or not), an announcement, or the oldest open run answering.
  type Step = "share" | "reload" | "announce" | "answer";
  it.each<[string, Step[], number]>([
    ["reads of one refresh share the run in flight", ["share", "share", "share"], 1],
    ["a read after an announcement does not take the older run", ["share", "announce", "share"], 2],
    ["an answer since the last announcement serves a later read", ["share", "answer", "share"], 1],
    ["an answer older than the last announcement does not", ["share", "answer", "announce", "share"], 2],
    ["a reload after the caller's own change runs again", ["share", "reload"], 2],
    ["a reload after an answer runs again", ["share", "answer", "reload"], 2],
  ])("%s", async (_, steps, expectedRuns) => {
    const reads: Promise<unknown>[] = [];
    for (const step of steps) {
      if (step === "share") reads.push(share());
      else if (step === "reload") reads.push(readQuery(key, run));
      else if (step === "announce") markRefreshSent();
      else {
        answers.shift()!(["v1"]);
        await Promise.resolve();
        await new Promise((r) => setTimeout(r, 0));
      }
    }
    // Let queued runs start, then answer everything still open.
    for (let i = 0; i < 4; i++) {
      await new Promise((r) => setTimeout(r, 0));
      for (const answer of answers.splice(0)) answer(["v2"]);
    }
    await Promise.all(reads);
    expect(runs).toBe(expectedRuns);
  });
});

describe("reads shared by command and arguments", () => {
  it("gives the same arguments in another order one key, and one call for readers asking at once", async () => {
    expect(queryKey("list_issues", { repoPath: "/r", state: "open", labels: null })).toBe(
      queryKey("list_issues", { labels: null, state: "open", repoPath: "/r" }),
    );
    const a = readCommand("list_issues", { repoPath: "/r", state: "open", labels: null, assignee: null, milestone: null });
    const b = readCommand("list_issues", { state: "open", labels: null, assignee: null, milestone: null, repoPath: "/r" });
    const closed = readCommand("list_issues", { repoPath: "/r", state: "closed", labels: null, assignee: null, milestone: null });
    expect(pending).toHaveLength(2);
    pending[0].resolve(["open"]);
    pending[1].resolve(["closed"]);
    expect(await a).toEqual(["open"]);
    expect(await b).toEqual(["open"]);
    expect(await closed).toEqual(["closed"]);
    // Asked again before any announcement: the answer held is as fresh as a new one.
    expect(await readCommand("list_issues", { repoPath: "/r", state: "open", labels: null, assignee: null, milestone: null })).toEqual(["open"]);
    expect(pending).toHaveLength(2);
    markRefreshSent();
    void readCommand("list_issues", { repoPath: "/r", state: "open", labels: null, assignee: null, milestone: null });
    expect(pending).toHaveLength(3);
  });

  it("tells a follower every answer of its key, read through the cache or published by a direct read", async () => {
    const seenBranches: unknown[] = [];
    const stop = watchQuery(queryKey("get_branches", { repoPath: "/r" }), (value) => seenBranches.push(value));
    const read = readCommand("get_branches", { repoPath: "/r" }, {});
    pending[0].resolve({ branches: ["a"] });
    await read;
    publishAnswer("get_branches", { repoPath: "/r" }, { branches: ["b"] } as never);
    publishAnswer("get_branches", { repoPath: "/other" }, { branches: ["c"] } as never);
    await settle();
    expect(seenBranches).toEqual([{ branches: ["a"] }, { branches: ["b"] }]);
    stop();
    publishAnswer("get_branches", { repoPath: "/r" }, { branches: ["d"] } as never);
    await settle();
    expect(seenBranches).toHaveLength(2);
  });
});
