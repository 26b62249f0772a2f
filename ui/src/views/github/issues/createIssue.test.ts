import { beforeEach, describe, expect, it, vi } from "vitest";
import { createIssue } from "@/data/issues";
import { clearErrorHistory, errorHistory, resetErrorHistoryForTests } from "@/lib/errors";
import { calls, installFakeCore } from "@/test/fakeCore";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

let answer: (command: string, args: Record<string, unknown>) => unknown;
const WRITES = ["create_issue", "update_issue", "set_issue_type", "add_issue_to_project"];
const sent = () => calls().filter((c) => WRITES.includes(c.cmd));
const commands = () => sent().map((c) => c.cmd);
const install = () => installFakeCore(Object.fromEntries(WRITES.map((command) => [command, (args: Record<string, unknown>) => answer(command, args)])));

const made = { number: 31, title: "New", milestone: null, issueType: null };
const form = {
  title: "New",
  body: "Text",
  labels: ["bug"],
  assignees: ["octocat"],
  milestone: { number: 2, title: "Frozen" },
  typeName: "Bug",
  projects: [
    { id: "P1", title: "Roadmap", url: "", number: 1 },
    { id: "P2", title: "Triage", url: "", number: 2 },
  ],
};

beforeEach(() => {
  install();
  resetErrorHistoryForTests();
  clearErrorHistory();
});

describe("creating an issue", () => {
  it("keeps the issue and names each follow-up that failed", async () => {
    answer = (command, args) => {
      if (command === "create_issue") return made;
      if (command === "update_issue") throw { code: "http", message: "Validation Failed" };
      if (command === "set_issue_type") return { ...made, issueType: { id: 1, name: "Bug", color: "red" } };
      if (command === "add_issue_to_project" && args.projectId === "P2") throw new Error("no access");
      return { itemId: "X" };
    };
    const { issue, failed } = await createIssue("/r", form, "Failed to create issue");
    expect(issue.issueType?.name).toBe("Bug");
    expect(failed).toEqual([
      { step: "milestone", name: "Frozen" },
      { step: "project", name: "Triage" },
    ]);
    expect(commands()).toEqual(["create_issue", "update_issue", "set_issue_type", "add_issue_to_project", "add_issue_to_project"]);
    expect(sent()[0].args).toEqual({ repoPath: "/r", title: "New", body: "Text", labels: ["bug"], assignees: ["octocat"] });
    expect(sent()[1].args).toMatchObject({ number: 31, milestone: 2, title: null, labels: null, assignees: null, state: null });
    expect(sent()[3].args).toEqual({ repoPath: "/r", projectId: "P1", issueNumber: 31 });
    // The caller names the follow-ups in one warning; none is reported on its own.
    expect(errorHistory()).toEqual([]);
  });

  it("sends no follow-up when nothing extra was chosen, and none after a failed creation", async () => {
    answer = () => made;
    expect((await createIssue("/r", { ...form, milestone: null, typeName: null, projects: [] }, "Failed to create issue")).failed).toEqual([]);
    expect(commands()).toEqual(["create_issue"]);
    install();
    answer = () => {
      throw new Error("Failed to create issue: 410 Issues are disabled");
    };
    await expect(createIssue("/r", form, "Failed to create issue")).rejects.toThrow("Issues are disabled");
    expect(commands()).toEqual(["create_issue"]);
    expect(errorHistory().map((e) => e.title)).toEqual(["Failed to create issue"]);
  });
});
