import { describe, expect, it } from "vitest";
import type { BranchRow, TagRow, WorktreeRow } from "@/lib/types";
import { sortTags } from "./data";
import {
  deleteTagMessage,
  existingBranchChoices,
  scannableUrl,
  submodulePathFor,
  tagDeletedText,
  tagDeletion,
  tagsPushedText,
  worktreeDirectory,
  worktreeTabLabel,
} from "./sections";

const tag = (name: string, hasLocal = true, hasRemote = true): TagRow => ({ name, hasLocal, hasRemote, oid: "" });

describe("tag order", () => {
  it("puts versions first, highest first by number rather than text, then the rest", () => {
    expect(sortTags(["alpha", "1.9.9", "v2.0.0", "v10.1.0"].map((n) => tag(n))).map((t) => t.name)).toEqual([
      "v10.1.0",
      "v2.0.0",
      "1.9.9",
      "alpha",
    ]);
  });
});

describe("tag deletion", () => {
  it.each([
    // place, box, sides deleted, message start, toast
    ["both, box off", tag("v1"), false, { deleteLocal: true, deleteRemote: false }, "Are you sure you want to delete tag \"v1\"?", "v1 deleted locally"],
    ["both, box on", tag("v1"), true, { deleteLocal: true, deleteRemote: true }, "Are you sure you want to delete tag \"v1\"?", "v1 deleted locally and from remote"],
    ["local only", tag("v1", true, false), true, { deleteLocal: true, deleteRemote: false }, "Are you sure you want to delete the local tag \"v1\"?", "v1 deleted locally"],
    [
      "remote only",
      tag("v1", false, true),
      false,
      { deleteLocal: false, deleteRemote: true },
      'Tag "v1" exists only on the remote. This will delete it from the remote.',
      "v1 deleted from remote",
    ],
  ])("%s", (_, row, box, sides, message, toast) => {
    expect(tagDeletion(row, box)).toEqual(sides);
    expect(deleteTagMessage(row)).toBe(message);
    expect(tagDeletedText(row.name, sides.deleteLocal, sides.deleteRemote)).toBe(toast);
  });

  it("counts pushed tags in words", () => {
    expect(tagsPushedText(1)).toBe("1 tag pushed to remote");
    expect(tagsPushedText(3)).toBe("3 tags pushed to remote");
  });
});

describe("worktree directory", () => {
  it.each([
    ["feature/login", false, "/home/u/korv", "../korv-worktrees/wt-feature-login"],
    ["origin/feature/login", true, "/home/u/korv", "../korv-worktrees/wt-feature-login"],
    ["hotfix", true, "/home/u/korv/", "../korv-worktrees/wt-hotfix"],
    ["  ", false, "/home/u/korv", ""],
    ["x", false, "", "../repo-worktrees/wt-x"],
  ])("%s (existing %s) in %s → %s", (name, existing, repo, expected) => {
    expect(worktreeDirectory(name, repo, existing)).toBe(expected);
  });
});

describe("worktree rows", () => {
  const wt = (path: string, isMain: boolean): WorktreeRow => ({ path, head: "", branch: "", bare: false, detached: false, isMain });

  it("labels a linked worktree's tab with the main folder, and the main one not at all", () => {
    const main = wt("/src/korv", true);
    expect(worktreeTabLabel(wt("/src/korv-worktrees/wt-a", false), main)).toBe("wt-a [korv]");
    expect(worktreeTabLabel(main, main)).toBeUndefined();
  });

  it("offers local branches but the current, then remote branches without a local twin or HEAD", () => {
    const b = (name: string) => ({ name }) as BranchRow;
    const choices = existingBranchChoices(
      [b("main"), b("dev")],
      [{ name: "origin", branches: ["origin/HEAD", "origin/main", "origin/dev", "origin/feature/x"] }],
      "main",
    );
    expect(choices).toEqual([
      { value: "dev", label: "dev" },
      { value: "origin/feature/x", label: "origin/feature/x (remote)" },
    ]);
  });
});

describe("submodule URL", () => {
  it.each([
    ["https://github.com/acme/widgets", true, "libs/widgets"],
    ["git@gitlab.com:acme/tools.git", true, "libs/tools"],
    ["/srv/git/lib.git", true, "libs/lib"],
    ["https://bitbucket.org/acme/x/", true, "libs/x"],
    ["https://example.com/acme/widgets", false, "libs/widgets"],
    ["   ", false, ""],
  ])("%s", (url, scan, path) => {
    expect(scannableUrl(url)).toBe(scan);
    expect(submodulePathFor(url)).toBe(path);
  });
});
