import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearErrorHistory, errorHistory, resetErrorHistoryForTests } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { REFRESH_EVENT } from "@/lib/refresh";
import type * as T from "@/lib/types";
import { calls, callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { GithubDataContext, GithubNavContext, type GithubData } from "../data/context";
import { click, renderInto, settle, unmountAll } from "../testRender";
import { IssueDetailPane } from "./IssueDetailPane";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

const issue: T.GithubIssue = {
  number: 5,
  title: "Crash on start",
  body: "It crashes.",
  state: "open",
  htmlUrl: "https://github.com/o/r/issues/5",
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  closedAt: null,
  author: { login: "octocat", avatarUrl: "" },
  assignees: [],
  labels: [],
  milestone: { number: 3, title: "v1.0", state: "open", dueOn: null, openIssues: 1, closedIssues: 0 },
  comments: 0,
  issueType: null,
  subIssuesSummary: null,
};

function data(): GithubData {
  const none = async () => {};
  return {
    repoSettings: { archived: false } as T.GithubRepoSettings,
    collaborators: [{ login: "erin", avatarUrl: "", name: "Erin" }],
    collaboratorsLoading: false,
    fetchCollaborators: none,
    repoLabels: [],
    fetchRepoLabels: none,
    milestones: [],
    fetchMilestones: none,
    issues: [],
    fetchIssues: none,
    branches: [{ name: "feature/current" }, { name: "main" }, { name: "develop" }],
    fetchBranches: none,
  } as unknown as GithubData;
}

let onChanged: ReturnType<typeof vi.fn<(issue?: T.GithubIssue | null) => void>>;

function render() {
  return renderInto(
    <GithubDataContext.Provider value={data()}>
      <GithubNavContext.Provider value={() => {}}>
        <IssueDetailPane repoPath={REPO} issue={issue} onBack={() => {}} onIssueChanged={onChanged} />
      </GithubNavContext.Provider>
    </GithubDataContext.Provider>,
  ).container;
}

const section = (c: HTMLElement, name: string) => c.querySelector<HTMLElement>(`section[aria-label="${name}"]`)!;
const buttonNamed = (c: ParentNode, name: string) =>
  [...c.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name);

/** What the pane reads besides the issue: nobody's comments, types, relations or projects. */
const ISSUE_CORE: Handlers = {
  list_issue_comments_for_issue: () => [],
  get_authenticated_user: () => "erin",
  list_issue_types: () => [],
  get_parent_issue: () => null,
  list_sub_issues: () => [],
  list_linked_prs: () => [],
  list_issue_project_data: () => ({ linkedItems: [], orgProjects: [] }),
};

let updateIssue: (args: Record<string, unknown>) => unknown;

/** The titles of the failures reported so far (each once, by whoever reports it). */
const reported = () => errorHistory().map((e) => e.title);

function type(area: HTMLTextAreaElement, text: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setValue.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  resetQueriesForTests();
  resetErrorHistoryForTests();
  clearErrorHistory();
  onChanged = vi.fn();
  updateIssue = (args) => ({ ...issue, ...(args.clearMilestone ? { milestone: null } : {}) });
  installFakeCore({
    ...ISSUE_CORE,
    update_issue: (args) => updateIssue(args),
  });
});

afterEach(() => unmountAll());

describe("issue detail side panel", () => {
  it("takes the user off the assignees again when assigning fails", async () => {
    let refuse!: (e: unknown) => void;
    updateIssue = () => new Promise((_, reject) => (refuse = reject));
    const c = render();
    await settle();
    expect(c.textContent).toContain("No relationships");
    click(buttonNamed(c, "Assign to me"));
    await settle();
    expect(section(c, "Assignees").textContent).toContain("erin");
    expect(callsOf("update_issue")[0]).toMatchObject({ number: 5, assignees: ["erin"], labels: null, milestone: null, state: null });
    refuse(new CommandFailure("update_issue", { code: "http", message: "Forbidden" }));
    await settle();
    expect(section(c, "Assignees").textContent).toContain("No one assigned");
    expect(onChanged).not.toHaveBeenCalled();
    expect(reported()).toEqual(["Failed to assign"]);
  });

  it("shows why the projects could not be read where they would be, and reads them again from the picker", async () => {
    let refuse = true;
    installFakeCore({
      ...ISSUE_CORE,
      list_issue_project_data: () => {
        if (refuse) throw new CommandFailure("list_issue_project_data", { code: "GIT_FAILURE", message: "Failed to list projects: GraphQL HTTP 502 Bad Gateway: " });
        return { linkedItems: [], orgProjects: [{ id: "P1", title: "Roadmap", url: "https://github.com/orgs/o/projects/1", number: 1 }] };
      },
    });
    const c = render();
    await settle();
    const projects = section(c, "Projects");
    expect(projects.textContent).toContain("Failed to list projects: GraphQL HTTP 502 Bad Gateway");
    expect(projects.textContent).not.toContain("None yet");
    expect(projects.textContent).not.toContain("Loading");

    refuse = false;
    click(buttonNamed(projects, "Edit projects"));
    await settle();
    expect(projects.textContent).toContain("Roadmap");
    expect(projects.textContent).toContain("None yet");
    expect(projects.textContent).not.toContain("Failed to list projects");
  });

  it("removes the milestone with an explicit clear, not a null that changes nothing", async () => {
    const c = render();
    await settle();
    click(buttonNamed(section(c, "Milestone"), "Edit milestone"));
    click(buttonNamed(c, "Clear milestone"));
    expect(section(c, "Milestone").textContent).toContain("No milestone");
    await settle();
    const sent = callsOf("update_issue");
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ number: 5, clearMilestone: true, milestone: null, labels: null, assignees: null });
    expect(onChanged).toHaveBeenCalledWith(expect.objectContaining({ milestone: null }));
  });
});

describe("comments", () => {
  it("reads the comments again after posting one, and keeps the text of one GitHub refuses", async () => {
    const posted: T.IssueComment[] = [];
    let refuse = false;
    installFakeCore({
      ...ISSUE_CORE,
      list_issue_comments_for_issue: () => [...posted],
      create_comment_on_issue: (args) => {
        if (refuse) throw new CommandFailure("create_comment_on_issue", { code: "http", message: "Locked" });
        posted.push({ id: posted.length + 1, body: String(args.body), user: { login: "erin", avatarUrl: "" }, createdAt: "2026-01-02T00:00:00Z" } as T.IssueComment);
        return null;
      },
    });
    const c = render();
    await settle();
    expect(c.textContent).toContain("No comments yet.");
    const area = c.querySelector<HTMLTextAreaElement>("textarea")!;
    type(area, "Seen it too");
    click(buttonNamed(c, "Comment"));
    await settle();
    expect(callsOf("create_comment_on_issue")).toEqual([{ repoPath: REPO, issueNumber: 5, body: "Seen it too" }]);
    expect(c.querySelectorAll('[data-testid="issue-comment"]')).toHaveLength(1);
    expect(c.textContent).toContain("Seen it too");
    expect(area.value).toBe("");
    // The list was asked for after the write, not answered from the read on opening.
    const order = calls().map((x) => x.cmd).filter((cmd) => cmd.includes("comment"));
    expect(order).toEqual(["list_issue_comments_for_issue", "create_comment_on_issue", "list_issue_comments_for_issue"]);

    refuse = true;
    type(area, "Again");
    click(buttonNamed(c, "Comment"));
    await settle();
    expect(area.value).toBe("Again");
    expect(c.querySelectorAll('[data-testid="issue-comment"]')).toHaveLength(1);
    expect(reported()).toEqual(["Failed to add comment"]);
  });

  it("asks for the comments again when the issue is opened again", async () => {
    render();
    await settle();
    unmountAll();
    render();
    await settle();
    expect(callsOf("list_issue_comments_for_issue")).toHaveLength(2);
    // The signed-in user and the issue types are the repository's: read once.
    expect(callsOf("get_authenticated_user")).toHaveLength(1);
    expect(callsOf("list_issue_types")).toHaveLength(1);
  });
});

describe("a branch for the issue", () => {
  it("starts at the default branch unless the user picks another start", async () => {
    installFakeCore({
      ...ISSUE_CORE,
      get_default_base_branch: () => "main",
      create_branch_from_issue: () => "issue-5-crash-on-start",
      get_issue: () => issue,
    });
    const c = render();
    await settle();
    click(buttonNamed(c, "Create Branch"));
    await settle();
    const start = document.querySelector<HTMLSelectElement>('select[aria-label="Start from"]')!;
    expect([...start.options].map((o) => o.textContent)).toEqual(["main (default)", "develop", "feature/current"]);
    expect(start.value).toBe("main");
    click(buttonNamed(document, "Create"));
    await settle();
    expect(callsOf("create_branch_from_issue")).toEqual([
      { repoPath: REPO, issueNumber: 5, issueTitle: "Crash on start", checkout: true, assignToSelf: true, startPoint: "main" },
    ]);
    // The branch lists and the log show the new branch; the issue, now assigned, is read again.
    expect(emitted(REFRESH_EVENT)).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "status", "log", "github", "stacks"] }]);
    expect(callsOf("get_issue")).toEqual([{ repoPath: REPO, number: 5 }]);
    expect(onChanged).toHaveBeenCalledWith(issue);

    click(buttonNamed(c, "Create Branch"));
    await settle();
    const again = document.querySelector<HTMLSelectElement>('select[aria-label="Start from"]')!;
    again.value = "develop";
    again.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    click(buttonNamed(document, "Create"));
    await settle();
    expect(callsOf("create_branch_from_issue")[1]).toMatchObject({ startPoint: "develop" });
  });
});
