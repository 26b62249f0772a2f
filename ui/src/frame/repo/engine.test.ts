import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { RefreshAnnouncement, RefreshScope } from "@/lib/refresh";
import type { BranchClassification, ClassifiedBranch, RepoStatus } from "@/lib/types";
import { RepoTabEngine, storageKeys } from "./engine";
import type { Call, RepoTabServices } from "./services";
import { CLEAN } from "./testStatus";

/** A safe/unsafe row of the classification, only its name mattering here. */
const classified = (branch: string): ClassifiedBranch => ({
  branch,
  hasUpstream: false,
  localOnlyCommitCount: 0,
  mergedInto: [],
  onRemote: false,
  remoteTipMatches: false,
  riskLevel: "safe",
  risks: [],
  safe: true,
  safeReasons: [],
  squashMergedInto: [],
  unpushedCommitCount: 0,
});


type Handler = (args: Record<string, unknown>) => unknown;

const notFound = (cmd: string) => new CommandFailure(cmd, `Command ${cmd} not found`);

function setup(handlers: Record<string, Handler> = {}, stored: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const emitted: [string, unknown][] = [];
  const announced: [string, string[]][] = [];
  const toasts: [string, string][] = [];
  const githubMenu: boolean[] = [];
  const events = new Map<string, Set<(payload: unknown) => void>>();
  const subscriptions: { scopes: string[]; callback: (announcement?: RefreshAnnouncement) => void }[] = [];
  const storage = new Map<string, string>(Object.entries(stored).map(([k, v]) => [k, JSON.stringify(v)]));
  let status: RepoStatus = CLEAN;
  const defaults: Record<string, Handler> = {
    get_repo_status: () => status,
    watch_repo: () => 1,
    get_config_list: () => [],
    // Nothing detected: the stored or GitHub-named branch stays.
    get_default_base_branch: () => null,
    list_prs: () => {
      throw notFound("list_prs");
    },
    get_branch_classification: () => {
      throw notFound("get_branch_classification");
    },
    list_worktrees: () => {
      throw notFound("list_worktrees");
    },
    has_github_token: () => {
      throw notFound("has_github_token");
    },
  };
  const call = (async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args]);
    const handler = handlers[command] ?? defaults[command];
    return handler ? handler(args ?? {}) : null;
  }) as unknown as Call;
  // The query cache as the engine sees it: a read tells every watcher of its key.
  const watchers = new Map<string, Set<(value: unknown) => void>>();
  const keyOf = (command: string, args: unknown) => `${command} ${JSON.stringify(args)}`;
  const answer = (command: string, args: unknown, value: unknown) =>
    watchers.get(keyOf(command, args))?.forEach((listener) => listener(value));
  const readCommand = (async (command: string, args: Record<string, unknown>) => {
    const value = await (call as (c: string, a: unknown) => Promise<unknown>)(command, args);
    answer(command, args, value);
    return value;
  }) as unknown as Call;
  const services: RepoTabServices = {
    call,
    readCommand,
    watchCommand: (command, args, listener) => {
      const key = keyOf(command, args);
      if (!watchers.has(key)) watchers.set(key, new Set());
      const set = watchers.get(key)!;
      const l = listener as (value: unknown) => void;
      set.add(l);
      return () => set.delete(l);
    },
    listen: async (event, handler) => {
      if (!events.has(event)) events.set(event, new Set());
      events.get(event)!.add(handler);
      return () => events.get(event)?.delete(handler);
    },
    emit: (event, payload) => emitted.push([event, payload]),
    announce: (_repo, reason, scopes) => announced.push([reason, scopes]),
    subscribe: (_repo, scopes, callback) => {
      const sub = { scopes, callback };
      subscriptions.push(sub);
      return () => subscriptions.splice(subscriptions.indexOf(sub), 1);
    },
    toast: (title, description) => toasts.push([title, description]),
    log: () => {},
    readJson: (key) => (storage.has(key) ? JSON.parse(storage.get(key)!) : null),
    writeJson: (key, value) => storage.set(key, JSON.stringify(value)),
    readText: (key) => {
      const text = storage.get(key);
      if (text === undefined) return null;
      try {
        const value = JSON.parse(text);
        return typeof value === "string" ? value : text;
      } catch {
        return text;
      }
    },
    writeText: (key, text) => storage.set(key, JSON.stringify(text)),
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      now: () => Date.now(),
    },
    hasFocus: () => true,
    onFocusChange: () => () => {},
    setGithubMenuEnabled: (enabled) => githubMenu.push(enabled),
  };
  const engine = new RepoTabEngine("tab-1-1", "/repos/app", services);
  return {
    engine,
    calls,
    emitted,
    announced,
    toasts,
    githubMenu,
    storage,
    commands: () => calls.map(([c]) => c),
    setStatus: (next: RepoStatus) => (status = next),
    /** Another reader (the sidebar) got an answer from the query cache. */
    answer,
    fire: (event: string, payload: unknown) => events.get(event)?.forEach((h) => h(payload)),
    announce: (scope: string, reason?: string) =>
      subscriptions
        .filter((s) => s.scopes.includes(scope))
        .forEach((s) => s.callback(reason === undefined ? undefined : { repoPath: "/repos/app", reason, scopes: [scope as RefreshScope] })),
    settle: () => vi.advanceTimersByTimeAsync(0),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("RepoTabEngine activation", () => {
  it("watches, fetches in the background and reads the status only while active", async () => {
    const t = setup();
    t.engine.start();
    await t.settle();
    expect(t.commands()).toEqual([]);
    t.engine.setActive(true);
    await t.settle();
    expect(t.commands()).toEqual(expect.arrayContaining(["get_repo_status", "watch_repo", "start_auto_fetch"]));
    t.calls.length = 0;
    t.engine.setActive(false);
    await t.settle();
    expect(t.calls).toEqual(
      expect.arrayContaining([
        ["unwatch_repo", { repoPath: "/repos/app", sessionId: 1 }],
        ["stop_auto_fetch", { repoPath: "/repos/app" }],
      ]),
    );
    t.calls.length = 0;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.commands()).not.toContain("get_repo_status");
  });

  it.each<[string, Partial<RepoStatus>, string | null]>([
    ["a clean tree selects the current branch", {}, "main"],
    ["changes clear the selection so the changes show", { isClean: false, unstagedCount: 1 }, null],
  ])("%s at the first status after activation", async (_name, change, branch) => {
    const t = setup();
    t.setStatus({ ...CLEAN, ...change });
    t.engine.start();
    t.engine.setSelectedCommitHash("abc");
    t.engine.setSelectedBranch("topic");
    t.engine.setActive(true);
    await t.settle();
    expect(t.engine.getSnapshot().selectedBranch).toBe(branch);
    expect(t.engine.getSnapshot().selectedCommitHash).toBe(branch === null ? null : "abc");
    // Later answers leave the user's selection alone.
    t.engine.setSelectedBranch("topic");
    t.engine.refreshStatus("manual");
    await t.settle();
    expect(t.engine.getSnapshot().selectedBranch).toBe("topic");
  });

  it("keeps the GitHub menu items off without a token", async () => {
    const t = setup();
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    expect(t.githubMenu).toEqual([false]);
    const withToken = setup({ has_github_token: () => true, get_ci_summary_batch: () => [] });
    withToken.engine.start();
    withToken.engine.setActive(true);
    await withToken.settle();
    expect(withToken.githubMenu).toEqual([true]);
  });
});

describe("RepoTabEngine selection after a branch switch", () => {
  it.each([
    ["a clean tree selects the branch now checked out", {}, "topic"],
    ["changes clear the selection so they show", { isClean: false, unstagedCount: 1 }, null],
  ])("%s and drops the commit chosen on the other branch", async (_name, change, branch) => {
    const t = setup();
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    t.engine.setSelectedBranch("main");
    t.engine.setSelectedCommitHash("abc");
    // The same branch again keeps the user's choice.
    t.engine.refreshStatus("manual");
    await t.settle();
    expect(t.engine.getSnapshot().selectedCommitHash).toBe("abc");
    t.setStatus({ ...CLEAN, branch: "topic", statusToken: "t2", ...change });
    t.engine.refreshStatus("manual");
    await t.settle();
    expect(t.engine.getSnapshot().selectedCommitHash).toBeNull();
    expect(t.engine.getSnapshot().selectedBranch).toBe(branch);
  });
});

describe("RepoTabEngine CI states", () => {
  const remoteOk = { has_github_token: () => true, get_remote_url: () => "https://github.com/acme/app" };

  it("on a fresh profile reads the branch list before asking for CI, and follows its later answers", async () => {
    const branches = [{ name: "main", hasRemote: true }, { name: "wip", hasRemote: false }];
    const batches: unknown[] = [];
    const t = setup({
      ...remoteOk,
      get_branches: () => ({ branches }),
      get_ci_summary_batch: (args) => {
        batches.push(args.branches);
        return (args.branches as string[]).map((branch) => ({ branch, state: "success" }));
      },
    });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    expect(batches).toEqual([["main"]]);
    expect(t.engine.getSnapshot().ci.summaryByBranch.get("main")).toBe("success");

    // The sidebar's read after a branch was pushed: the CI states follow without a file change.
    t.answer("get_branches", { repoPath: "/repos/app" }, { branches: [...branches, { name: "topic", hasRemote: true }] });
    await t.settle();
    expect(batches).toEqual([["main"], ["main", "topic"]]);
    // The same list again asks nothing.
    t.answer("get_branches", { repoPath: "/repos/app" }, { branches: [...branches, { name: "topic", hasRemote: true }] });
    await t.settle();
    expect(batches).toHaveLength(2);

    // A tab in the background follows nothing.
    t.engine.setActive(false);
    t.answer("get_branches", { repoPath: "/repos/app" }, { branches: [{ name: "other", hasRemote: true }] });
    await t.settle();
    expect(batches).toHaveLength(2);
  });

  it("uses the stored branch list when there is one, without reading the branches first", async () => {
    const t = setup(
      { ...remoteOk, get_branches: () => ({ branches: [] }), get_ci_summary_batch: () => [] },
      { [storageKeys.sidebarBranches("/repos/app")]: [{ name: "main", hasRemote: true }] },
    );
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    expect(t.commands()).not.toContain("get_branches");
    expect(t.calls.find(([c]) => c === "get_ci_summary_batch")?.[1].branches).toEqual(["main"]);
  });
});

describe("RepoTabEngine branch settings", () => {
  it("reads protected branches and keeps the stored default branch when detection is missing", async () => {
    const t = setup(
      { get_config_list: () => [{ key: "protectedBranches", value: ["main", "release"] }] },
      { [storageKeys.defaultBranch("/repos/app")]: "trunk" },
    );
    expect(t.engine.getSnapshot().defaultBranch).toBe("trunk");
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    const snap = t.engine.getSnapshot();
    expect(snap.protectedBranches).toEqual(["main", "release"]);
    expect(snap.defaultBranch).toBe("trunk");
    expect(snap.tabError).toBeNull();
    expect(JSON.parse(t.storage.get(storageKeys.protectedBranches("/repos/app"))!)).toEqual(["main", "release"]);
  });

  it("shows a configuration failure, but not a command of later work", async () => {
    const t = setup({
      get_config_list: () => {
        throw new CommandFailure("get_config_list", { code: "INTERNAL", message: "bad json" });
      },
    });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    expect(t.engine.getSnapshot().tabError).toBe("Failed to load repository config: bad json");
  });

  it("restarts the background fetch when the interval changes", async () => {
    let minutes = 5;
    const t = setup({ get_config_list: () => [{ key: "autoFetchInterval", value: minutes }] });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    const starts = () => t.commands().filter((c) => c === "start_auto_fetch").length;
    expect(starts()).toBe(1);
    t.announce("sidebar-core");
    await t.settle();
    expect(starts()).toBe(1);
    minutes = 10;
    t.announce("sidebar-core");
    await t.settle();
    expect(starts()).toBe(2);
  });
});

describe("RepoTabEngine pull requests, worktrees and classification", () => {
  it("keeps the open pull requests by head branch and stores them", async () => {
    const t = setup({
      has_github_token: () => true,
      get_remote_url: () => "git@github.com:acme/app.git",
      list_prs: () => [
        { number: 1, headRefName: "a", state: "OPEN" },
        { number: 2, headRefName: "b", state: "MERGED" },
      ],
    });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    expect([...t.engine.getSnapshot().prByBranch.keys()]).toEqual(["a"]);
    t.engine.removePr("a");
    expect(JSON.parse(t.storage.get(storageKeys.prs("/repos/app"))!)).toEqual([]);
  });

  it.each([
    ["a user's refresh looks once", "user-refresh", 1],
    ["a fetch may have started runs: a look, then one every 5 s, six in all", "remote-fetched", 7],
    ["a change of this page's own likewise", "mutation", 7],
  ])("CI states after an announcement: %s", async (_, reason, looks) => {
    const t = setup(
      { has_github_token: () => true, get_remote_url: () => "git@github.com:acme/app.git", list_prs: () => [], get_ci_summary_batch: () => [] },
      { [storageKeys.sidebarBranches("/repos/app")]: [{ name: "main", hasRemote: true }] },
    );
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    const count = () => t.commands().filter((c) => c === "get_ci_summary_batch").length;
    const before = count();
    t.announce("prs", reason);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count() - before).toBe(looks);
  });

  it.each([
    ["no token", false, "git@github.com:acme/app.git", false],
    ["a remote that is a path", true, "/srv/git/app.git", false],
    ["a remote on another host", true, "https://git.example.com/acme/app.git", false],
    ["a remote that cannot be read", true, null, false],
    ["a token and an SSH remote on GitHub", true, "git@github.com:acme/app.git", true],
    ["a token and an https remote on GitHub", true, "https://github.com/acme/app", true],
  ])("asks GitHub for pull requests and CI only with a token and a GitHub remote: %s", async (_, token, url, asked) => {
    const t = setup(
      {
        has_github_token: () => token,
        get_remote_url: () => {
          if (url === null) throw new CommandFailure("get_remote_url", { code: "GIT", message: "No such remote" });
          return url;
        },
        list_prs: () => [],
        get_ci_summary_batch: () => [],
      },
      { [storageKeys.sidebarBranches("/repos/app")]: [{ name: "main", hasRemote: true }] },
    );
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    const count = (command: string) => t.commands().filter((c) => c === command).length;
    expect([count("list_prs"), count("get_ci_summary_batch")]).toEqual(asked ? [1, 1] : [0, 0]);
    // The token and the remote are asked once for the activation, not once per use.
    expect(count("has_github_token")).toBe(1);
    expect(count("get_remote_url")).toBe(token ? 1 : 0);
    t.engine.fetchSummaries();
    await t.settle();
    expect(count("get_ci_summary_batch")).toBe(asked ? 2 : 0);

    // A fetch may have brought another remote: the pull-request reload looks again.
    t.announce("prs");
    await t.settle();
    expect(count("get_remote_url")).toBe(token ? 2 : 0);
    expect(count("list_prs")).toBe(asked ? 2 : 0);
  });

  it.each([
    [false, "git@github.com:acme/app.git", false],
    [true, "/srv/git/app.git", false],
    [true, "git@github.com:acme/app.git", true],
  ])("answers other views (token %s, remote %s) with the activation's own answer: %s", async (token, url, reachable) => {
    const t = setup({ has_github_token: () => token, get_remote_url: () => url, list_prs: () => [] });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    await expect(t.engine.githubReachable()).resolves.toBe(reachable);
    await expect(t.engine.githubReachable()).resolves.toBe(reachable);
    expect(t.commands().filter((c) => c === "has_github_token")).toHaveLength(1);
    expect(t.commands().filter((c) => c === "get_remote_url")).toHaveLength(token ? 1 : 0);
  });

  it("asks the remote the configuration names as the default one", async () => {
    const t = setup({
      has_github_token: () => true,
      get_config_list: () => [{ key: "defaultRemote", value: "upstream" }],
      get_remote_url: (args) => (args.name === "upstream" ? "https://github.com/acme/app.git" : "/srv/app.git"),
      list_prs: () => [],
    });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    t.announce("prs");
    await t.settle();
    expect(t.calls.filter(([c]) => c === "get_remote_url").map(([, a]) => a.name)).toContain("upstream");
    expect(t.commands().filter((c) => c === "list_prs").length).toBeGreaterThan(0);
  });

  it("marks a linked worktree's tab once, with only the flag when the worktrees cannot be listed", async () => {
    const t = setup();
    t.setStatus({ ...CLEAN, isLinkedWorktree: true });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    t.setStatus({ ...CLEAN, isLinkedWorktree: true, statusToken: "t2" });
    t.engine.refreshStatus("manual");
    await t.settle();
    expect(t.emitted).toEqual([["mark-tab-worktree", { tabId: "tab-1-1", isWorktree: true }]]);

    const listed = setup({
      list_worktrees: () => ({
        worktrees: [
          { path: "/repos/app", isMain: false },
          { path: "/src/app-main", isMain: true },
        ],
      }),
    });
    listed.setStatus({ ...CLEAN, isLinkedWorktree: true });
    listed.engine.start();
    listed.engine.setActive(true);
    await listed.settle();
    expect(listed.emitted).toEqual([
      [
        "mark-tab-worktree",
        { tabId: "tab-1-1", isWorktree: true, label: "app [app-main]", mainWorktreePath: "/src/app-main" },
      ],
    ]);
  });

  it("corrects a held classification at once when the branch switches, then reloads it", async () => {
    const held: BranchClassification = {
      currentBranch: "main",
      protected: [],
      kept: [{ name: "main", reason: "current" }],
      safe: [classified("topic")],
      unsafe: [],
    };
    const t = setup({}, { [storageKeys.classification("/repos/app")]: held });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    t.engine.patchStatus({ branch: "topic" });
    const corrected = t.engine.getSnapshot().classification!;
    expect(corrected.currentBranch).toBe("topic");
    expect(corrected.safe).toEqual([]);
    expect(corrected.kept.map((k) => k.reason)).toEqual(["on remote", "current"]);
    await t.settle();
    expect(t.calls.filter(([c]) => c === "get_branch_classification").length).toBe(2);
    expect(t.engine.getSnapshot().loadingCount).toBe(0);
  });
});

describe("RepoTabEngine classification progress", () => {
  it("keeps the verdicts streamed while its classification runs, for views that open later, and drops them at the answer", async () => {
    let answer: (value: BranchClassification) => void = () => {};
    const t = setup({
      get_branch_classification: () => new Promise<BranchClassification>((resolve) => (answer = resolve)),
    });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    t.engine.fetchClassification({ force: true });
    await t.settle();
    const shown: unknown[] = [];
    const unsubscribe = t.engine.subscribe(() => {
      const scan = t.engine.getSnapshot().classificationScan;
      if (shown.at(-1) !== scan) shown.push(scan);
    });
    t.fire("branch-classification-progress", { repoPath: "/repos/app", done: 0, total: 2, pending: ["a", "b"] });
    t.fire("branch-classification-progress", { repoPath: "/repos/other", done: 1, total: 1, branch: "x", riskLevel: "safe" });
    t.fire("branch-classification-progress", { repoPath: "/repos/app", done: 1, total: 2, branch: "a", riskLevel: "safe" });
    // A burst of verdicts is drawn once, together, a moment later.
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(50);
    expect(t.engine.getSnapshot().classificationScan).toEqual({ branches: ["a", "b"], verdicts: { a: "safe" }, done: 1, total: 2 });
    expect(shown).toHaveLength(1);
    unsubscribe();

    // Verdicts still waiting when the answer comes are never shown after it.
    t.fire("branch-classification-progress", { repoPath: "/repos/app", done: 2, total: 2, branch: "b", riskLevel: "unsafe" });

    answer({ currentBranch: "main", protected: [], kept: [], safe: [classified("a")], unsafe: [] });
    await t.settle();
    expect(t.engine.getSnapshot().classificationScan).toBeNull();
    await vi.advanceTimersByTimeAsync(50);
    expect(t.engine.getSnapshot().classificationScan).toBeNull();
    // Progress of someone else's classification after ours has answered is not ours to show.
    t.fire("branch-classification-progress", { repoPath: "/repos/app", done: 0, total: 1, pending: ["c"] });
    expect(t.engine.getSnapshot().classificationScan).toBeNull();
  });
});

describe("RepoTabEngine background fetch", () => {
  it("announces the fetch and tells of new commits on the current branch, even in the background", async () => {
    const t = setup();
    t.setStatus({ ...CLEAN, behindCount: 1 });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    t.engine.setActive(false);
    t.setStatus({ ...CLEAN, behindCount: 3 });
    t.fire("auto-fetch-complete", { repoPath: "/repos/other" });
    t.fire("auto-fetch-complete", { repoPath: "/repos/app" });
    expect(t.announced).toEqual([["remote-fetched", ["sidebar-core", "log", "prs", "status", "github"]]]);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.toasts).toEqual([["2 new commits on main", "Remote is 3 commits ahead."]]);
  });

  it("takes a fetch that ends before the first status is known without failing", async () => {
    const t = setup({ get_repo_status: () => new Promise<never>(() => {}) });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    expect(() => t.fire("auto-fetch-complete", { repoPath: "/repos/app" })).not.toThrow();
    expect(t.announced).toEqual([["remote-fetched", ["sidebar-core", "log", "prs", "status", "github"]]]);
  });

  it("leaves every view alone after a fetch that moved no reference", async () => {
    const t = setup();
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    const asked = t.calls.length;
    t.fire("auto-fetch-complete", { repoPath: "/repos/app", refsChanged: false });
    await vi.advanceTimersByTimeAsync(500);
    expect(t.announced).toEqual([]);
    expect(t.calls.slice(asked)).toEqual([]);
    t.fire("auto-fetch-complete", { repoPath: "/repos/app", refsChanged: true });
    expect(t.announced).toEqual([["remote-fetched", ["sidebar-core", "log", "prs", "status", "github"]]]);
  });

  it("counts the manual fetch as loading until it ends", async () => {
    let finish: () => void = () => {};
    const t = setup({ fetch_remote: () => new Promise<void>((r) => (finish = r)) });
    t.engine.start();
    t.engine.fetchNow();
    expect(t.engine.getSnapshot().loadingCount).toBe(1);
    finish();
    await t.settle();
    expect(t.engine.getSnapshot().loadingCount).toBe(0);
  });
});

describe("RepoTabEngine status errors", () => {
  it("dismiss drops the status too; retry reads again", async () => {
    let fail = false;
    const t = setup({
      get_repo_status: () => {
        if (fail) {
          throw new CommandFailure("get_repo_status", {
            code: "REPO_NOT_FOUND",
            message: "gone",
            details: { path: "/r", reason: "missing" },
          });
        }
        return CLEAN;
      },
    });
    t.engine.start();
    t.engine.setActive(true);
    await t.settle();
    fail = true;
    t.engine.refreshStatus("manual");
    await t.settle();
    expect(t.engine.getSnapshot()).toMatchObject({ statusError: "gone", statusAbsence: "missing", status: CLEAN });
    t.engine.dismissStatusError();
    expect(t.engine.getSnapshot()).toMatchObject({ statusError: null, statusAbsence: null, status: null });
    fail = false;
    t.engine.retry();
    await t.settle();
    expect(t.engine.getSnapshot().status).toEqual(CLEAN);
  });
});
