import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as T from "@/lib/types";
import { resetQueriesForTests } from "@/lib/query";
import { calls, installFakeCore, type Handlers } from "@/test/fakeCore";
import { GithubArea } from "./GithubArea";
import { byText, click, renderInto, settle, unmountAll } from "./testRender";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

const settings = (fields: Partial<T.GithubRepoSettings>) =>
  ({ hasIssues: true, archived: false, permissions: { admin: false, push: true, pull: true, maintain: null, triage: null }, ...fields }) as T.GithubRepoSettings;

const tabs = (container: HTMLElement) => [...container.querySelectorAll('[role="tab"]')].map((t) => t.textContent);
const activeTab = (container: HTMLElement) => container.querySelector('[role="tab"][aria-selected="true"]')?.textContent;

let handlers: Handlers;
beforeEach(() => {
  localStorage.clear();
  // Answers held by the query cache belong to the previous test's core.
  resetQueriesForTests();
  handlers = installFakeCore({
    get_repo_settings: () => settings({}),
    list_repo_events: () => [],
    get_overview_stats: () => Promise.reject(new Error("offline")),
    get_org_billing: () => null,
  });
});
afterEach(unmountAll);

describe("GithubArea", () => {
  it("without a token says how to set one and asks GitHub nothing", async () => {
    const { container } = renderInto(<GithubArea repoPath={REPO} onClose={() => {}} hasToken={false} />);
    await settle();
    expect(container.textContent).toContain("GitHub Integration");
    expect(container.textContent).toContain("Configure one in Settings under the githubAccessToken key.");
    expect(calls()).toEqual([]);
  });

  it("shows Issues until settings say there are none, and Settings only to admins", async () => {
    let answer = (_: unknown) => {};
    handlers.get_repo_settings = () => new Promise((resolve) => (answer = resolve));
    const { container } = renderInto(<GithubArea repoPath={REPO} onClose={() => {}} hasToken initialTab="issues" />);
    await settle();
    expect(tabs(container)).toEqual(["Overview", "Issues", "Pull Requests", "Actions", "Releases", "Billing"]);
    expect(activeTab(container)).toBe("Issues");
    answer(settings({ hasIssues: false, permissions: { admin: true, push: true, pull: true, maintain: true, triage: true } }));
    await settle();
    expect(tabs(container)).toEqual(["Overview", "Pull Requests", "Actions", "Releases", "Billing", "Settings"]);
    expect(activeTab(container)).toBe("Overview");
  });

  it("navigates from the activity feed, but not to a hidden tab", async () => {
    handlers.get_repo_settings = () => settings({ hasIssues: false });
    handlers.list_repo_events = () => [
      { id: "1", eventType: "IssuesEvent", actorLogin: "ann", createdAt: new Date().toISOString(), payload: { action: "opened", issue: { number: 5, title: "Bug" } } },
      { id: "2", eventType: "PullRequestEvent", actorLogin: "bo", createdAt: new Date().toISOString(), payload: { action: "opened", number: 6, pull_request: { title: "Fix" } } },
    ];
    const onTabChange = vi.fn();
    const { container } = renderInto(<GithubArea repoPath={REPO} onClose={() => {}} hasToken onTabChange={onTabChange} />);
    await settle();
    click(byText(container, "#5", "button"));
    await settle();
    expect(activeTab(container)).toBe("Overview");
    click(byText(container, "#6", "button"));
    await settle();
    expect(activeTab(container)).toBe("Pull Requests");
    expect(onTabChange).toHaveBeenLastCalledWith("prs");
    expect(localStorage.getItem(`korvane:githubTab:${REPO}`)).toBe("prs");
  });

  it("moves to the host's tab when the host's navigation key changes", async () => {
    const { container, rerender } = renderInto(<GithubArea repoPath={REPO} onClose={() => {}} hasToken externalNavKey={0} />);
    await settle();
    expect(activeTab(container)).toBe("Overview");
    rerender(<GithubArea repoPath={REPO} onClose={() => {}} hasToken initialTab="billing" externalNavKey={1} />);
    await settle();
    expect(activeTab(container)).toBe("Billing");
    expect(container.textContent).toContain("Billing data not available");
  });

  it("shows the archived banner under the tab bar", async () => {
    handlers.get_repo_settings = () => settings({ archived: true });
    const { container } = renderInto(<GithubArea repoPath={REPO} onClose={() => {}} hasToken />);
    await settle();
    expect(container.textContent).toContain("This repository is archived and read-only. All mutation actions are disabled.");
  });
});
