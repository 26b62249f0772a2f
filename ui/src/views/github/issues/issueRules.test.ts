import { describe, expect, it } from "vitest";
import type * as T from "@/lib/types";
import {
  chipStyle,
  countFor,
  startPointOptions,
  countRequests,
  creationToast,
  filterOptions,
  linkedPrTone,
  matchesSearch,
  readSubview,
  relationships,
  shownIssues,
  storeSubview,
  typeColour,
} from "./issueRules";

function issue(number: number, fields: Partial<T.GithubIssue> = {}): T.GithubIssue {
  return {
    number,
    title: `Issue ${number}`,
    body: null,
    state: "open",
    htmlUrl: `https://github.com/o/r/issues/${number}`,
    createdAt: `2026-01-${String(number % 28 + 1).padStart(2, "0")}T10:00:00Z`,
    updatedAt: "2026-02-01T10:00:00Z",
    closedAt: null,
    author: { login: "octocat", avatarUrl: "" },
    assignees: [],
    labels: [],
    milestone: null,
    comments: 0,
    issueType: null,
    subIssuesSummary: null,
    ...fields,
  };
}

const label = (name: string, color = "d73a4a"): T.IssueLabel => ({ name, color, description: null });

describe("search", () => {
  const list = [
    issue(12),
    issue(120),
    issue(3, { title: "Log loses line 12" }),
    issue(4, { labels: [label("p12-urgent")] }),
    issue(5, { title: "Unrelated" }),
    issue(212, { title: "Other" }),
  ];
  it.each([
    ["12", [12, 120, 3, 4, 212]],
    ["#12", [12, 120]],
    ["  LOSES ", [3]],
    ["URGENT", [4]],
    ["", [12, 120, 3, 4, 5, 212]],
    ["nothing like it", []],
  ])("%j keeps %j", (text, numbers) => {
    expect(list.filter((i) => matchesSearch(i, text)).map((i) => i.number)).toEqual(numbers);
  });
});

describe("shown list", () => {
  const bug: T.IssueType = { id: 1, name: "Bug", color: "red" };
  const list = [
    issue(1, { createdAt: "2026-01-03T00:00:00Z", updatedAt: "2026-01-03T00:00:00Z", comments: 2, issueType: bug }),
    issue(2, { createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-09T00:00:00Z", comments: 2, author: { login: "hubot", avatarUrl: "" } }),
    issue(3, { createdAt: "2026-01-02T00:00:00Z", updatedAt: "2026-01-05T00:00:00Z", comments: 7, issueType: bug }),
  ];
  const none = { author: null, type: null, search: "" };

  it.each([
    ["newest", [1, 3, 2]],
    ["oldest", [2, 3, 1]],
    ["most-commented", [3, 1, 2]],
    ["least-commented", [1, 2, 3]],
    ["recently-updated", [2, 3, 1]],
    ["least-recently-updated", [1, 3, 2]],
  ] as const)("sorts by %s, equal keys keeping their order, without touching the input", (sort, numbers) => {
    const before = list.map((i) => i.number);
    expect(shownIssues(list, none, sort).map((i) => i.number)).toEqual(numbers);
    expect(list.map((i) => i.number)).toEqual(before);
  });

  it("narrows by author, type and search together", () => {
    expect(shownIssues(list, { ...none, author: "hubot" }, "newest").map((i) => i.number)).toEqual([2]);
    expect(shownIssues(list, { ...none, type: "Bug" }, "newest").map((i) => i.number)).toEqual([1, 3]);
    expect(shownIssues(list, { author: "octocat", type: "Bug", search: "#3" }, "newest").map((i) => i.number)).toEqual([3]);
  });

  it("offers the types in order of first appearance, the authors and labels sorted", () => {
    const options = filterOptions([
      issue(1, { issueType: { id: 2, name: "Task", color: "blue" }, labels: [label("ui"), label("bug")], author: { login: "zed", avatarUrl: "" } }),
      issue(2, { issueType: { id: 1, name: "Bug", color: "red" }, labels: [label("bug", "000000")] }),
      issue(3, { issueType: { id: 2, name: "Task", color: "blue" } }),
    ]);
    expect(options.types.map((t) => t.name)).toEqual(["Task", "Bug"]);
    expect(options.authors).toEqual(["octocat", "zed"]);
    expect(options.labels.map((l) => [l.name, l.color])).toEqual([
      ["bug", "d73a4a"],
      ["ui", "d73a4a"],
    ]);
  });
});

describe("counts", () => {
  const answer = [issue(1), issue(2, { author: { login: "hubot", avatarUrl: "" } }), issue(3)];
  it("counts every issue, or only the chosen author's", () => {
    expect(countFor(answer, null)).toBe(3);
    expect(countFor(answer, "hubot")).toBe(1);
    expect(countFor(answer, "nobody")).toBe(0);
    expect(countFor(null, null)).toBe(0);
  });
  it("asks for both states with the label and never the author", () => {
    expect(countRequests("/r", "bug")).toEqual([
      { repoPath: "/r", labels: "bug", assignee: null, milestone: null, state: "open" },
      { repoPath: "/r", labels: "bug", assignee: null, milestone: null, state: "closed" },
    ]);
  });
});

describe("relationships", () => {
  const ref = (number: number, state = "open"): T.SubIssueRef => ({ number, title: `Sub ${number}`, state, htmlUrl: "" });
  const pr = (number: number, state: string, isDraft = false): T.LinkedPr => ({ number, title: `PR ${number}`, state, url: "", isDraft });

  it("is empty without parent, sub-issues or pull requests", () => {
    expect(relationships(null, [], [], null).empty).toBe(true);
    expect(relationships(ref(1), [], [], null).empty).toBe(false);
  });

  it("marks sub-issues open or not, with the summary counts", () => {
    const r = relationships(null, [ref(2), ref(3, "closed"), ref(4, "CLOSED")], [], { total: 3, completed: 2 });
    expect(r.subIssues.map((s) => [s.ref.number, s.open])).toEqual([
      [2, true],
      [3, false],
      [4, false],
    ]);
    expect(r.subSummary).toBe("(2/3)");
    expect(relationships(null, [ref(2)], [], null).subSummary).toBeNull();
  });

  it.each([
    [pr(1, "merged"), "merged"],
    [pr(2, "MERGED", true), "merged"],
    [pr(3, "closed", true), "closed"],
    [pr(4, "open", true), "draft"],
    [pr(5, "OPEN"), "open"],
  ] as const)("gives pull request %# the tone %s", (p, tone) => {
    expect(linkedPrTone(p)).toBe(tone);
    expect(relationships(null, [], [p], null).prs[0].draftBadge).toBe(tone === "draft");
  });
});

describe("colours", () => {
  it("keeps a label colour out of CSS unless it is six hex digits", () => {
    expect(chipStyle("a2eeef", "50")).toEqual({ backgroundColor: "#a2eeef20", color: "#a2eeef", borderColor: "#a2eeef50" });
    expect(chipStyle("red;background:url(x)", "40")).toEqual({ backgroundColor: "#88888820", color: "#888888", borderColor: "#88888840" });
  });
  it("maps type colour names and greys anything else", () => {
    expect(typeColour("purple")).toBe("#a855f7");
    expect(typeColour("Blue")).toBe("#3b82f6");
    expect(typeColour("url(x)")).toBe("#6b7280");
    expect(typeColour("constructor")).toBe("#6b7280");
  });
});

describe("sub-view memory", () => {
  it("stores a detail only with its issue and reads back only sound values", () => {
    storeSubview("/repo", "detail", null);
    expect(readSubview("/repo")).toEqual({ view: "list" });
    storeSubview("/repo", "detail", issue(9));
    expect(readSubview("/repo")).toEqual({ view: "detail", issueNumber: 9 });
    storeSubview("/repo", "create", issue(9));
    expect(readSubview("/repo")).toEqual({ view: "create" });
    localStorage.setItem("korvane:issueSubview:/repo", JSON.stringify({ view: "detail", issueNumber: "9" }));
    expect(readSubview("/repo")).toEqual({ view: "list" });
    localStorage.setItem("korvane:issueSubview:/repo", "{not json");
    expect(readSubview("/repo")).toEqual({ view: "list" });
  });
});

describe("creation toast", () => {
  it("is a plain success only when every follow-up landed", () => {
    expect(creationToast([])).toEqual({ kind: "success", title: "Issue created" });
    expect(
      creationToast([
        { step: "milestone", name: "v1.0" },
        { step: "type", name: "Bug" },
        { step: "project", name: "Roadmap" },
      ]),
    ).toEqual({ kind: "warning", title: "Issue created with problems", description: "Not applied: milestone v1.0, type Bug, project Roadmap" });
  });
});

describe("where a branch for an issue starts", () => {
  it.each([
    ["the default branch first, the rest by name", [{ name: "zeta" }, { name: "main" }, { name: "alpha" }], "main", ["main", "alpha", "zeta"]],
    ["a default that is not yet a local branch is still offered", [{ name: "alpha" }], "main", ["main", "alpha"]],
    ["no default known: by name", [{ name: "b" }, { name: "a" }, { name: "b" }], null, ["a", "b"]],
  ])("%s", (_, branches, defaultBranch, expected) => {
    expect(startPointOptions(branches, defaultBranch)).toEqual(expected);
  });
});
