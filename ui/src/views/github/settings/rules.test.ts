import { describe, expect, it } from "vitest";
import {
  branchNameAcceptable,
  confirmationMatches,
  dangerTexts,
  generalUpdates,
  lockedMethod,
  mergeChoiceOf,
  prRulesOf,
  prSaveRequests,
  repoNameError,
  squashChoiceOf,
  websiteError,
  type PrRules,
} from "./rules";
import { settingsOf } from "./testing";

describe("repository name rules", () => {
  it.each([
    ["hello-world", null],
    ["my.repo", null],
    ["under_score-1", null],
    ["", "Repository name cannot be empty"],
    ["   ", "Repository name cannot be empty"],
    ["my repo", "Name may only contain alphanumeric characters, hyphens, underscores, and dots"],
    ["a/b", "Name may only contain alphanumeric characters, hyphens, underscores, and dots"],
    ["--option", null],
    [".repo", "Name cannot start or end with a dot"],
    ["repo.", "Name cannot start or end with a dot"],
  ])("%j gives %j", (name, error) => {
    expect(repoNameError(name, "current")).toBe(error);
  });

  it("checks nothing while the name is unchanged", () => {
    expect(repoNameError("odd name", "odd name")).toBeNull();
  });

  it.each([
    ["feature/x", true],
    ["main", false],
    ["  ", false],
    ["feature/.x", true],
    ["bad name", false],
    [".hidden", false],
  ])("default branch rename to %j is %s", (name, ok) => {
    expect(branchNameAcceptable(name, "main")).toBe(ok);
  });
});

describe("website rule", () => {
  it.each([
    ["", true],
    ["https://example.com", true],
    ["http://docs.example.co.uk/path?q=1", true],
    ["https://example.com:8080/", true],
    ["https://example.com:0", false],
    ["https://example.com:65536", false],
    ["example.com", false],
    ["ftp://example.com", false],
    ["javascript:alert(1)", false],
    ["https://localhost", false],
    ["https://exa mple.com", false],
  ])("%j accepted: %s", (url, ok) => {
    expect(websiteError(url) === null).toBe(ok);
  });
});

describe("default commit message choices", () => {
  it.each([
    [null, null, "default"],
    ["MERGE_MESSAGE", "PR_TITLE", "default"],
    ["PR_TITLE", "BLANK", "pr_title"],
    ["PR_TITLE", "PR_BODY", "pr_title_body"],
    ["PR_TITLE", "COMMIT_MESSAGES", "default"],
  ])("merge commit title %j message %j reads as %s", (title, message, choice) => {
    expect(mergeChoiceOf(settingsOf({ mergeCommitTitle: title, mergeCommitMessage: message }))).toBe(choice);
  });

  it.each([
    [null, null, "default"],
    ["PR_TITLE", "COMMIT_MESSAGES", "pr_title_commits"],
    ["PR_TITLE", "BLANK", "pr_title"],
    ["PR_TITLE", "PR_BODY", "pr_title_body"],
  ])("squash title %j message %j reads as %s", (title, message, choice) => {
    expect(squashChoiceOf(settingsOf({ squashMergeCommitTitle: title, squashMergeCommitMessage: message }))).toBe(choice);
  });
});

describe("pull request rules form", () => {
  const before: PrRules = prRulesOf(settingsOf({ allowMergeCommit: true, allowSquashMerge: true }));

  it("sends nothing while nothing changed", () => {
    expect(prSaveRequests(before, { ...before })).toEqual([]);
  });

  it("turning off merge commits while squash stays on is one request with the flag", () => {
    expect(prSaveRequests(before, { ...before, allowMergeCommit: false })).toEqual([{ allow_merge_commit: false }]);
  });

  it("a method switched on with a message choice in the same save sends its flags first, then its messages", () => {
    const off = prRulesOf(settingsOf({ allowMergeCommit: true, allowSquashMerge: false }));
    expect(prSaveRequests(off, { ...off, allowSquashMerge: true, squashChoice: "pr_title", deleteBranchOnMerge: true })).toEqual([
      { allow_squash_merge: true, delete_branch_on_merge: true },
      { squash_merge_commit_title: "PR_TITLE", squash_merge_commit_message: "BLANK" },
    ]);
  });

  it("a message change of a method already on goes with the flags in one request", () => {
    expect(prSaveRequests(before, { ...before, mergeChoice: "pr_title_body", allowAutoMerge: true })).toEqual([
      { allow_auto_merge: true, merge_commit_title: "PR_TITLE", merge_commit_message: "PR_BODY" },
    ]);
  });

  it("the message choice of a method switched off is not sent", () => {
    expect(prSaveRequests(before, { ...before, allowSquashMerge: false, squashChoice: "pr_title" })).toEqual([{ allow_squash_merge: false }]);
  });

  it.each([
    [{ allowMergeCommit: true, allowSquashMerge: false, allowRebaseMerge: false }, "allowMergeCommit"],
    [{ allowMergeCommit: false, allowSquashMerge: false, allowRebaseMerge: true }, "allowRebaseMerge"],
    [{ allowMergeCommit: true, allowSquashMerge: true, allowRebaseMerge: false }, null],
  ])("the last merge method on is locked: %j", (flags, locked) => {
    expect(lockedMethod({ ...before, ...flags })).toBe(locked);
  });
});

describe("general card update", () => {
  const base = { name: "hello-world", description: "text", homepage: "https://example.com", isTemplate: false };
  it("holds only the changed fields and clears emptied texts with null", () => {
    expect(generalUpdates(base, { ...base, description: "", homepage: " " })).toEqual({ description: null, homepage: null });
    expect(generalUpdates(base, { ...base, name: "renamed", isTemplate: true })).toEqual({ name: "renamed", is_template: true });
    expect(generalUpdates(base, base)).toEqual({});
  });
});

describe("confirmation texts of the steps that cannot be undone", () => {
  it.each([
    ["delete", {}, "Delete repository", "This action cannot be undone. This will permanently delete the octo-org/hello-world repository, wiki, issues, comments, packages, secrets, workflow runs, and remove all collaborator associations.", "Delete this repository"],
    ["visibility", { private: false }, "Change repository visibility", "Making this repository private will hide it from public access.", "Make private"],
    ["visibility", { private: true }, "Change repository visibility", "Making this repository public will allow anyone to see and clone it.", "Make public"],
    ["archive", { archived: false }, "Archive repository", "This will make the repository read-only. All push, issue, and PR operations will be disabled.", "Archive"],
    ["archive", { archived: true }, "Unarchive repository", "This will make the repository writable again.", "Unarchive"],
    ["transfer", {}, "Transfer repository: octo-org/hello-world", "Transfer this repository to another user or to an organization where you have the ability to create repositories.", "I understand, transfer this repository"],
  ] as const)("%s %j", (action, fields, title, body, confirm) => {
    expect(dangerTexts(action, settingsOf(fields))).toEqual({ title, body, confirm });
  });

  it.each([
    ["octo-org/hello-world", true],
    ["Octo-Org/Hello-World", false],
    [" octo-org/hello-world", false],
    ["hello-world", false],
    ["", false],
  ])("typed %j confirms: %s", (typed, ok) => {
    expect(confirmationMatches(typed, "octo-org/hello-world")).toBe(ok);
  });
});
