import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: { command: string; args: Record<string, unknown> }[] = [];
let answer: (command: string, args: Record<string, unknown>) => unknown;

vi.mock("@/data/issues", () => ({
  issueCall: (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    try {
      return Promise.resolve(answer(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  },
}));

const { createIssue } = await import("./IssueCreatePane");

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
  calls.length = 0;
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
    const { issue, failed } = await createIssue("/r", form);
    expect(issue.issueType?.name).toBe("Bug");
    expect(failed).toEqual([
      { step: "milestone", name: "Frozen" },
      { step: "project", name: "Triage" },
    ]);
    expect(calls.map((c) => c.command)).toEqual(["create_issue", "update_issue", "set_issue_type", "add_issue_to_project", "add_issue_to_project"]);
    expect(calls[0].args).toEqual({ repoPath: "/r", title: "New", body: "Text", labels: ["bug"], assignees: ["octocat"] });
    expect(calls[1].args).toMatchObject({ number: 31, milestone: 2, title: null, labels: null, assignees: null, state: null });
    expect(calls[3].args).toEqual({ repoPath: "/r", projectId: "P1", issueNumber: 31 });
  });

  it("sends no follow-up when nothing extra was chosen, and none after a failed creation", async () => {
    answer = () => made;
    expect((await createIssue("/r", { ...form, milestone: null, typeName: null, projects: [] })).failed).toEqual([]);
    expect(calls.map((c) => c.command)).toEqual(["create_issue"]);
    calls.length = 0;
    answer = () => {
      throw new Error("Failed to create issue: 410 Issues are disabled");
    };
    await expect(createIssue("/r", form)).rejects.toThrow("Issues are disabled");
    expect(calls.map((c) => c.command)).toEqual(["create_issue"]);
  });
});
