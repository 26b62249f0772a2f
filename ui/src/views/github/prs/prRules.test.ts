import { describe, expect, it } from "vitest";
import type { PullRequestRow } from "@/lib/types";
import { RecentInsertTracker } from "@/views/sidebar/overlay";
import {
  baseCandidates,
  distinctAuthors,
  distinctLabels,
  draftView,
  filterPrs,
  foldStateAnswer,
  initialSubview,
  isWebUrl,
  needsPush,
  pickerBranches,
  pushNotice,
  rowCi,
  safeLabelColour,
  sortPrs,
  type PrSort,
} from "./prRules";
import { pr } from "./testing";

const comments = (n: number) => Array.from({ length: n }, () => ({ totalCount: 1 as const }));
const numbers = (rows: PullRequestRow[]) => rows.map((r) => r.number);

describe("filter and sort of the list", () => {
  const rows = [
    pr(1, { createdAt: "2026-01-02T00:00:00Z", updatedAt: "2026-02-05T00:00:00Z", comments: comments(2), labels: [{ name: "bug", color: "d73a4a" }] }),
    pr(2, { createdAt: "2026-01-05T00:00:00Z", updatedAt: "2026-01-06T00:00:00Z", comments: comments(7), author: { login: "sam" } }),
    pr(3, { createdAt: "2026-01-03T00:00:00Z", updatedAt: "2026-03-01T00:00:00Z", state: "MERGED", labels: [{ name: "bug", color: "d73a4a" }] }),
    pr(4, { createdAt: "2026-01-04T00:00:00Z", updatedAt: "2026-01-04T00:00:00Z", state: "CLOSED", comments: comments(1) }),
  ];

  it("keeps one state, then the label and author filters", () => {
    expect(numbers(filterPrs(rows, { state: "open", label: null, author: null }))).toEqual([1, 2]);
    expect(numbers(filterPrs(rows, { state: "closed", label: null, author: null }))).toEqual([3, 4]);
    expect(numbers(filterPrs(rows, { state: "closed", label: "bug", author: null }))).toEqual([3]);
    expect(numbers(filterPrs(rows, { state: "open", label: null, author: "sam" }))).toEqual([2]);
    expect(numbers(filterPrs(rows, { state: "open", label: "bug", author: "sam" }))).toEqual([]);
  });

  it.each<[PrSort, number[]]>([
    ["newest", [2, 4, 3, 1]],
    ["oldest", [1, 3, 4, 2]],
    ["most-commented", [2, 1, 4, 3]],
    ["least-commented", [3, 4, 1, 2]],
    ["recently-updated", [3, 1, 2, 4]],
    ["least-recently-updated", [4, 2, 1, 3]],
  ])("sorts by %s", (sort, expected) => {
    expect(numbers(sortPrs(rows, sort))).toEqual(expected);
  });

  it("keeps the list's order for ties and puts unreadable times last when newest first", () => {
    const tied = [pr(5), pr(6), pr(7, { createdAt: "not a date" })];
    expect(numbers(sortPrs(tied, "newest"))).toEqual([5, 6, 7]);
    expect(numbers(sortPrs(tied, "oldest"))).toEqual([7, 5, 6]);
  });

  it("offers distinct sorted labels and authors", () => {
    const withLabels = [...rows, pr(8, { labels: [{ name: "api", color: "zzz" }, { name: "bug", color: "000000" }], author: { login: "al" } })];
    expect(distinctLabels(withLabels)).toEqual([
      { name: "api", color: "zzz" },
      { name: "bug", color: "d73a4a" },
    ]);
    expect(distinctAuthors(withLabels)).toEqual(["al", "erin", "sam"]);
    expect(distinctAuthors([pr(1), pr(2)])).toEqual(["erin"]);
  });
});

describe("row colour", () => {
  it.each([
    [{}, undefined, "success"],
    [{}, "unknown", "success"],
    [{}, "failure", "failure"],
    [{}, "pending", "pending"],
    [{ isDraft: true }, "failure", "neutral"],
  ] as const)("%o with CI %s is %s", (fields, ci, expected) => {
    expect(rowCi(pr(1, fields), ci)).toBe(expected);
  });
});

describe("folding one state's answer into the combined list", () => {
  it("replaces in place, appends new numbers, keeps the other state's rows and never repeats a number", () => {
    const previous = [pr(1, { title: "old" }), pr(9, { state: "CLOSED" }), pr(2)];
    const folded = foldStateAnswer(previous, "open", [pr(2, { title: "new 2" }), pr(1, { title: "new 1" }), pr(3), pr(3)]);
    expect(folded.map((r) => [r.number, r.title])).toEqual([
      [1, "new 1"],
      [9, "PR 9"],
      [2, "new 2"],
      [3, "PR 3"],
    ]);
  });

  it("keeps a pull request that left the open answer until the closed answer brings it", () => {
    const previous = [pr(1), pr(2)];
    const afterOpen = foldStateAnswer(previous, "open", [pr(2)]);
    expect(numbers(afterOpen)).toEqual([1, 2]);
    const afterClosed = foldStateAnswer(afterOpen, "closed", [pr(1, { state: "MERGED" })]);
    expect(afterClosed.map((r) => r.state)).toEqual(["MERGED", "OPEN"]);
  });

  it("keeps the on-screen form of one just created over answers of loads begun before it, until a later load answers", () => {
    const tracker = new RecentInsertTracker<PullRequestRow>((r) => String(r.number));
    const before = tracker.loadBegins();
    tracker.track("7");
    const screen = [pr(7, { title: "created" }), pr(1)];
    const merge = (began: number) => (l: readonly PullRequestRow[], s: readonly PullRequestRow[]) => tracker.merge(l, s, began);
    const titleOf7 = (rows: PullRequestRow[]) => rows.find((r) => r.number === 7)?.title;
    expect(numbers(foldStateAnswer(screen, "open", [pr(1)], merge(before)))).toEqual([7, 1]);
    expect(titleOf7(foldStateAnswer(screen, "open", [pr(1), pr(7, { title: "stale" })], merge(before)))).toBe("created");
    // A load begun after the creation decides again.
    expect(titleOf7(foldStateAnswer(screen, "open", [pr(1), pr(7, { title: "listed" })], merge(tracker.loadBegins())))).toBe("listed");
  });
});

describe("what comes from outside", () => {
  it.each([
    ["d73a4a", "d73a4a"],
    ["A1B2C3", "A1B2C3"],
    ["fff", "888888"],
    ["d73a4a;background:url(x)", "888888"],
    ["", "888888"],
    [null, "888888"],
  ])("label colour %s → %s", (input, expected) => {
    expect(safeLabelColour(input)).toBe(expected);
  });

  it.each([
    ["https://github.com/o/r/pull/1", true],
    ["http://github.example/x", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not a url", false],
    [null, false],
  ])("opens %s: %s", (url, expected) => {
    expect(isWebUrl(url)).toBe(expected);
  });
});

describe("the creation form's rules", () => {
  it("needs a push without an upstream or with commits ahead", () => {
    expect(needsPush({ hasUpstream: false, aheadCount: 0 })).toBe(true);
    expect(needsPush({ hasUpstream: true, aheadCount: 2 })).toBe(true);
    expect(needsPush({ hasUpstream: true, aheadCount: 0 })).toBe(false);
    expect(needsPush(null)).toBe(false);
    expect(pushNotice({ hasUpstream: false, aheadCount: 0 })).toBe("This branch hasn't been pushed yet. It will be pushed to origin when you create the PR.");
    expect(pushNotice({ hasUpstream: true, aheadCount: 1 })).toBe("This branch has 1 unpushed commit. They will be pushed to origin when you create the PR.");
    expect(pushNotice({ hasUpstream: true, aheadCount: 3 })).toContain("3 unpushed commits.");
  });

  it("lists base candidates once without their remote and orders the picker protected first", () => {
    const names = baseCandidates([
      { name: "origin", branches: ["origin/main", "origin/feature/x", "origin/HEAD", "origin/develop"] },
      { name: "upstream", branches: ["upstream/main", "upstream/release"] },
    ]);
    expect(names).toEqual(["main", "feature/x", "develop", "release"]);
    expect(pickerBranches(names, ["main", "develop"], "").map((r) => r.name)).toEqual(["develop", "main", "feature/x", "release"]);
    expect(pickerBranches(names, ["main"], "E").map((r) => r.name)).toEqual(["develop", "feature/x", "release"]);
  });

  it("opens on the right sub-view", () => {
    const cached = [pr(4)];
    expect(initialSubview(true, { view: "detail", prNumber: 4 }, cached, null).view).toBe("create");
    expect(initialSubview(false, { view: "detail", prNumber: 4 }, cached, null)).toEqual({ view: "detail", pr: cached[0] });
    expect(initialSubview(false, { view: "detail", prNumber: 5 }, cached, null).view).toBe("list");
    expect(initialSubview(false, null, cached, { view: "create", title: "x", body: "" }).view).toBe("create");
    expect(draftView({ view: "create", title: "  ", body: "\n" })).toBe("list");
    expect(draftView({ view: "detail", title: "x" })).toBe("list");
  });
});
