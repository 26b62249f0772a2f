import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearErrorHistory, errorHistory } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import type * as T from "@/lib/types";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { renderInto, settle, unmountAll } from "../../testRender";
import { pr as prRow } from "../testing";
import type { MergeMethod } from "./rules";
import { useMergeChoice } from "./useMergeChoice";
import { usePrActions } from "./usePrActions";
import { POLL_MS, usePrDetail } from "./usePrDetail";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

const settings = {
  allowMergeCommit: true,
  allowSquashMerge: true,
  allowRebaseMerge: true,
  allowAutoMerge: true,
  deleteBranchOnMerge: true,
  archived: false,
  mergeCommitTitle: "MERGE_MESSAGE",
  mergeCommitMessage: "PR_TITLE",
  squashMergeCommitMessage: "COMMIT_MESSAGES",
} as T.GithubRepoSettings;

const passing: T.CiStatus = {
  state: "success",
  totalCount: 1,
  checkRuns: [{ id: 9, name: "build", status: "completed", conclusion: "success", htmlUrl: null, startedAt: null, completedAt: null }],
  updatedAt: null,
};

function detailOf(pr: T.PullRequestRow, ci: T.CiStatus = passing): T.PrDetail {
  return { pr, ci, reviews: [], issueComments: [], reviewComments: [], linkedIssues: [] };
}

type Hooks = {
  detail: ReturnType<typeof usePrDetail>;
  choice: ReturnType<typeof useMergeChoice>;
  act: ReturnType<typeof usePrActions>;
};
const seen: { hooks?: Hooks } = {};
const hooks = () => seen.hooks!;
let onPrUpdated: ReturnType<typeof vi.fn<(pr?: T.PullRequestRow) => void>>;

/** The three hooks wired as the detail wires them, nothing drawn. */
function Probe({ input, repoSettings }: { input: T.PullRequestRow; repoSettings: T.GithubRepoSettings }) {
  const detail = usePrDetail(REPO, input);
  const choice = useMergeChoice(repoSettings, detail.record, detail.fullPr !== null);
  const actions = usePrActions({
    repoPath: REPO,
    detail,
    settings: repoSettings,
    method: choice.chosen,
    commitTitle: choice.commitTitle,
    commitMessage: choice.commitMessage,
    onPrUpdated,
  });
  useEffect(() => {
    seen.hooks = { detail, choice, act: actions };
  });
  return null;
}

async function mount(input: T.PullRequestRow, repoSettings = settings) {
  renderInto(<Probe input={input} repoSettings={repoSettings} />);
  await settle();
}

let core: Handlers;

beforeEach(() => {
  onPrUpdated = vi.fn<(pr?: T.PullRequestRow) => void>();
  seen.hooks = undefined;
  clearErrorHistory();
  core = installFakeCore({
    get_pr_detail: () => detailOf(prRow(42)),
    list_issue_project_data: () => ({ orgProjects: [], linkedItems: [] }),
    remote_branch_exists: () => true,
  });
});

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

describe("usePrDetail", () => {
  const merged = prRow(42, { state: "MERGED", mergedAt: "2026-01-02T00:00:00Z" });

  it.each<[string, T.PullRequestRow, () => unknown, boolean | null, number]>([
    ["an open pull request does not ask after its branch", prRow(42), () => true, true, 0],
    ["a merged one whose branch is there", merged, () => true, true, 1],
    ["a merged one whose branch is gone", merged, () => false, false, 1],
    [
      "a merged one whose branch cannot be asked after reads as unknown, not gone",
      merged,
      () => {
        throw new CommandFailure("remote_branch_exists", { code: "NETWORK_ERROR", message: "Could not reach remote 'origin'" });
      },
      null,
      1,
    ],
  ])("%s", async (_name, record, exists, shown, asked) => {
    core.get_pr_detail = () => detailOf(record);
    core.remote_branch_exists = exists;
    await mount(prRow(42));
    expect(hooks().detail.loading).toBe(false);
    expect(hooks().detail.branchExists).toBe(shown);
    expect(callsOf("remote_branch_exists")).toEqual(asked ? [{ repoPath: REPO, remote: "origin", branch: "feature/42" }] : []);
  });

  it("asks again while GitHub computes mergeability, once more when it settles, then stops", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const answers = [prRow(42, { mergeable: null }), prRow(42, { mergeable: null }), prRow(42, { mergeable: true })];
    core.get_pr_detail = () => detailOf(answers.shift() ?? prRow(42, { mergeable: true }));
    await mount(prRow(42));
    expect(callsOf("get_pr_detail")).toHaveLength(1);
    const tick = async () => {
      act(() => void vi.advanceTimersByTime(POLL_MS));
      await settle();
    };
    await tick();
    expect(callsOf("get_pr_detail")).toHaveLength(2);
    expect(hooks().detail.fullPr?.mergeable).toBeNull();
    await tick();
    // The third answer settles it, and its end asks for the record once more.
    expect(callsOf("get_pr_detail")).toHaveLength(4);
    expect(hooks().detail.fullPr?.mergeable).toBe(true);
    await tick();
    await tick();
    expect(callsOf("get_pr_detail")).toHaveLength(4);
  });

  it("shows the row with its lists read as empty until the record answers", async () => {
    let answer: (d: T.PrDetail) => void = () => {};
    core.get_pr_detail = () => new Promise<T.PrDetail>((resolve) => (answer = resolve));
    await mount(prRow(42, { assignees: undefined, requestedReviewers: undefined, title: "Row title" }));
    expect(hooks().detail.loading).toBe(true);
    expect(hooks().detail.record).toMatchObject({ title: "Row title", assignees: [], requestedReviewers: [] });
    answer(detailOf(prRow(42, { title: "Full title" })));
    await settle();
    expect(hooks().detail.loading).toBe(false);
    expect(hooks().detail.record.title).toBe("Full title");
    expect(hooks().detail.pr.title).toBe("Row title");
  });
});

describe("usePrActions", () => {
  it.each<[string, () => unknown, string, boolean]>([
    ["kept when GitHub takes it", () => ({}), "New title", true],
    [
      "taken back when GitHub refuses it",
      () => {
        throw new CommandFailure("update_issue", "HTTP 403");
      },
      "PR 42",
      false,
    ],
  ])("shows a new title at once, %s", async (_name, answer, after, told) => {
    let release: () => void = () => {};
    core.update_issue = () => new Promise<void>((resolve) => (release = resolve)).then(answer);
    await mount(prRow(42));
    act(() => hooks().act.title.start());
    act(() => hooks().act.title.setText("  New title "));
    let saved: Promise<void> = Promise.resolve();
    act(() => void (saved = hooks().act.title.save()));
    await settle();
    expect(hooks().detail.pr.title).toBe("New title");
    expect(hooks().act.title.saving).toBe(true);
    release();
    await act(() => saved);
    expect(hooks().detail.pr.title).toBe(after);
    expect(hooks().act.title.saving).toBe(false);
    // A refusal leaves the editor open with the text typed, to try again.
    expect(hooks().act.title.editing).toBe(!told);
    expect(callsOf("update_issue")).toEqual([expect.objectContaining({ number: 42, title: "New title", body: null })]);
    if (told) expect(onPrUpdated).toHaveBeenCalledWith(expect.objectContaining({ title: "New title" }));
    else expect(onPrUpdated).not.toHaveBeenCalled();
  });

  it.each([
    ["an unchanged title closes the editor", "PR 42", false],
    ["a blank one keeps it open", "   ", true],
  ])("sends nothing for a title not changed: %s", async (_name, text, editing) => {
    await mount(prRow(42));
    act(() => hooks().act.title.start());
    act(() => hooks().act.title.setText(text));
    await act(() => hooks().act.title.save());
    expect(hooks().act.title.editing).toBe(editing);
    expect(callsOf("update_issue")).toEqual([]);
  });

  it.each<[string, MergeMethod, boolean, Record<string, unknown>, boolean]>([
    ["a merge sends its trimmed text", "merge", true, { commitTitle: "Merge the cache", commitMessage: null }, false],
    ["a rebase sends none", "rebase", false, { commitTitle: null, commitMessage: null }, true],
  ])("%s, and the branch reads as the repository's setting leaves it", async (_name, method, deletes, text, branchLeft) => {
    core.merge_pr = () => ({ mergeResult: { merged: true, message: null, sha: "abc" }, pr: prRow(42, { state: "MERGED", mergedAt: "2026-01-02T00:00:00Z" }) });
    core.fetch_remote = () => "";
    await mount(prRow(42), { ...settings, deleteBranchOnMerge: deletes });
    act(() => hooks().choice.chooseMethod(method));
    act(() => hooks().choice.setCommitTitle("  Merge the cache "));
    act(() => hooks().choice.setCommitMessage("  "));
    await act(() => hooks().act.merge());
    expect(callsOf("merge_pr")).toEqual([{ repoPath: REPO, prNumber: 42, method, ...text }]);
    expect(hooks().detail.record.mergedAt).toBe("2026-01-02T00:00:00Z");
    expect(hooks().detail.branchExists).toBe(branchLeft);
    expect(hooks().act.merging).toBe(false);
  });

  it("keeps the record when GitHub answers without merging", async () => {
    core.merge_pr = () => ({ mergeResult: { merged: false, message: "Base branch was modified", sha: null }, pr: prRow(42) });
    await mount(prRow(42));
    await act(() => hooks().act.merge());
    expect(errorHistory().map((e) => [e.title, e.message])).toEqual([["Merge failed", "Base branch was modified"]]);
    expect(hooks().detail.record.state).toBe("OPEN");
    expect(onPrUpdated).not.toHaveBeenCalled();
  });

  it.each<[string, T.PrAutoMerge | null, string, Record<string, unknown>]>([
    ["turns auto-merge on by the chosen method", null, "enable_pr_auto_merge", { repoPath: REPO, prNumber: 42, mergeMethod: "SQUASH" }],
    ["turns it off when on", { mergeMethod: "merge", enabledBy: "erin" }, "disable_pr_auto_merge", { repoPath: REPO, prNumber: 42 }],
  ])("%s and shows GitHub's answer", async (_name, autoMerge, cmd, args) => {
    const changed = prRow(42, { autoMerge: autoMerge ? null : { mergeMethod: "squash", enabledBy: "erin" } });
    core.get_pr_detail = () => detailOf(prRow(42, { autoMerge }));
    core[cmd] = () => changed;
    await mount(prRow(42));
    act(() => hooks().choice.chooseMethod("squash"));
    await act(() => hooks().act.toggleAutoMerge());
    expect(callsOf(cmd)).toEqual([args]);
    expect(hooks().detail.record.autoMerge).toEqual(changed.autoMerge);
    expect(onPrUpdated).toHaveBeenCalledWith(changed);
    expect(hooks().act.autoBusy).toBe(false);
  });

  it.each([
    ["Pull request is in clean status", { reason: "alreadyMergeable" }, "Auto-merge not needed", "All checks have already passed"],
    ["Pull request is not in the correct state to enable auto-merge", { reason: "unavailable" }, "Auto-merge unavailable", "branch protection rules"],
    ["HTTP 502", { httpStatus: 502 }, "Failed to enable auto-merge", "HTTP 502"],
  ])("reports GitHub's refusal %j once, in the detail's words", async (message, details, title, said) => {
    core.enable_pr_auto_merge = () => {
      throw new CommandFailure("enable_pr_auto_merge", { code: "INTERNAL", message, details });
    };
    await mount(prRow(42));
    await act(() => hooks().act.toggleAutoMerge());
    expect(errorHistory().map((e) => e.title)).toEqual([title]);
    expect(errorHistory()[0].message).toContain(said);
    expect(hooks().detail.record.autoMerge).toBeNull();
  });

  it.each<[string, "markReady" | "close" | "reopen", string, Record<string, unknown>]>([
    ["ready", "markReady", "mark_pr_ready", { repoPath: REPO, prNumber: 42 }],
    ["close", "close", "update_pr_state", { repoPath: REPO, prNumber: 42, state: "closed" }],
    ["reopen", "reopen", "update_pr_state", { repoPath: REPO, prNumber: 42, state: "open" }],
  ])("%s: busy while it runs, then GitHub's answer is the record", async (_name, action, cmd, args) => {
    let release: () => void = () => {};
    const changed = prRow(42, { state: "CLOSED", title: "Answered" });
    core[cmd] = () => new Promise<void>((resolve) => (release = resolve)).then(() => changed);
    await mount(prRow(42));
    let done: Promise<void> = Promise.resolve();
    act(() => void (done = hooks().act[action]()));
    await settle();
    expect(hooks().act.stateBusy).toBe(true);
    release();
    await act(() => done);
    expect(callsOf(cmd)).toEqual([args]);
    expect(hooks().act.stateBusy).toBe(false);
    expect(hooks().detail.record.title).toBe("Answered");
    expect(onPrUpdated).toHaveBeenCalledWith(changed);
  });

  it("posts a comment, empties the box and reads the comments again; a refused post keeps the text", async () => {
    const comment = { id: 5, user: { login: "erin" }, body: "Thanks", createdAt: "2026-01-02T00:00:00Z", updatedAt: "", htmlUrl: "" };
    core.create_issue_comment = () => null;
    core.list_issue_comments = () => [comment];
    await mount(prRow(42));
    act(() => hooks().act.comment.setText("Thanks"));
    await act(() => hooks().act.comment.post());
    expect(callsOf("create_issue_comment")).toEqual([{ repoPath: REPO, prNumber: 42, body: "Thanks" }]);
    expect(hooks().act.comment.text).toBe("");
    expect(hooks().detail.issueComments).toEqual([comment]);

    core.create_issue_comment = () => {
      throw new CommandFailure("create_issue_comment", "HTTP 403");
    };
    act(() => hooks().act.comment.setText("Again"));
    await act(() => hooks().act.comment.post());
    expect(hooks().act.comment.text).toBe("Again");
    expect(callsOf("list_issue_comments")).toHaveLength(1);
  });
});
