import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  GITHUB_CACHE_BUDGET,
  GITHUB_CACHE_ENTRY_LIMIT,
  githubAreaCalls,
  githubAreaKeys,
  githubPersister,
  githubSlots,
} from "@/data/githubArea";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { getQueryState, queryKey, readCommand, useQueryStates } from "./query";
import { flushQueryPersist } from "./queryPersist";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const stored = (slot: string) => githubPersister.storageKey(slot);
const keep = (slot: string, value: unknown) => localStorage.setItem(stored(slot), typeof value === "string" ? value : JSON.stringify(value));
const slotsIn = () => Object.keys(localStorage).filter((k) => k.startsWith("korvane:gh:") && k !== githubPersister.indexKey);

/** A promise the test resolves when it likes. */
function deferred<V>() {
  let resolve!: (v: V) => void;
  const promise = new Promise<V>((r) => (resolve = r));
  return { promise, resolve };
}

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Watches `key` from a mounted view, as the GitHub area does; returns the unmount. */
function watch(key: string): () => void {
  function Watcher() {
    useQueryStates([key]);
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(<Watcher />));
  return () => act(() => root.unmount());
}

let handlers: Handlers;
beforeEach(() => {
  localStorage.clear();
  handlers = installFakeCore({});
});
afterEach(() => vi.useRealTimers());

describe("the budget of GitHub's kept answers", () => {
  const big = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i, body: "b".repeat(1_000) }));

  it("gives up the repositories written longest ago, keeping the one written now", () => {
    const set = big(195); // about 200,000 characters, under the limit of one answer
    githubPersister.write(githubSlots.set("issues", "/r/old"), set, 1);
    githubPersister.write(githubSlots.set("runs", "/r/old"), set, 1);
    for (const name of ["issues", "runs", "releases"]) githubPersister.write(githubSlots.set(name, "/r/mid"), set, 2);
    githubPersister.write(githubSlots.set("labels", "/r/old"), [{ name: "x" }], 3); // /r/old was written again: /r/mid is now the oldest
    for (const name of ["issues", "runs", "releases"]) githubPersister.write(githubSlots.set(name, "/r/new"), set, 4);
    const keys = slotsIn();
    expect(keys.filter((k) => k.endsWith("/r/mid"))).toEqual([]);
    expect(keys).toEqual(expect.arrayContaining([stored("issues:/r/old"), stored("runs:/r/old"), stored("releases:/r/new")]));
    let total = 0;
    for (const key of keys) total += key.length + localStorage.getItem(key)!.length;
    expect(total).toBeLessThanOrEqual(GITHUB_CACHE_BUDGET);
    // A repository with nothing left is no longer in the index.
    expect(Object.keys(JSON.parse(localStorage.getItem(githubPersister.indexKey)!)).sort()).toEqual(["/r/new", "/r/old"]);
  });

  it("counts entries from before the index as the oldest, and gives up an organisation's billing like a repository", () => {
    keep("stats:/r/legacy", "x".repeat(GITHUB_CACHE_BUDGET - 300_000));
    githubPersister.write(githubSlots.orgBilling("octo"), { org: "octo", budgets: [], pad: "p".repeat(200_000) }, 1);
    githubPersister.write(githubSlots.set("labels", "/r/a"), big(150), 2);
    expect(localStorage.getItem(stored("stats:/r/legacy"))).toBeNull();
    expect(localStorage.getItem(stored("billing:org:octo"))).not.toBeNull();
    for (const name of ["runs", "issues", "releases", "milestones"]) githubPersister.write(githubSlots.set(name, "/r/a"), big(200), 3);
    githubPersister.write(githubSlots.set("issues", "/r/b"), big(200), 4);
    expect(localStorage.getItem(stored("billing:org:octo"))).not.toBeNull();
    githubPersister.write(githubSlots.set("runs", "/r/b"), big(200), 5);
    // The organisation, written first, gives way first; the repository written before /r/b stays.
    expect(localStorage.getItem(stored("billing:org:octo"))).toBeNull();
    expect(slotsIn().filter((k) => k.endsWith("/r/a"))).toHaveLength(5);
  });

  it("never keeps an answer over the limit of one, and removes its older copy", () => {
    keep("collaborators:/r/a", [{ login: "old" }]);
    const tooBig = [{ login: "x".repeat(GITHUB_CACHE_ENTRY_LIMIT) }];
    githubPersister.write(githubSlots.set("collaborators", "/r/a"), tooBig);
    expect(localStorage.getItem(stored("collaborators:/r/a"))).toBeNull();
  });
});

describe("restoring kept answers into the query cache", () => {
  it("paints a kept answer at once and still asks the core, then keeps the new answer", async () => {
    keep("stats:/r/a", { repo: { fullName: "octo/kept" } });
    const answer = deferred<unknown>();
    handlers.get_overview_stats = () => answer.promise;
    const read = githubAreaCalls.overviewStats("/r/a");
    const key = githubAreaKeys.overviewStats("/r/a");
    expect(getQueryState(key)).toMatchObject({ data: { repo: { fullName: "octo/kept" } }, loading: true });
    await Promise.resolve();
    expect(callsOf("get_overview_stats")).toHaveLength(1);
    answer.resolve({ repo: { fullName: "octo/fresh" } });
    await read;
    flushQueryPersist();
    expect(JSON.parse(localStorage.getItem(stored("stats:/r/a"))!).repo.fullName).toBe("octo/fresh");
  });

  it("never takes a kept answer for one read in this refresh, even for a key the cache let go", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    handlers.list_repo_labels = () => [{ name: "fresh" }];
    await githubAreaCalls.labels("/r/a");
    flushQueryPersist();
    expect(localStorage.getItem(stored("labels:/r/a"))).not.toBeNull();
    // Unobserved for longer than the cache keeps a query: it goes, and comes back from storage
    // when a view watches the key again.
    vi.advanceTimersByTime(10 * 60_000);
    const key = githubAreaKeys.labels("/r/a");
    expect(getQueryState(key).settled).toBe(false);
    const stop = watch(key);
    try {
      expect(getQueryState(key).data).toEqual([{ name: "fresh" }]);
      await githubAreaCalls.labels("/r/a");
      expect(callsOf("list_repo_labels")).toHaveLength(2);
    } finally {
      stop();
    }
  });

  // [what is kept, under which slot, the read whose key restores it, what it restores]
  const cases: [string, string, string, string, unknown][] = [
    ["an object", "stats:/r/a", "get_overview_stats", '{"repo":{"fullName":"o/r"}}', { repo: { fullName: "o/r" } }],
    ["a list", "labels:/r/a", "list_repo_labels", '[{"name":"bug"}]', [{ name: "bug" }]],
    ["text that does not parse", "stats:/r/a", "get_overview_stats", '{"repo":', undefined],
    ["a list where an object belongs", "stats:/r/a", "get_overview_stats", "[1]", undefined],
    ["an object where a list belongs", "labels:/r/a", "list_repo_labels", '{"name":"bug"}', undefined],
    ["an empty list (the first read shows its spinner)", "labels:/r/a", "list_repo_labels", "[]", undefined],
    ["another repository's answer", "labels:/r/b", "list_repo_labels", '[{"name":"bug"}]', undefined],
  ];
  it.each(cases)("restores %s only where it belongs", (_what, slot, command, text, restored) => {
    keep(slot, text);
    expect(githubPersister.restore(queryKey(command, { repoPath: "/r/a" }))).toEqual(restored);
  });

  it("keeps each filtered list apart, so no filter paints another's answer", async () => {
    handlers.get_workflow_runs = (args) => [{ id: args.branch === "main" ? 1 : 2 }];
    await githubAreaCalls.workflowRuns("/r/a", "main", null, null);
    await githubAreaCalls.workflowRuns("/r/a", null, null, null);
    flushQueryPersist();
    expect(githubPersister.restore(githubAreaKeys.workflowRuns("/r/a", "main", null, null))).toEqual([{ id: 1 }]);
    expect(githubPersister.restore(githubAreaKeys.workflowRuns("/r/a", null, null, null))).toEqual([{ id: 2 }]);
    expect(githubPersister.restore(githubAreaKeys.workflowRuns("/r/a", "dev", null, null))).toBeUndefined();
    // A name with a colon stays out of the part that names the repository.
    await githubAreaCalls.workflowRuns("/r/a", "a:b", null, null);
    flushQueryPersist();
    expect(Object.keys(JSON.parse(localStorage.getItem(githubPersister.indexKey)!))).toEqual(["/r/a"]);
  });
});

describe("billing", () => {
  const billing = (org: string) => ({ org, budgets: [] });
  const restoredOrg = (repo: string) => (githubPersister.restore(githubAreaKeys.billing(repo)) as { org?: string } | undefined)?.org;

  it("is kept per organisation, not per repository", async () => {
    handlers.get_org_billing = () => billing("octo");
    await readCommand("get_org_billing", { repoPath: "/r/a" });
    flushQueryPersist();
    expect(slotsIn()).toEqual([stored("billing:org:octo")]);
  });

  it("is found through the organisation of a repository entry, or of the kept statistics' owner", () => {
    keep("billing:org:octo", billing("octo"));
    expect(restoredOrg("/r/a")).toBeUndefined();
    keep("stats:/r/a", { repo: { fullName: "octo/repo" } });
    expect(restoredOrg("/r/a")).toBe("octo");
    keep("billing:/r/a", billing("other"));
    expect(restoredOrg("/r/a")).toBe("other"); // no entry for "other": the repository entry itself
  });
});
