// The area's lists over the real data context: what a write here does to every list and count
// it changes, and what a tab shows when GitHub refuses a read.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearErrorHistory, errorHistory } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { flushQueryPersist } from "@/lib/queryPersist";
import type * as T from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { settle as settleTimers } from "@/test/render";
import { GithubNavContext } from "./data/context";
import { GithubDataProvider } from "./data/GithubDataProvider";
import { TRACK_WINDOW_MS } from "./data/tracker";
// Loaded before the view asks for it lazily, so that opening an issue draws it at once.
import "./issues/IssueDetailPane";
import { IssuesView } from "./issues/IssuesView";
import { resetReadFailuresForTests } from "./ReadFailure";
import { GithubBilling } from "./billing/GithubBilling";
import { ReleasesView } from "./releases/ReleasesView";
import { byText, click, renderInto, unmountAll } from "./testRender";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

function issue(number: number, state: "open" | "closed"): T.GithubIssue {
  return {
    number,
    title: `Issue ${number}`,
    body: "",
    state,
    htmlUrl: `https://github.com/o/r/issues/${number}`,
    createdAt: `2026-01-0${number}T00:00:00Z`,
    updatedAt: `2026-01-0${number}T00:00:00Z`,
    closedAt: state === "closed" ? "2026-01-09T00:00:00Z" : null,
    author: { login: "octocat", avatarUrl: "" },
    assignees: [],
    labels: [],
    milestone: null,
    comments: 0,
    issueType: null,
    subIssuesSummary: null,
  };
}

/** What the issue's page reads besides the issue. */
const ISSUE_PAGE: Handlers = {
  list_issue_comments_for_issue: () => [],
  get_authenticated_user: () => "octocat",
  list_issue_types: () => [],
  get_parent_issue: () => null,
  list_sub_issues: () => [],
  list_linked_prs: () => [],
  list_issue_project_data: () => ({ linkedItems: [], orgProjects: [] }),
  list_repo_labels: () => [],
  list_milestones: () => [],
  list_collaborators: () => [],
  get_repo_settings: () => ({ hasIssues: true, archived: false, permissions: null }),
  get_branches: () => ({ branches: [] }),
};

/** A GitHub holding `issues`, whose lists answer what it holds now and whose edits change it. */
function githubWith(issues: T.GithubIssue[]): Handlers {
  const held = new Map(issues.map((i) => [i.number, i]));
  return {
    ...ISSUE_PAGE,
    list_issues: ({ state }) => [...held.values()].filter((i) => i.state === (state ?? "open")),
    get_issue: ({ number }) => held.get(number as number),
    update_issue: ({ number, state }) => {
      const before = held.get(number as number)!;
      const after = state ? { ...before, state: state as "open" | "closed", closedAt: state === "closed" ? new Date().toISOString() : null } : before;
      held.set(after.number, after);
      return after;
    },
  };
}

function area(node: React.ReactNode) {
  return renderInto(
    <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO }}>
      <GithubDataProvider repoPath={REPO}>
        <GithubNavContext.Provider value={() => {}}>{node}</GithubNavContext.Provider>
      </GithubDataProvider>
    </RepoTabContext.Provider>,
  ).container;
}

const rowsOf = (c: HTMLElement) => [...c.querySelectorAll('[data-testid="issue-list"] button')].map((b) => b.textContent ?? "");
const buttonNamed = (c: ParentNode, name: string) =>
  [...c.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name);
const stateButtons = (c: HTMLElement) =>
  [...c.querySelectorAll<HTMLButtonElement>("button")].map((b) => b.textContent?.trim() ?? "").filter((t) => /(Open|Closed)$/.test(t) && t.length < 12);

beforeEach(() => {
  // A laid-out page: the virtual issue list draws its rows.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(56);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 800, bottom: 600, width: 800, height: 600, toJSON: () => ({}),
  } as DOMRect);
  localStorage.clear();
  resetQueriesForTests();
  clearErrorHistory();
  resetReadFailuresForTests();
});
afterEach(() => {
  unmountAll();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("issues closed here", () => {
  it("leave the open list and move the counts at once, and stay so after the window that kept them", async () => {
    vi.useFakeTimers();
    installFakeCore(githubWith([issue(1, "open"), issue(2, "open"), issue(3, "closed"), issue(4, "closed")]));
    const c = area(<IssuesView initialIssueNumber={null} navKey={0} resetKey={0} />);
    await settleTimers(8, 10);
    expect(stateButtons(c)).toEqual(["2 Open", "2 Closed"]);

    for (const number of [1, 2]) {
      click(byText(c, `Issue ${number}`));
      await settleTimers(8, 10);
      click(buttonNamed(c, "Close issue"));
      await settleTimers(8, 10);
      expect(rowsOf(c).some((row) => row.includes(`Issue ${number}`))).toBe(false);
    }
    expect(rowsOf(c)).toEqual([]);
    expect(stateButtons(c)).toEqual(["0 Open", "4 Closed"]);

    // The reloads after the writes, and the end of the window that kept the changed issues.
    await settleTimers(10, 1_000);
    await settleTimers(4, TRACK_WINDOW_MS);
    expect(rowsOf(c)).toEqual([]);
    expect(c.textContent).toContain("No issues found");
    expect(stateButtons(c)).toEqual(["0 Open", "4 Closed"]);

    click(buttonNamed(c, "4 Closed"));
    await settleTimers(8, 10);
    expect(rowsOf(c)).toHaveLength(4);
  });
});

describe("a read GitHub refuses", () => {
  const refusal = (status: number, code: string, text: string) => () => {
    throw new CommandFailure("list", { code, message: `GitHub HTTP ${status}: ${text}`, details: { httpStatus: status } });
  };
  const refusals: [number, string, string][] = [
    [401, "AUTH_ERROR", "Bad credentials"],
    [403, "PERMISSION_DENIED", "Resource not accessible by integration"],
    [502, "NETWORK_ERROR", "Bad Gateway"],
  ];

  it.each(refusals)("on Releases (%i) shows why, with Retry, and records it once", async (status, code, text) => {
    const core = installFakeCore({ ...ISSUE_PAGE, list_releases: refusal(status, code, text) });
    const c = area(<ReleasesView initialReleaseId={null} navKey={0} resetKey={0} />);
    await settleTimers(8, 10);
    const alert = c.querySelector('[role="alert"]');
    expect(alert?.textContent).toContain(`GitHub HTTP ${status}: ${text}`);
    expect(c.textContent).not.toContain("No releases yet");
    expect(errorHistory().map((e) => [e.title, e.code])).toEqual([["Failed to load releases", code]]);

    core.list_releases = () => [{ id: 7, tagName: "v1.0.0", name: "One", draft: false, prerelease: false, assets: [], author: { login: "o" } }];
    click(buttonNamed(c, "Retry"));
    await settleTimers(8, 10);
    expect(c.querySelector('[role="alert"]')).toBeNull();
    expect(c.textContent).toContain("One");
    expect(callsOf("list_releases").length).toBeGreaterThanOrEqual(2);
  });

  it.each(refusals)("on Billing (%i) shows why, with Retry, not that the organisation has no billing", async (status, code, text) => {
    installFakeCore({ ...ISSUE_PAGE, get_org_billing: refusal(status, code, text) });
    const c = area(<GithubBilling />);
    await settleTimers(8, 10);
    expect(c.querySelector('[role="alert"]')?.textContent).toContain(`GitHub HTTP ${status}: ${text}`);
    expect(c.textContent).not.toContain("Billing data not available");
    expect(buttonNamed(c, "Retry")).toBeDefined();
    expect(errorHistory().map((e) => [e.title, e.code])).toEqual([["Failed to load billing", code]]);
  });

  it("on issues keeps the cached list with the reason, and does not count it as none", async () => {
    installFakeCore(githubWith([issue(1, "open"), issue(3, "closed")]));
    area(<IssuesView initialIssueNumber={null} navKey={0} resetKey={0} />);
    await settleTimers(8, 10);
    flushQueryPersist();
    unmountAll();
    resetQueriesForTests();

    // Opened again later, with the token no longer allowed to read the issues.
    installFakeCore({ ...ISSUE_PAGE, list_issues: refusal(403, "PERMISSION_DENIED", "Resource not accessible by integration") });
    const c = area(<IssuesView initialIssueNumber={null} navKey={0} resetKey={0} />);
    await settleTimers(8, 10);
    expect(rowsOf(c)).toHaveLength(1);
    expect(stateButtons(c)).not.toContain("0 Open");
    expect(stateButtons(c)).not.toContain("0 Closed");
    expect(stateButtons(c)).toEqual(["Open", "Closed"]);
    expect(c.querySelector('[role="alert"]')?.textContent).toContain("GitHub HTTP 403");
    expect(buttonNamed(c, "Retry")).toBeDefined();
  });
});
