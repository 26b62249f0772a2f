import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearErrorHistory, errorHistory } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type * as T from "@/lib/types";
import { REFRESH_EVENT } from "@/lib/refresh";
import { callsOf, fireEvent, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, typeInto, unmountAll } from "@/test/render";
import { GithubDataContext, GithubNavContext, type GithubData } from "../data/context";
import { resetReadFailuresForTests } from "../ReadFailure";
import { PrDetail } from "./PrDetail";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

function pullRequest(fields: Partial<T.PullRequestRow> = {}): T.PullRequestRow {
  return {
    number: 42,
    title: "Add cache",
    body: "Adds the cache.",
    state: "OPEN",
    isDraft: false,
    headRefName: "feature/cache",
    baseRefName: "main",
    author: { login: "erin" },
    url: "https://github.com/octo/demo/pull/42",
    createdAt: "2024-05-01T12:00:00Z",
    updatedAt: "2024-05-01T12:00:00Z",
    additions: 10,
    deletions: 2,
    changedFiles: 3,
    reviewDecision: "",
    labels: [],
    comments: [],
    mergedAt: null,
    closedAt: null,
    assignees: [],
    requestedReviewers: [],
    milestone: { number: 3, title: "v1.0" },
    mergeable: true,
    mergeableState: "clean",
    autoMerge: null,
    ...fields,
  };
}

function detail(pr: T.PullRequestRow, more: Partial<T.PrDetail> = {}): T.PrDetail {
  return {
    pr,
    ci: {
      state: "success",
      totalCount: 1,
      checkRuns: [{ id: 9, name: "build", status: "completed", conclusion: "success", htmlUrl: null, startedAt: null, completedAt: null }],
      updatedAt: null,
    },
    reviews: [{ id: 1, user: { login: "bo" }, state: "APPROVED", body: "Looks good", submittedAt: null, htmlUrl: "" }],
    issueComments: [],
    reviewComments: [],
    linkedIssues: [],
    ...more,
  };
}

function githubData(fields: Partial<GithubData> = {}): GithubData {
  const none = async () => {};
  return {
    repoSettings: {
      allowMergeCommit: true,
      allowSquashMerge: true,
      allowRebaseMerge: true,
      allowAutoMerge: false,
      deleteBranchOnMerge: true,
      archived: false,
      mergeCommitTitle: "MERGE_MESSAGE",
      mergeCommitMessage: "PR_TITLE",
      squashMergeCommitMessage: "COMMIT_MESSAGES",
    } as T.GithubRepoSettings,
    collaborators: [{ login: "bo", avatarUrl: "", name: "Bo" }],
    collaboratorsLoading: false,
    fetchCollaborators: none,
    repoLabels: [],
    repoLabelsLoading: false,
    fetchRepoLabels: none,
    milestones: [{ number: 3, title: "v1.0", state: "open", dueOn: null, openIssues: 1, closedIssues: 1 }],
    milestonesLoading: false,
    fetchMilestones: none,
    issues: [],
    issuesLoading: false,
    fetchIssues: none,
    ...fields,
  } as GithubData;
}

let container: HTMLDivElement;
let root: Root;
let core: Handlers;
let onPrUpdated: ReturnType<typeof vi.fn<(pr?: T.PullRequestRow) => void>>;

function render(pr: T.PullRequestRow, data: GithubData = githubData()) {
  act(() =>
    root.render(
      <GithubDataContext.Provider value={data}>
        <GithubNavContext.Provider value={() => {}}>
          <PrDetail pr={pr} repoPath={REPO} onBack={() => {}} onPrUpdated={onPrUpdated} />
        </GithubNavContext.Provider>
      </GithubDataContext.Provider>,
    ),
  );
}

const text = () => container.textContent ?? "";
const button = (label: string) =>
  [...container.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label)!;

function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    el.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

beforeEach(() => {
  ({ container, root } = mount());
  onPrUpdated = vi.fn<(pr?: T.PullRequestRow) => void>();
  const pr = pullRequest();
  core = installFakeCore({
    get_pr_detail: () => detail(pr),
    list_issue_project_data: () => ({ orgProjects: [], linkedItems: [] }),
    update_issue: () => ({}),
    create_issue_comment: () => null,
    list_issue_comments: () => [
      { id: 5, user: { login: "erin" }, body: "Thanks all", createdAt: "2024-05-02T12:00:00Z", updatedAt: "", htmlUrl: "" },
    ],
    merge_pr: () => ({ mergeResult: { merged: true, message: null, sha: "abc" }, pr: pullRequest({ state: "MERGED", mergedAt: "2024-05-03T00:00:00Z" }) }),
    fetch_remote: () => "",
    remote_branch_exists: () => true,
  });
});

afterEach(() => {
  unmountAll();
  resetQueriesForTests();
});

describe("pull request detail", () => {
  it("loads the full record and shows checks, reviews, stats and the banner", async () => {
    render(pullRequest());
    expect(text()).toContain("Loading activity...");
    await settle();
    expect(callsOf("get_pr_detail")).toEqual([{ repoPath: REPO, prNumber: 42, headRef: "feature/cache" }]);
    expect(text()).toContain("1 check passed");
    expect(text()).toContain("This branch has no conflicts with the base branch");
    expect(text()).toContain("Activity (1)");
    expect(text()).toContain("bo");
    expect(text()).toContain("approved");
    expect(text()).toContain("3 files");
    expect(text()).toContain("2 participants");
  });

  it("clears a milestone by saying so, since a null milestone means leave it", async () => {
    render(pullRequest());
    await settle();
    click(button("Edit milestone"));
    click(button("Clear milestone"));
    await settle();
    const sent = callsOf("update_issue");
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ repoPath: REPO, number: 42, clearMilestone: true, milestone: null, title: null, labels: null });
    expect(text()).toContain("No milestone");
    expect(onPrUpdated).toHaveBeenCalledWith();
  });

  it("shows why the projects could not be read where they would be, not that there are none", async () => {
    core.list_issue_project_data = () => {
      throw new CommandFailure("list_issue_project_data", "Failed to list projects: GraphQL HTTP 502 Bad Gateway: ");
    };
    render(pullRequest());
    await settle();
    const projects = container.querySelector<HTMLElement>('section[aria-label="Projects"]')!;
    expect(projects.textContent).toContain("Failed to list projects: GraphQL HTTP 502 Bad Gateway");
    expect(projects.textContent).not.toContain("None yet");
    click(button("Edit projects"));
    expect(projects.textContent).toContain("Failed to list projects");
    expect(projects.textContent).not.toContain("No projects available");
  });

  it("puts the milestone back when its change fails", async () => {
    core.update_issue = () => {
      throw new CommandFailure("update_issue", "Failed to update issue: HTTP 403");
    };
    render(pullRequest());
    await settle();
    click(button("Edit milestone"));
    click(button("Clear milestone"));
    await settle();
    expect(text()).toContain("v1.0");
    expect(text()).not.toContain("No milestone");
  });

  it("merges with the trimmed commit text, then shows the branch as deleted without asking the remote", async () => {
    render(pullRequest());
    await settle();
    click([...container.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Commit message"))!);
    const title = container.querySelector<HTMLInputElement>('input[placeholder="Merge commit title"]')!;
    expect(title.value).toBe("Merge pull request #42 from feature/cache");
    typeInto(title, "  Merge the cache  ");
    typeInto(container.querySelector<HTMLTextAreaElement>('textarea[placeholder="Optional commit message body"]')!, "   ");
    click(button("Create merge commit"));
    await settle();
    expect(callsOf("merge_pr")).toEqual([
      { repoPath: REPO, prNumber: 42, method: "merge", commitTitle: "Merge the cache", commitMessage: null },
    ]);
    expect(callsOf("fetch_remote")).toEqual([{ repoPath: REPO }]);
    expect(onPrUpdated).toHaveBeenCalledWith(expect.objectContaining({ mergedAt: "2024-05-03T00:00:00Z" }));
    expect(text()).toContain("Branch deleted");
    expect(callsOf("remote_branch_exists")).toEqual([]);
  });

  it("offers no method menu when the repository allows only squash", async () => {
    const base = githubData();
    render(pullRequest(), githubData({ repoSettings: { ...base.repoSettings!, allowMergeCommit: false, allowRebaseMerge: false } }));
    await settle();
    expect(button("Squash and merge")).toBeTruthy();
    expect(button("Merge method")).toBeUndefined();
  });

  it("posts a comment and shows the conversation again", async () => {
    render(pullRequest());
    await settle();
    const box = container.querySelector<HTMLTextAreaElement>('textarea[placeholder="Add a comment…"]')!;
    expect(button("Comment").disabled).toBe(true);
    typeInto(box, "Thanks all");
    click(button("Comment"));
    await settle();
    expect(callsOf("create_issue_comment")).toEqual([{ repoPath: REPO, prNumber: 42, body: "Thanks all" }]);
    expect(box.value).toBe("");
    expect(text()).toContain("Thanks all");
  });

  it("expands a started check run to its steps, while a planned one opens nothing", async () => {
    const pr = pullRequest();
    core.get_pr_detail = () =>
      detail(pr, {
        ci: {
          state: "pending",
          totalCount: 2,
          checkRuns: [
            { id: 9, name: "build", status: "completed", conclusion: "success", htmlUrl: "https://github.com/o/r/runs/9", startedAt: null, completedAt: null },
            { id: 0, name: "deploy", status: "planned", conclusion: null, htmlUrl: null, startedAt: null, completedAt: null },
          ],
          updatedAt: null,
        },
      });
    core.get_job_steps = () => ({ id: 9, name: "build", status: "completed", conclusion: "success", htmlUrl: "", startedAt: null, completedAt: null, steps: [] });
    render(pr);
    await settle();
    expect(text()).toContain("0 of 2 checks in progress");
    const rows = [...container.querySelectorAll<HTMLElement>('[data-testid="pr-check-row"]')];
    expect(rows.map((r) => r.textContent?.includes("View logs"))).toEqual([true, false]);
    click(rows[1]);
    await settle();
    expect(callsOf("get_job_steps")).toEqual([]);
    click(rows[0]);
    await settle();
    expect(callsOf("get_job_steps")).toEqual([{ repoPath: REPO, jobId: 9 }]);
    expect(text()).toContain("No step details available");
  });

  it.each<[string, string, unknown, () => void, string[]]>([
    ["close", "update_pr_state", "HTTP 422", () => click(button("Close PR")), ["Failed to close PR"]],
    ["merge", "merge_pr", "HTTP 405", () => click(button("Create merge commit")), ["Merge failed"]],
    [
      "comment",
      "create_issue_comment",
      "HTTP 403",
      () => {
        typeInto(container.querySelector<HTMLTextAreaElement>('textarea[placeholder="Add a comment…"]')!, "Thanks");
        click(button("Comment"));
      },
      ["Failed to post comment"],
    ],
    // GitHub's refusal is told in the detail's own words, not as a plain failure besides.
    [
      "auto-merge of a clean pull request",
      "enable_pr_auto_merge",
      { code: "INTERNAL", message: "Pull request is in clean status", details: { reason: "alreadyMergeable" } },
      () => click(button("Enable auto-merge")),
      ["Auto-merge not needed"],
    ],
  ])("reports a refused %s once", async (_name, cmd, rejection, trigger, titles) => {
    core[cmd] = () => {
      throw new CommandFailure(cmd, rejection);
    };
    clearErrorHistory();
    const base = githubData();
    render(pullRequest(), githubData({ repoSettings: { ...base.repoSettings!, allowAutoMerge: true } }));
    await settle();
    trigger();
    await settle();
    expect(callsOf(cmd)).toHaveLength(1);
    expect(errorHistory().map((e) => e.title)).toEqual(titles);
    expect(onPrUpdated).not.toHaveBeenCalled();
  });

  it("keeps outside label colours out of CSS", async () => {
    render(pullRequest({ labels: [{ name: "evil", color: "red;background:url(https://x/)" }, { name: "bug", color: "d73a4a" }] }));
    await settle();
    const chips = [...container.querySelectorAll<HTMLElement>('section[aria-label="Labels"] span[style]')];
    expect(chips.map((c) => c.getAttribute("style"))).toEqual([
      "background-color: #88888820; color: #888888; border-color: #88888840;",
      "background-color: #d73a4a20; color: #d73a4a; border-color: #d73a4a40;",
    ]);
  });
});

describe("pull request detail read from GitHub", () => {
  const badGateway = () => {
    throw new CommandFailure("get_pr_detail", { code: "NETWORK_ERROR", message: "Failed to load pull request: GitHub HTTP 502 Bad Gateway" });
  };
  const announcePrs = () =>
    act(() => fireEvent(REFRESH_EVENT, { repoPath: REPO, reason: "user-refresh", scopes: ["prs"] }));

  it("says why a record GitHub did not give is missing, with Retry, instead of drawing an empty pull request", async () => {
    clearErrorHistory();
    resetReadFailuresForTests();
    core.get_pr_detail = badGateway;
    render(pullRequest({ mergeable: null, mergeableState: null }));
    await settle();

    const alert = container.querySelector('[role="alert"]');
    expect(alert?.textContent).toContain("GitHub HTTP 502 Bad Gateway");
    for (const empty of ["No activity yet", "No linked issues", "Checking", "Loading activity", "Loading stats"]) {
      expect([empty, text().includes(empty)]).toEqual([empty, false]);
    }
    expect(errorHistory()).toHaveLength(1);
    expect(errorHistory()[0]).toMatchObject({ title: "Failed to load pull request #42", code: "NETWORK_ERROR", repoName: "demo" });

    // Asked again by the poll or a refresh, the same failure is not recorded twice.
    click(button("Retry"));
    await settle();
    expect(callsOf("get_pr_detail")).toHaveLength(2);
    expect(errorHistory()).toHaveLength(1);

    core.get_pr_detail = () => detail(pullRequest());
    click(button("Retry"));
    await settle();
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(text()).toContain("Activity (1)");
    expect(text()).toContain("No linked issues");
  });

  it("keeps what it showed when a later read fails, and says why", async () => {
    render(pullRequest());
    await settle();
    core.get_pr_detail = badGateway;
    announcePrs();
    await settle(3, 200);
    expect(text()).toContain("Activity (1)");
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("502 Bad Gateway");
  });

  it("reads the record again on a refresh of the pull requests, so new reviews and requests show", async () => {
    render(pullRequest());
    await settle();
    expect(text()).not.toContain("requested");
    const approved = { id: 2, user: { login: "cy" }, state: "APPROVED", body: "", submittedAt: null, htmlUrl: "" };
    core.get_pr_detail = () =>
      detail(pullRequest({ requestedReviewers: [{ login: "dee", avatarUrl: "" }] }), {
        reviews: [...detail(pullRequest()).reviews, approved],
      });
    announcePrs();
    await settle(3, 200);
    expect(callsOf("get_pr_detail")).toHaveLength(2);
    expect(text()).toContain("Activity (2)");
    expect(text()).toContain("cy");
    // Another announcement (a fetch elsewhere) reads once more, never twice for one.
    announcePrs();
    announcePrs();
    await settle(3, 200);
    expect(callsOf("get_pr_detail")).toHaveLength(3);
  });
});

