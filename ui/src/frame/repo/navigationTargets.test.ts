import { describe, expect, it } from "vitest";
import { githubTargetOf, positiveNumberOr, settingsTabOf } from "./navigationTargets";

describe("navigation requests from other windows", () => {
  it.each<[string, unknown, number | null]>([
    ["a positive whole number", 42, 42],
    ["zero", 0, null],
    ["a negative number", -3, null],
    ["a fraction", 1.5, null],
    ["a number past the safe range", 2 ** 53, null],
    ["a number as text", "42", null],
    ["NaN", Number.NaN, null],
    ["nothing", undefined, null],
  ])("an item number given as %s", (_name, value, expected) => {
    expect(positiveNumberOr(value)).toBe(expected);
  });

  it.each<[string, unknown, ReturnType<typeof githubTargetOf>]>([
    ["no payload", null, { tab: "overview", issueNumber: null, prNumber: null, releaseId: null }],
    ["a payload that is not an object", "prs", { tab: "overview", issueNumber: null, prNumber: null, releaseId: null }],
    ["an unknown tab", { tab: "wiki" }, { tab: "overview", issueNumber: null, prNumber: null, releaseId: null }],
    ["a pull request", { tab: "prs", prNumber: 7 }, { tab: "prs", issueNumber: null, prNumber: 7, releaseId: null }],
    ["an issue with a bad number", { tab: "issues", issueNumber: "7" }, { tab: "issues", issueNumber: null, prNumber: null, releaseId: null }],
    ["a release", { tab: "releases", releaseId: 9001 }, { tab: "releases", issueNumber: null, prNumber: null, releaseId: 9001 }],
  ])("the GitHub area asked for with %s", (_name, payload, expected) => {
    expect(githubTargetOf(payload)).toEqual(expected);
  });

  it.each<[string, unknown, string | undefined]>([
    ["a named tab", { tab: "git" }, "git"],
    ["no tab", {}, undefined],
    ["a tab that is not text", { tab: 3 }, undefined],
    ["no payload", null, undefined],
  ])("settings asked for with %s", (_name, payload, expected) => {
    expect(settingsTabOf(payload)).toBe(expected);
  });
});
