import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readCommand, resetQueriesForTests } from "@/lib/query";
import { REFRESH_EVENT } from "@/lib/refresh";
import { callsOf, fireEvent, installFakeCore } from "@/test/fakeCore";
import { renderInto, settle, unmountAll } from "@/views/github/testRender";
import { readIssueComments, readIssueProjects, readIssueRelations, readIssueTypes, useAuthenticatedUser } from "./issues";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

beforeEach(() => {
  resetQueriesForTests();
  installFakeCore({
    get_authenticated_user: () => "erin",
    list_issue_types: () => [{ id: "T1", name: "Bug", color: "RED", description: null }],
    list_issue_comments_for_issue: () => [],
    get_parent_issue: () => null,
    list_sub_issues: () => [],
    list_linked_prs: () => [],
    list_issue_project_data: () => ({ linkedItems: [], orgProjects: [] }),
  });
});

afterEach(() => unmountAll());

const announce = () => fireEvent(REFRESH_EVENT, { repoPath: REPO, reason: "fs-changed", scopes: ["github"] });

describe("reads of the issues tab", () => {
  // What describes the repository is shared until a refresh says it is stale; what belongs to
  // one issue is GitHub's to change at any time, so each visit asks again.
  it.each([
    { what: "issue types", command: "list_issue_types", read: () => readIssueTypes(REPO), shared: true },
    { what: "comments", command: "list_issue_comments_for_issue", read: () => readIssueComments(REPO, 5), shared: false },
    { what: "projects", command: "list_issue_project_data", read: () => readIssueProjects(REPO, 5), shared: false },
    { what: "parent", command: "get_parent_issue", read: () => readIssueRelations(REPO, 5), shared: false },
  ])("$what: a second read asks the core again unless shared, and a read after a refresh always does", async ({ command, read, shared }) => {
    await read();
    await read();
    const before = shared ? 1 : 2;
    expect(callsOf(command)).toHaveLength(before);
    announce();
    await read();
    expect(callsOf(command)).toHaveLength(before + 1);
  });

  it("asks for the signed-in user once for every view that shows it", async () => {
    function Login() {
      return createElement("span", null, useAuthenticatedUser(REPO) ?? "nobody");
    }
    const first = renderInto(createElement(Login)).container;
    const second = renderInto(createElement(Login)).container;
    // The repository settings ask for it by the same key.
    const settings = readCommand("get_authenticated_user", { repoPath: REPO });
    await settle();
    expect(await settings).toBe("erin");
    expect(first.textContent).toBe("erin");
    expect(second.textContent).toBe("erin");
    expect(callsOf("get_authenticated_user")).toEqual([{ repoPath: REPO }]);
  });

  it("reads a relationship GitHub does not answer as none, and the others as they are", async () => {
    installFakeCore({
      get_parent_issue: () => {
        throw new Error("502");
      },
      list_sub_issues: () => [{ number: 7, title: "Part", state: "open", htmlUrl: "" }],
      list_linked_prs: () => null,
    });
    expect(await readIssueRelations(REPO, 5)).toEqual({ parent: null, subs: [{ number: 7, title: "Part", state: "open", htmlUrl: "" }], prs: [] });
  });
});
