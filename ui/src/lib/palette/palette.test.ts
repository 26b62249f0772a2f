import { defaultFilter } from "cmdk";
import { beforeEach, describe, expect, it } from "vitest";
import {
  actionSearchText,
  branchSearchText,
  commitSearchText,
  paletteScore,
  rankGroups,
  readSwitchableBranches,
  storedBranchesKey,
} from "./index";

describe("paletteScore", () => {
  it.each([
    ["every character, text used up", "abc", "abc", 1],
    ["every query character, text left over", "abcd", "abc", 0.99],
    ["no match", "abc", "abd", 0],
    ["query longer than text", "ab", "abc", 0],
    ["a word start after a blank", "foo bar", "b", 0.9 * 0.99],
    ["a word start after a hyphen", "foo-bar", "b", 0.9 * 0.99],
    ["after a path separator", "foo/bar", "b", 0.8 * 0.99],
    ["after an at sign", "foo@bar", "b", 0.8 * 0.99],
    ["scattered, each later skip costs", "xaxb", "ab", 0.17 * 0.17 * 0.999],
    ["skipped blanks before a word start", "a x y b", "ab", 0.9 * 0.999 ** 2],
    ["skipped separators before a separator", "a/x.b", "ab", 0.8 * 0.999],
    ["no skip cost before the first match", "xx yy b", "b", 0.9],
    ["case differs", "Abc", "abc", 0.9999],
    ["blank and hyphen are the same character", "a-b", "a b", 1],
    ["two letters typed the wrong way round", "ab", "ba", 0.1],
  ])("%s", (_name, text, query, expected) => {
    expect(paletteScore(text, query)).toBeCloseTo(expected, 12);
  });

  it("keeps positions aligned past a letter that lower-cases to two characters", () => {
    expect(paletteScore("İ foo", "foo")).toBeCloseTo(0.9, 12);
  });

  // cmdk's own scorer implements the same rules; on plain text they must agree to the bit.
  it("agrees with cmdk's scorer on ASCII text", () => {
    let seed = 42;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const alphabet = "aAbBcC /._#@([{&+\\\"";
    const word = (len: number) => Array.from({ length: len }, () => alphabet[rand(alphabet.length)]).join("");
    for (let i = 0; i < 3000; i++) {
      const text = word(1 + rand(14));
      const query = rand(3) === 0 ? text.slice(rand(text.length)) : word(1 + rand(4));
      expect(paletteScore(text, query), JSON.stringify({ text, query })).toBe(defaultFilter(text, query));
    }
  });
});

describe("rankGroups", () => {
  type Row = { text: string };
  const rows = (...texts: string[]): Row[] => texts.map((text) => ({ text }));
  const ids = (groups: { id: string; rows: readonly Row[] }[]) =>
    groups.map((g) => [g.id, g.rows.map((r) => r.text)]);

  const actions = rows(
    actionSearchText("Open Settings"),
    actionSearchText("Conflict Radar", "conflicts merge radar"),
    actionSearchText("Branch Cleanup", "prune delete branches"),
  );
  const branches = rows(branchSearchText({ name: "main" }), branchSearchText({ name: "feature/login" }));
  const commits = rows(commitSearchText({ shortHash: "1a2b3c4", message: "read a dark archive", author: "Bo" }));

  it("shows every non-empty group in natural order for an empty query", () => {
    const groups = [
      { id: "actions", rows: actions },
      { id: "branches", rows: [] as Row[] },
      { id: "commits", rows: commits },
    ];
    expect(ids(rankGroups(groups, "", (r) => r.text))).toEqual([
      ["actions", actions.map((r) => r.text)],
      ["commits", commits.map((r) => r.text)],
    ]);
  });

  it("ranks a word of an action's label above the same letters scattered", () => {
    const groups = [
      { id: "commits", rows: commits },
      { id: "actions", rows: actions },
    ];
    const ranked = rankGroups(groups, "radar", (r) => r.text);
    expect(ranked[0].id).toBe("actions");
    expect(ranked[0].rows[0].text).toMatch(/^action Conflict Radar/);
    expect(ranked.map((g) => g.id)).toContain("commits");
  });

  it("lists every branch for the query 'branch'", () => {
    const ranked = rankGroups([{ id: "branches", rows: branches }], "branch", (r) => r.text);
    expect(ranked[0].rows).toHaveLength(branches.length);
  });

  it("hides rows that do not match and keeps equal scores in natural order", () => {
    const ranked = rankGroups([{ id: "b", rows: rows("x one", "y two", "z one") }], "one", (r) => r.text);
    expect(ids(ranked)).toEqual([["b", ["x one", "z one"]]]);
  });
});

describe("readSwitchableBranches", () => {
  const row = (name: string, current = false) => ({
    name,
    current,
    ahead: 0,
    behind: 0,
    hasRemote: false,
    trackingRemote: null,
    remoteBranch: null,
  });
  beforeEach(() => window.localStorage.clear());

  it.each([
    ["a stored list", [row("main", true), row("dev")], "main", ["dev"]],
    ["an object with branches", { branches: [row("main", true), row("dev")] }, "main", ["dev"]],
    ["a stored flag the status has overtaken", [row("main", true), row("dev")], "dev", ["main"]],
    ["no status: the stored flag decides", [row("main", true), row("dev")], null, ["dev"]],
    ["rows without a name", [{ current: false }, row("dev"), null], "main", ["dev"]],
    ["something else", { rows: [] }, "main", []],
  ])("%s", (_name, stored, current, expected) => {
    window.localStorage.setItem(storedBranchesKey("/r"), JSON.stringify(stored));
    expect(readSwitchableBranches("/r", current).map((b) => b.name)).toEqual(expected);
  });

  it("gives nothing for unreadable storage", () => {
    window.localStorage.setItem(storedBranchesKey("/r"), "{not json");
    expect(readSwitchableBranches("/r", "main")).toEqual([]);
  });
});
