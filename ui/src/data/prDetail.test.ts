import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearErrorHistory, errorHistory } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { REFRESH_EVENT } from "@/lib/refresh";
import type * as T from "@/lib/types";
import { callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import {
  addToProject,
  BRANCH_DELETE_SETTLE_MS,
  clearProjectItems,
  closePr,
  deleteHeadBranch,
  disableAutoMerge,
  enableAutoMerge,
  mergePr,
  postPrComment,
  readPrDetail,
  setPrMilestone,
} from "./prDetail";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), custom: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

const REPO = "/work/demo";
const refuse = (cmd: string) => () => {
  throw new CommandFailure(cmd, `${cmd} refused: HTTP 422`);
};
const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
// The history lists the newest first.
const reported = () => errorHistory().map((e) => e.title).reverse();
const announced = () => emitted(REFRESH_EVENT).map((p) => (p as { scopes: string[] }).scopes);

let core: Handlers;
beforeEach(() => {
  core = installFakeCore({ fetch_remote: () => "" });
  clearErrorHistory();
  Object.values(toasts).forEach((f) => f.mockReset());
});
afterEach(() => {
  resetQueriesForTests();
  vi.useRealTimers();
});

describe("reading the detail", () => {
  it("never answers from an earlier look, while reads asked during a run share the one queued behind it", async () => {
    let n = 0;
    core.get_pr_detail = () => ({ n: ++n });
    expect(await readPrDetail(REPO, 42, "topic")).toEqual({ n: 1 });
    expect(await readPrDetail(REPO, 42, "topic")).toEqual({ n: 2 });

    const during = [readPrDetail(REPO, 42, "topic"), readPrDetail(REPO, 42, "topic"), readPrDetail(REPO, 42, "topic")];
    expect(await Promise.all(during)).toEqual([{ n: 3 }, { n: 4 }, { n: 4 }]);
    expect(callsOf("get_pr_detail")).toHaveLength(4);
  });
});

describe("a refused write", () => {
  // Each is reported once, under the title the detail has always shown, and rejects so the
  // detail can put back what it showed at once.
  it.each<[string, string, () => Promise<unknown>, string[]]>([
    ["merge", "merge_pr", () => mergePr(REPO, { prNumber: 42, method: "merge", commitTitle: null, commitMessage: null }), ["Merge failed"]],
    ["close", "update_pr_state", () => closePr(REPO, 42), ["Failed to close PR"]],
    ["milestone", "update_issue", () => setPrMilestone(REPO, 42, null), ["Failed to update milestone"]],
    ["comment", "create_issue_comment", () => postPrComment(REPO, 42, "hi"), ["Failed to post comment"]],
    ["auto-merge off", "disable_pr_auto_merge", () => disableAutoMerge(REPO, 42), ["Failed to disable auto-merge"]],
    // The detail explains GitHub's refusal of auto-merge itself.
    ["auto-merge on", "enable_pr_auto_merge", () => enableAutoMerge(REPO, 42, "squash"), []],
    ["branch deletion", "delete_remote_branch", () => deleteHeadBranch(REPO, "topic"), ["Failed to delete branch"]],
  ])("%s", async (_name, cmd, write, titles) => {
    core[cmd] = refuse(cmd);
    await expect(write()).rejects.toBeInstanceOf(CommandFailure);
    expect(reported()).toEqual(titles);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(announced()).toEqual([]);
    expect(callsOf("fetch_remote")).toEqual([]);
  });

  it("stops clearing projects at the first refusal, reported once", async () => {
    core.remove_issue_from_project = (args) => {
      if (args.itemId === "b") throw new CommandFailure("remove_issue_from_project", "HTTP 502");
      return { itemId: args.itemId };
    };
    const item = (itemId: string) => ({ itemId, projectId: `p-${itemId}`, projectTitle: itemId, projectUrl: "", status: null });
    await expect(clearProjectItems(REPO, [item("a"), item("b"), item("c")])).rejects.toThrow("HTTP 502");
    expect(callsOf("remove_issue_from_project").map((a) => a.itemId)).toEqual(["a", "b"]);
    expect(reported()).toEqual(["Failed to clear projects"]);
  });
});

describe("merging", () => {
  const outcome = (merged: boolean, message: string | null = null) => () => ({
    mergeResult: { merged, message, sha: merged ? "abc" : null },
    pr: { number: 42 },
  });
  const merge = () => mergePr(REPO, { prNumber: 42, method: "squash", commitTitle: "T", commitMessage: null });

  it("fetches origin and announces the branches and pull requests as stale once merged", async () => {
    core.merge_pr = outcome(true);
    await merge();
    await flush();
    expect(callsOf("merge_pr")).toEqual([{ repoPath: REPO, prNumber: 42, method: "squash", commitTitle: "T", commitMessage: null }]);
    expect(callsOf("fetch_remote")).toEqual([{ repoPath: REPO }]);
    expect(announced()).toEqual([["sidebar-core", "log", "status", "prs", "github"]]);
    expect(toasts.success).toHaveBeenCalledWith("PR merged", { description: "#42 merged successfully." });
  });

  it("reports GitHub's answer when it did not merge, and changes nothing else", async () => {
    core.merge_pr = outcome(false, "Head branch was modified");
    const answer = await merge();
    await flush();
    expect(answer.mergeResult.merged).toBe(false);
    expect(errorHistory().map((e) => [e.title, e.message])).toEqual([["Merge failed", "Head branch was modified"]]);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(callsOf("fetch_remote")).toEqual([]);
    expect(announced()).toEqual([]);
  });

  it("keeps a failed fetch after the merge to the log", async () => {
    core.merge_pr = outcome(true);
    core.fetch_remote = refuse("fetch_remote");
    await merge();
    await flush();
    expect(reported()).toEqual([]);
    expect(announced()).toHaveLength(1);
  });
});

describe("deleting the head branch", () => {
  it.each([
    ["the fetch answers", () => ""],
    ["the fetch fails", refuse("fetch_remote")],
  ])("fetches once GitHub has settled and then announces the branches, when %s", async (_name, fetch) => {
    vi.useFakeTimers();
    core.delete_remote_branch = () => ({ deleted: true });
    core.fetch_remote = fetch;
    await deleteHeadBranch(REPO, "topic");
    expect(callsOf("delete_remote_branch")).toEqual([{ repoPath: REPO, remote: "origin", branch: "topic", force: false }]);
    expect(toasts.success).toHaveBeenCalledWith("Branch deleted", { description: 'Remote branch "topic" deleted.' });
    await vi.advanceTimersByTimeAsync(BRANCH_DELETE_SETTLE_MS - 1);
    expect(callsOf("fetch_remote")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    expect(callsOf("fetch_remote")).toEqual([{ repoPath: REPO }]);
    expect(announced()).toEqual([["sidebar-core", "log", "status"]]);
    expect(reported()).toEqual([]);
  });
});

describe("adding to a project", () => {
  const project: T.OrgProject = { id: "P1", title: "Roadmap" } as T.OrgProject;
  const linked = { itemId: "I1", projectId: "P1", projectTitle: "Roadmap", projectUrl: "u", status: "Todo" };

  it("answers the items GitHub holds after the addition, and says so only then", async () => {
    core.add_issue_to_project = () => ({ itemId: "I1" });
    core.list_issue_project_data = () => ({ orgProjects: [project], linkedItems: [linked] });
    expect(await addToProject(REPO, 42, project)).toEqual([linked]);
    expect(callsOf("add_issue_to_project")).toEqual([{ repoPath: REPO, projectId: "P1", issueNumber: 42 }]);
    expect(toasts.success).toHaveBeenCalledWith("Added to project", { description: "Roadmap" });
  });

  it("reports the addition as failed, once, when its items cannot be read again", async () => {
    core.add_issue_to_project = () => ({ itemId: "I1" });
    core.list_issue_project_data = refuse("list_issue_project_data");
    await expect(addToProject(REPO, 42, project)).rejects.toBeInstanceOf(CommandFailure);
    expect(reported()).toEqual(["Failed to add to project"]);
    expect(toasts.success).not.toHaveBeenCalled();
  });
});
