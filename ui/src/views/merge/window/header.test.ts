import { describe, expect, it } from "vitest";
import type { OperationSides } from "@/lib/types";
import { headerText, sideNamesOf, type HandedNames } from "./header";

const core = (incoming: string | null, target: string | null, incomingSubject: string | null = null, operation = "merge"): OperationSides => ({
  incoming,
  incomingSubject,
  operation,
  target,
});

// The main window opened during an operation it did not start knows no source.
const UNKNOWN: HandedNames = { sourceBranch: "unknown", targetBranch: "main" };

describe("the merge editor's header", () => {
  it.each<[string, string, HandedNames, OperationSides | null, string]>([
    // The core's names win over what was handed over.
    ["merge, named by the core", "merge", UNKNOWN, core("feature", "main"), "merge: feature → main"],
    ["merge, handed over", "merge", { sourceBranch: "feature", targetBranch: "main" }, null, "merge: feature → main"],
    ["merge, no source anywhere", "merge", UNKNOWN, null, "merge into main"],
    ["merge, the core knows nothing", "merge", UNKNOWN, core(null, null), "merge into main"],
    ["merge on a detached HEAD", "merge", { sourceBranch: "feature", targetBranch: "HEAD" }, core("feature", null), "merge: feature"],
    // A rebase names the branch being rebased and what it goes onto.
    ["rebase, named by the core", "rebase", { sourceBranch: "main", targetBranch: "HEAD" }, core("feature", "main", null, "rebase"), "rebase: feature onto main"],
    // The merge dialog hands the branch rebased onto as the source.
    ["rebase, handed over", "rebase", { sourceBranch: "main", targetBranch: "feature" }, null, "rebase: feature onto main"],
    ["rebase, only the onto", "rebase", { sourceBranch: "main", targetBranch: "HEAD" }, null, "rebase onto main"],
    ["rebase, nothing known", "rebase", { sourceBranch: "unknown", targetBranch: "HEAD" }, null, "rebase"],
    // A cherry-pick or a revert names the commit, with its subject.
    ["cherry-pick", "cherry-pick", UNKNOWN, core("1a2b3c4", "main", "Fix the build", "cherry-pick"), "cherry-pick: 1a2b3c4 “Fix the build” → main"],
    ["revert", "revert", UNKNOWN, core("9f8e7d6", "release", "Add the flag", "revert"), "revert: 9f8e7d6 “Add the flag” → release"],
    ["revert without a subject", "revert", UNKNOWN, core("9f8e7d6", "main", null, "revert"), "revert: 9f8e7d6 → main"],
    // No operation named: a merge is assumed, as the rest of the window does.
    ["no operation", "", UNKNOWN, null, "merge into main"],
  ])("%s", (_name, operation, handed, answer, expected) => {
    const text = headerText(operation, sideNamesOf(operation, handed, answer));
    expect(text).toBe(expected);
    expect(text).not.toContain("unknown");
  });

  it("gives the panes and the AI the same sides as the header", () => {
    // Ours of a rebase stop is the branch rebased onto; theirs is the commit being replayed.
    expect(sideNamesOf("rebase", { sourceBranch: "main", targetBranch: "feature" }, null)).toEqual({
      incoming: "feature",
      subject: null,
      target: "main",
    });
    expect(sideNamesOf("merge", UNKNOWN, core("origin/topic", "main"))).toEqual({ incoming: "origin/topic", subject: null, target: "main" });
  });
});
