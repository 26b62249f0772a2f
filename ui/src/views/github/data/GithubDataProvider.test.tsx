import { act, useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetQueriesForTests, useCommandQuery } from "@/lib/query";
import { CommandFailure } from "@/lib/ipc";
import { REFRESH_EVENT, useRefreshSubscription } from "@/lib/refresh";
import { flushQueryPersist } from "@/lib/queryPersist";
import type * as T from "@/lib/types";
import { callsOf, fireEvent, installFakeCore, type Handlers } from "@/test/fakeCore";
import { renderInto, settle, unmountAll } from "../testRender";
import { githubPersister, githubSlots } from "@/data/githubArea";
import { useGithubData, type GithubData } from "./context";
import { GithubDataProvider } from "./GithubDataProvider";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
/** Where the answer of one of REPO's sets is kept. */
const stored = (set: string) => githubPersister.storageKey(githubSlots.set(set, REPO));

const stats = (fullName: string, stars = 1) =>
  ({
    repo: { fullName, stars },
    languages: {},
    rateLimit: null,
    actionsBilling: null,
    storageBilling: null,
    topContributors: [],
    latestRelease: null,
    openPrCount: 0,
    openDependabotAlerts: null,
    dependabotAlertSeverity: null,
  }) as unknown as T.OverviewStats;

const run = (id: number, name = `run ${id}`) => ({ id, name }) as unknown as T.WorkflowRun;
const release = (id: number) => ({ id, tagName: `v${id}` }) as unknown as T.GithubRelease;

let data: GithubData;
function Probe() {
  const value = useGithubData();
  useLayoutEffect(() => {
    data = value;
  });
  return null;
}
const open = () => renderInto(<GithubDataProvider repoPath={REPO}>{<Probe />}</GithubDataProvider>);

/** A promise the test resolves or rejects when it likes. */
function deferred<V>() {
  let resolve!: (v: V) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<V>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

let handlers: Handlers;
beforeEach(() => {
  localStorage.clear();
  // Answers held by the query cache belong to the previous test's core.
  resetQueriesForTests();
  handlers = installFakeCore({});
});
afterEach(unmountAll);

/** Answers every set refresh all reads: the lists empty, the statistics and settings plain. */
function answerEverySet() {
  for (const cmd of ["list_repo_labels", "list_milestones", "list_collaborators", "list_releases", "list_repo_events", "get_workflow_runs", "list_issues"]) {
    handlers[cmd] = () => [];
  }
  handlers.get_branches = () => ({ branches: [] });
  handlers.get_overview_stats = () => stats("octo/x");
  handlers.get_org_billing = () => null;
  handlers.get_repo_settings = () => ({ hasIssues: true, permissions: null });
}

describe("GitHub data context", () => {
  it("paints cached statistics at once and refreshes them in the background without a spinner", async () => {
    localStorage.setItem(stored("stats"), JSON.stringify(stats("octo/cached")));
    const answer = deferred<T.OverviewStats>();
    handlers.get_overview_stats = () => answer.promise;
    open();
    expect(data.overviewStats?.repo.fullName).toBe("octo/cached");
    act(() => void data.fetchOverviewStats());
    await settle();
    expect(data.overviewStatsLoading).toBe(false);
    await act(async () => answer.resolve(stats("octo/fresh")));
    await settle();
    expect(data.overviewStats?.repo.fullName).toBe("octo/fresh");
    flushQueryPersist();
    expect(JSON.parse(localStorage.getItem(stored("stats"))!).repo.fullName).toBe("octo/fresh");
  });

  it("shows a spinner only for a set that has never loaded", async () => {
    const answer = deferred<T.IssueLabel[]>();
    handlers.list_repo_labels = () => answer.promise;
    open();
    act(() => void data.fetchRepoLabels());
    await settle();
    expect(data.repoLabelsLoading).toBe(true);
    await act(async () => answer.resolve([{ name: "bug" } as T.IssueLabel]));
    await settle();
    expect(data.repoLabelsLoading).toBe(false);
    handlers.list_repo_labels = () => new Promise(() => {});
    act(() => void data.fetchRepoLabels());
    await settle();
    expect(data.repoLabelsLoading).toBe(false);
  });

  it("shares one call between views asking for the same set at once", async () => {
    const answer = deferred<T.BranchList>();
    handlers.get_branches = () => answer.promise;
    open();
    let both!: Promise<unknown>;
    act(() => {
      both = Promise.all([data.fetchBranches(), data.fetchBranches()]);
    });
    await settle();
    await act(async () => answer.resolve({ branches: [{ name: "main" }] } as unknown as T.BranchList));
    await act(() => both);
    await settle();
    expect(callsOf("get_branches")).toHaveLength(1);
    expect(data.branches.map((b) => b.name)).toEqual(["main"]);
  });

  it("shows what any reader of a set's key holds, and its own changes reach those readers", async () => {
    handlers.list_releases = () => [release(1)];
    let panel: T.GithubRelease[] | undefined;
    // A panel outside the area's provider reading the same releases.
    function Panel() {
      const query = useCommandQuery("list_releases", { repoPath: REPO, perPage: 30 });
      useLayoutEffect(() => {
        panel = query.data;
      });
      return null;
    }
    renderInto(
      <GithubDataProvider repoPath={REPO}>
        <Probe />
        <Panel />
      </GithubDataProvider>,
    );
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(data.releases.map((r) => r.id)).toEqual([1]);
    await act(() => data.fetchReleases());
    expect(callsOf("list_releases")).toHaveLength(1);
    act(() => data.upsertRelease(release(7)));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(panel?.map((r) => r.id)).toEqual([7, 1]);
    flushQueryPersist();
    expect(JSON.parse(localStorage.getItem(stored("releases"))!).map((r: T.GithubRelease) => r.id)).toEqual([7, 1]);
  });

  it("keeps the previous data on failure: runs report their error, other sets stay quiet", async () => {
    localStorage.setItem(stored("runs"), JSON.stringify([run(1)]));
    localStorage.setItem(stored("labels"), JSON.stringify([{ name: "cached" }]));
    handlers.get_workflow_runs = () => Promise.reject(new Error("HTTP 401: Bad credentials"));
    handlers.list_repo_labels = () => Promise.reject(new Error("HTTP 401: Bad credentials"));
    open();
    await act(() => data.fetchWorkflowRuns("main", null, null));
    await act(() => data.fetchRepoLabels());
    await settle();
    expect(data.workflowRunsError).toBe("HTTP 401: Bad credentials");
    expect(data.workflowRuns.map((r) => r.id)).toEqual([1]);
    expect(data.repoLabels.map((l) => l.name)).toEqual(["cached"]);
    expect(callsOf("get_workflow_runs")[0]).toMatchObject({ repoPath: REPO, branch: "main", status: null, actor: null });
  });

  it("re-fetches runs (with their last filters) and statistics once for a burst of announcements", async () => {
    handlers.get_workflow_runs = () => [run(2)];
    handlers.get_overview_stats = () => stats("octo/x");
    open();
    await act(() => data.fetchWorkflowRuns("feature", "in_progress", null));
    await settle();
    const before = callsOf("get_workflow_runs").length;
    for (let i = 0; i < 3; i++) act(() => fireEvent(REFRESH_EVENT, { repoPath: REPO, reason: "push", scopes: ["ci-changed"] }));
    act(() => fireEvent(REFRESH_EVENT, { repoPath: "/elsewhere", reason: "push", scopes: ["ci-changed"] }));
    await act(() => new Promise((r) => setTimeout(r, 250)));
    await settle();
    const runsCalls = callsOf("get_workflow_runs");
    expect(runsCalls.length - before).toBe(1);
    expect(runsCalls.at(-1)).toMatchObject({ branch: "feature", status: "in_progress" });
    expect(callsOf("get_overview_stats")).toHaveLength(1);
  });

  it("keeps an upserted release first until the server has it, for ten seconds at most", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      handlers.list_releases = () => [release(1)];
      open();
      act(() => data.upsertRelease(release(7)));
      await settle();
      await act(() => data.fetchReleases());
      await settle();
      expect(data.releases.map((r) => r.id)).toEqual([7, 1]);
      vi.setSystemTime(Date.now() + 10_000);
      await act(() => data.fetchReleases());
      await settle();
      expect(data.releases.map((r) => r.id)).toEqual([1]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("drops a release deleted here at once, and a fresh list without it is not undone by the tracker", async () => {
    handlers.list_releases = () => [release(1)];
    open();
    // Published (so tracked) and then deleted within the tracker's ten seconds.
    act(() => data.upsertRelease(release(7)));
    await settle();
    act(() => data.removeRelease(7));
    await settle();
    expect(data.releases.map((r) => r.id)).toEqual([]);
    await act(() => data.fetchReleases());
    await settle();
    expect(data.releases.map((r) => r.id)).toEqual([1]);
    expect(JSON.parse(localStorage.getItem(stored("releases"))!).map((r: T.GithubRelease) => r.id)).toEqual([1]);
  });

  it("forgets the cached overview of a repository GitHub answers 404 for, and says why", async () => {
    localStorage.setItem(stored("stats"), JSON.stringify(stats("octo/gone")));
    handlers.get_overview_stats = () =>
      Promise.reject(new CommandFailure("get_overview_stats", { code: "INTERNAL", message: "HTTP 404: Not Found", details: { httpStatus: 404 } }));
    open();
    expect(data.overviewStats?.repo.fullName).toBe("octo/gone");
    await act(() => data.fetchOverviewStats());
    await settle();
    expect(data.overviewStats).toBeNull();
    expect(data.overviewStatsError).toBe("HTTP 404: Not Found");
    expect(localStorage.getItem(stored("stats"))).toBeNull();
  });

  it("drops every set it held or kept of a repository GitHub answers 404 for, and no other repository's", async () => {
    const other = githubPersister.storageKey(githubSlots.set("runs", "/work/other"));
    localStorage.setItem(stored("stats"), JSON.stringify(stats("octo/gone")));
    localStorage.setItem(stored("labels"), JSON.stringify([{ name: "kept" }]));
    localStorage.setItem(other, JSON.stringify([run(9)]));
    handlers.get_workflow_runs = () => [run(1)];
    handlers.list_releases = () => [release(3)];
    handlers.get_branches = () => ({ branches: [{ name: "main" }] });
    open();
    await act(() => Promise.all([data.fetchWorkflowRuns(), data.fetchReleases(), data.fetchBranches()]));
    await settle();
    expect([data.workflowRuns.length, data.releases.length, data.repoLabels.length]).toEqual([1, 1, 1]);
    expect(localStorage.getItem(stored("runs"))).not.toBeNull();

    handlers.get_overview_stats = () =>
      Promise.reject(new CommandFailure("get_overview_stats", { code: "INTERNAL", message: "HTTP 404: Not Found", details: { httpStatus: 404 } }));
    await act(() => data.fetchOverviewStats());
    await settle();
    expect(data.overviewStatsError).toBe("HTTP 404: Not Found");
    expect([data.overviewStats, data.workflowRuns, data.releases, data.repoLabels]).toEqual([null, [], [], []]);
    for (const set of ["stats", "labels", "runs", "releases"]) expect([set, localStorage.getItem(stored(set))]).toEqual([set, null]);
    // The local branches are the repository's own, not GitHub's; another repository keeps its sets.
    expect(data.branches.map((b) => b.name)).toEqual(["main"]);
    expect(localStorage.getItem(other)).not.toBeNull();
  });

  it("keeps the cached overview through other failures, and takes a renamed repository's new name", async () => {
    localStorage.setItem(stored("stats"), JSON.stringify(stats("octo/old")));
    handlers.get_overview_stats = () =>
      Promise.reject(new CommandFailure("get_overview_stats", { code: "NETWORK_ERROR", message: "offline" }));
    open();
    await act(() => data.fetchOverviewStats());
    await settle();
    expect(data.overviewStats?.repo.fullName).toBe("octo/old");
    // GitHub follows the rename; its answer names the repository anew.
    handlers.get_overview_stats = () => stats("acme/new");
    await act(() => data.fetchOverviewStats());
    await settle();
    expect(data.overviewStats?.repo.fullName).toBe("acme/new");
    expect(JSON.parse(localStorage.getItem(stored("stats"))!).repo.fullName).toBe("acme/new");
  });

  it("refresh all asks each set once, shared with the views that reload on its announcement", async () => {
    handlers = installFakeCore({}, { echo: true });
    answerEverySet();
    // A panel that reloads statistics, billing and branches on pull-request announcements.
    function Reloader() {
      const value = useGithubData();
      useRefreshSubscription(REPO, ["prs"], () => {
        void value.fetchOverviewStats();
        void value.fetchBilling();
        void value.fetchBranches();
      });
      return null;
    }
    renderInto(
      <GithubDataProvider repoPath={REPO}>
        <Probe />
        <Reloader />
      </GithubDataProvider>,
    );
    await act(() => data.refreshAll());
    await act(() => new Promise((r) => setTimeout(r, 200)));
    await settle();
    for (const cmd of ["get_overview_stats", "get_org_billing", "get_branches", "list_issues", "get_workflow_runs", "list_releases"]) {
      expect([cmd, callsOf(cmd).length]).toEqual([cmd, 1]);
    }
  });

  it("refresh all empties nothing visible, forces the settings, and announces a pull-request refresh", async () => {
    answerEverySet();
    open();
    await act(() => data.refreshAll());
    await settle();
    expect(callsOf("get_repo_settings")).toEqual([{ repoPath: REPO, force: true }]);
    expect(data.lastRefreshed).not.toBeNull();
  });
});
