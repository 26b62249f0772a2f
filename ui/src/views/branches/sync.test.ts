import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, CommandFailure, emit } from "@/lib/ipc";
import type { BranchRow, RepoStatus } from "@/lib/types";
import { confirmStashPull, createCheckout, performPull, performPush, pullRemoteIntoCurrent, type SyncContext } from "./sync";

vi.mock("@/lib/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/ipc")>()),
  call: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
}));

const offerStaleLockRemoval = vi.fn();
const reportError = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  offerStaleLockRemoval: (...args: unknown[]) => offerStaleLockRemoval(...args),
  reportError: (...args: unknown[]) => reportError(...args),
}));

const REPO = "/w/repo";

const row = (name: string, current = false): BranchRow => ({
  name,
  current,
  ahead: 0,
  behind: 0,
  hasRemote: false,
  trackingRemote: null,
  remoteBranch: null,
});

const failure = (code: string, message = "nope") => new CommandFailure("x", { code, message } as never);

const emitted = () => vi.mocked(emit).mock.calls.map(([event, payload]) => [event, payload]);
const refreshes = () => emitted().filter(([e]) => e === "korvane:refresh").map(([, p]) => (p as { scopes: string[] }).scopes);

/** A sidebar stand-in: the status branch, the rows, the marks and the error line. */
function sidebar(rows: BranchRow[], branch = "main") {
  const state = {
    status: { branch } as Pick<RepoStatus, "branch">,
    rows,
    checkingOut: [] as (string | null)[],
    configError: [] as (string | null)[],
  };
  const checkout = createCheckout(() => ({
    repoPath: REPO,
    statusBranch: () => state.status.branch,
    patchStatus: (f) => Object.assign(state.status, f),
    updateRows: (u) => {
      state.rows = u(state.rows);
    },
    setCheckingOut: (b) => state.checkingOut.push(b),
    setConfigError: (m) => state.configError.push(m),
  }));
  return { state, checkout };
}

beforeEach(() => {
  vi.mocked(call).mockReset();
  vi.mocked(emit).mockClear();
  offerStaleLockRemoval.mockReset();
  reportError.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("sidebar checkout", () => {
  it("shows the switch at once and announces it after the core agrees", async () => {
    let finish!: (v: unknown) => void;
    vi.mocked(call).mockReturnValue(new Promise((r) => (finish = r)));
    const { state, checkout } = sidebar([row("main", true), row("dev")]);
    const done = checkout("dev");
    expect(state.status.branch).toBe("dev");
    expect(state.rows.map((r) => [r.name, r.current])).toEqual([
      ["main", false],
      ["dev", true],
    ]);
    expect(emitted()).toContainEqual(["branch-patch", { branch: "main", current: false }]);
    expect(state.checkingOut).toEqual(["dev"]);
    expect(refreshes()).toEqual([]);
    finish("Switched to dev");
    await done;
    expect(vi.mocked(call)).toHaveBeenCalledWith("checkout_branch", { repoPath: REPO, branch: "dev" });
    expect(refreshes()).toEqual([["sidebar-core", "status", "log", "github", "stacks"]]);
    expect(state.checkingOut).toEqual(["dev", null]);
    expect(state.configError).toEqual([null]);
  });

  it.each([
    ["a listed branch keeps its row", [row("main", true), row("dev")], "dev", ["main", "dev"]],
    ["a remote branch's inserted row goes again", [row("main", true)], "feature/x", ["main"]],
  ])("undoes everything when the core refuses: %s", async (_, rows, target, names) => {
    vi.mocked(call).mockRejectedValue(failure("CHECKOUT_CONFLICT", "would be overwritten"));
    const { state, checkout } = sidebar(rows);
    await checkout(target);
    expect(state.status.branch).toBe("main");
    expect(state.rows.map((r) => r.name)).toEqual(names);
    expect(state.rows.filter((r) => r.current).map((r) => r.name)).toEqual(["main"]);
    expect(emitted()).toEqual([
      ["branch-patch", { branch: "main", current: false }],
      ["branch-patch", { branch: "main", current: true }],
      ["branch-patch", { branch: target, current: false }],
    ]);
    expect(state.configError).toEqual([null, "would be overwritten"]);
    expect(refreshes()).toEqual([]);
  });

  it("puts a branch missing from the list on top, tracking its remote", async () => {
    vi.mocked(call).mockResolvedValue("ok");
    const { state, checkout } = sidebar([row("main", true)]);
    await checkout("feature/x");
    expect(state.rows[0]).toMatchObject({ name: "feature/x", current: true, hasRemote: true, remoteBranch: "feature/x" });
  });

  it("admits one checkout at a time", async () => {
    vi.mocked(call).mockReturnValue(new Promise(() => {}));
    const { checkout } = sidebar([row("main", true), row("a"), row("b")]);
    void checkout("a");
    void checkout("b");
    expect(vi.mocked(call)).toHaveBeenCalledTimes(1);
  });

  it("offers to remove a stale lock instead of the error line, and the retry checks out again", async () => {
    vi.mocked(call).mockRejectedValueOnce(failure("STALE_INDEX_LOCK")).mockResolvedValueOnce("ok");
    const { state, checkout } = sidebar([row("main", true), row("dev")]);
    await checkout("dev");
    expect(state.configError).toEqual([null]);
    expect(offerStaleLockRemoval).toHaveBeenCalledTimes(1);
    const retry = offerStaleLockRemoval.mock.calls[0][2] as () => Promise<void>;
    await retry();
    expect(state.status.branch).toBe("dev");
    expect(vi.mocked(call)).toHaveBeenCalledTimes(2);
  });
});

function syncContext() {
  return {
    repoPath: REPO,
    setPushing: vi.fn(),
    setPulling: vi.fn(),
    pauseQueue: vi.fn(),
    openStashPull: vi.fn(),
    enqueue: vi.fn(),
    offerPushRefusal: vi.fn(),
  } satisfies SyncContext;
}

describe("push and pull", () => {
  it("a push marks the branch, patches it as pushed and announces a push", async () => {
    vi.mocked(call).mockResolvedValue("Pushed dev");
    const ctx = syncContext();
    await performPush(ctx, "dev");
    expect(ctx.setPushing.mock.calls).toEqual([["dev"], [null]]);
    expect(emitted()).toEqual([
      ["sidebar-push-loading", "dev"],
      ["branch-patch", { branch: "dev", ahead: 0, hasRemote: true }],
      ["korvane:refresh", { repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "log", "status", "github", "prs", "ci-changed"] }],
      ["sidebar-push-loading", null],
    ]);
  });

  it.each([
    ["a dirty tree pauses the queue and asks to stash", "DIRTY_WORKING_TREE", { pause: 1, dialog: 1, lock: 0, report: 0 }],
    ["a stale lock is offered for removal", "STALE_INDEX_LOCK", { pause: 0, dialog: 0, lock: 1, report: 0 }],
    ["anything else is an error toast", "NETWORK_ERROR", { pause: 0, dialog: 0, lock: 0, report: 1 }],
  ])("a failed pull: %s", async (_, code, expected) => {
    vi.mocked(call).mockRejectedValue(failure(code));
    const ctx = syncContext();
    await performPull(ctx, "dev");
    expect({
      pause: ctx.pauseQueue.mock.calls.length,
      dialog: ctx.openStashPull.mock.calls.length,
      lock: offerStaleLockRemoval.mock.calls.length,
      report: reportError.mock.calls.length,
    }).toEqual(expected);
    if (expected.dialog) expect(ctx.openStashPull).toHaveBeenCalledWith({ kind: "branch", branch: "dev" });
    if (expected.report) expect(reportError.mock.calls[0][0]).toBe("Pull failed");
    expect(emitted().at(-1)).toEqual(["sidebar-pull-loading", null]);
  });

  it("the stale-lock retry enqueues the same pull again", async () => {
    vi.mocked(call).mockRejectedValue(failure("STALE_INDEX_LOCK"));
    const ctx = syncContext();
    await performPull(ctx, "dev");
    (offerStaleLockRemoval.mock.calls[0][2] as () => void)();
    expect(ctx.enqueue).toHaveBeenCalledWith({ kind: "pull", branch: "dev" });
  });

  it("a remote pull into a dirty tree asks to stash with the current branch", async () => {
    vi.mocked(call).mockRejectedValue(failure("DIRTY_WORKING_TREE"));
    const ctx = syncContext();
    await pullRemoteIntoCurrent(ctx, "origin", "feature/x", "main");
    expect(ctx.openStashPull).toHaveBeenCalledWith({ kind: "remote", remote: "origin", remoteBranch: "feature/x", branch: "main" });
    expect(ctx.pauseQueue).toHaveBeenCalled();
  });
});

describe("stash and pull", () => {
  it.each([
    [
      "a branch pull",
      { kind: "branch", branch: "dev" } as const,
      ["pull_branch", { repoPath: REPO, branch: "dev", autostash: true }],
      [["branch-patch", { branch: "dev", behind: 0 }]],
    ],
    [
      "a remote pull",
      { kind: "remote", remote: "origin", remoteBranch: "x", branch: "main" } as const,
      ["pull_remote_into_current", { repoPath: REPO, remote: "origin", remoteBranch: "x", autostash: true }],
      [],
    ],
  ])("retries %s with an automatic stash, then lets the queue go on", async (_, pending, expectedCall, patches) => {
    vi.mocked(call).mockResolvedValue("Pulled and re-applied your changes");
    const close = vi.fn();
    const resume = vi.fn();
    await confirmStashPull(REPO, pending, close, resume);
    expect(vi.mocked(call).mock.calls).toEqual([expectedCall]);
    expect(emitted().filter(([e]) => e === "branch-patch")).toEqual(patches);
    expect(refreshes()).toEqual([["sidebar-core", "log", "status", "stashes"]]);
    expect(close).toHaveBeenCalledTimes(1);
    expect(resume).toHaveBeenCalledTimes(1);
  });

  it("closes, reports and still lets the queue go on when the retry fails", async () => {
    vi.mocked(call).mockRejectedValue(failure("GIT_FAILURE", "conflict"));
    const close = vi.fn();
    const resume = vi.fn();
    await confirmStashPull(REPO, { kind: "branch", branch: "dev" }, close, resume);
    expect(close).toHaveBeenCalled();
    expect(reportError.mock.calls[0][0]).toBe("Pull failed");
    expect(resume).toHaveBeenCalled();
    expect(refreshes()).toEqual([]);
  });
});
