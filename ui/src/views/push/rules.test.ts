import { describe, expect, it } from "vitest";
import type { BranchRow } from "@/lib/types";
import { branchRowsOf, canPush, chooseRemote, headerCheck, markPushed, orderBranches, pushButtonLabel, pushReport, selectionLabel } from "./rules";

const row = (name: string, over: Partial<BranchRow> = {}): BranchRow => ({
  name,
  current: false,
  ahead: 0,
  behind: 0,
  hasRemote: true,
  trackingRemote: "origin",
  remoteBranch: name,
  ...over,
});

describe("push button label", () => {
  it.each([
    [{ force: false, selected: 1, pushTags: false, remote: "origin" }, "Push 1 branch to origin"],
    [{ force: false, selected: 3, pushTags: true, remote: "origin" }, "Push 3 branches + tags to origin"],
    [{ force: false, selected: 0, pushTags: true, remote: "upstream" }, "Push + tags to upstream"],
    [{ force: true, selected: 2, pushTags: false, remote: "origin" }, "Force push 2 branches to origin"],
    [{ force: true, selected: 1, pushTags: true, remote: null }, "Force push 1 branch + tags"],
    [{ force: false, selected: 0, pushTags: false, remote: "origin" }, "Push to origin"],
  ])("%o reads %s", (o, label) => {
    expect(pushButtonLabel(o)).toBe(label);
  });

  it("is enabled with a branch or the tags chosen, never while a push runs", () => {
    expect(canPush(0, false, false)).toBe(false);
    expect(canPush(0, true, false)).toBe(true);
    expect(canPush(2, false, false)).toBe(true);
    expect(canPush(2, true, true)).toBe(false);
  });
});

describe("the remote to push to", () => {
  it.each([
    ["the stored remote while it exists", ["origin", "fork"], "fork", { remote: "fork", store: false }],
    ["origin when the stored one was removed", ["fork", "origin"], "gone", { remote: "origin", store: true }],
    ["the first remote without origin", ["fork", "mirror"], "gone", { remote: "fork", store: true }],
    ["origin when nothing was stored", ["fork", "origin"], null, { remote: "origin", store: true }],
    ["the stored name when there are no remotes", [], "fork", { remote: "fork", store: false }],
    ["origin when there are neither", [], null, { remote: "origin", store: false }],
  ])("%s", (_what, names, stored, expected) => {
    expect(chooseRemote(names, stored)).toEqual(expected);
  });
});

describe("branch list", () => {
  it("puts the current branch first, then those ahead, each group by name", () => {
    const rows = [
      row("zeta", { ahead: 2 }),
      row("beta"),
      row("main", { current: true }),
      row("alpha", { ahead: 1, hasRemote: false }),
      row("Gamma"),
    ];
    expect(orderBranches(rows).map((r) => r.name)).toEqual(["main", "alpha", "zeta", "beta", "Gamma"]);
  });

  it("accepts the branch record or a bare list", () => {
    expect(branchRowsOf({ branches: [row("a")], gitflowConfig: {} }).map((r) => r.name)).toEqual(["a"]);
    expect(branchRowsOf([row("b")]).map((r) => r.name)).toEqual(["b"]);
    expect(branchRowsOf(null)).toEqual([]);
  });

  it("marks the pushed branches as tracked with nothing ahead, and no others", () => {
    const rows = [row("a", { ahead: 2, hasRemote: false }), row("b", { ahead: 1 })];
    expect(markPushed(rows, ["a", "(all tags)"])).toEqual([row("a"), row("b", { ahead: 1 })]);
  });

  it.each([
    [0, 4, "none", "Select branches to push"],
    [2, 4, "some", "2 of 4 selected"],
    [4, 4, "all", "4 of 4 selected"],
    [0, 0, "none", "Select branches to push"],
  ])("%i of %i selected: header %s, %s", (n, total, check, label) => {
    expect(headerCheck(n, total)).toBe(check);
    expect(selectionLabel(n, total)).toBe(label);
  });
});

describe("push report", () => {
  it.each([
    [{ pushed: ["a"], errors: [] }, { kind: "complete", title: "Push complete", description: "Pushed 1 item to origin" }],
    [{ pushed: ["a", "b", "(all tags)"], errors: [] }, { kind: "complete", title: "Push complete", description: "Pushed 3 items to origin" }],
    [{ pushed: ["a"], errors: ["b: rejected", "tags: denied"] }, { kind: "partial", title: "Push partially complete", description: "1 succeeded, 2 failed" }],
    [{ pushed: [], errors: ["a: first", "b: second"] }, { kind: "failed", title: "Push failed", description: "a: first" }],
  ])("%o", (result, expected) => {
    expect(pushReport(result, "origin")).toEqual(expected);
  });
});
