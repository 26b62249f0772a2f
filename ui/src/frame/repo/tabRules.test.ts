import { describe, expect, it } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { BranchClassification, ClassifiedBranch, ConfigListEntry } from "@/lib/types";
import { DEFAULT_LAYOUT } from "@/state/repoTab";
import { autoFetchIntervalOf, defaultBranchOf, protectedBranchesOf, storedProtectedBranches } from "./branchSettings";
import { classificationAfterSwitch, shouldLoadClassification } from "./classification";
import { layoutFrom } from "./layout";
import {
  clampLogPanelPct,
  commitBarToggleSteps,
  repoAbsence,
  repoFailureText,
  worktreeLabel,
  type CommitBarToggleInput,
} from "./tabRules";

/** A safe/unsafe row of the classification, only its name mattering here. */
const classified = (branch: string): ClassifiedBranch => ({
  branch,
  hasUpstream: false,
  localOnlyCommitCount: 0,
  mergedInto: [],
  onRemote: false,
  remoteTipMatches: false,
  riskLevel: "safe",
  risks: [],
  safe: true,
  safeReasons: [],
  squashMergedInto: [],
  unpushedCommitCount: 0,
});


describe("branch settings from the configuration", () => {
  const entries = (value: unknown, key = "protectedBranches"): ConfigListEntry[] => [
    { key: "defaultRemote", value: "origin" },
    { key, value },
  ];

  it.each<[string, unknown, string[]]>([
    ["a list", ["main", "release"], ["main", "release"]],
    ["an empty list", [], []],
    ["a text", "main", ["main", "master", "develop"]],
    ["null", null, ["main", "master", "develop"]],
  ])("protected branches from %s", (_name, value, expected) => {
    expect(protectedBranchesOf(entries(value))).toEqual(expected);
  });

  it.each<[string, unknown, number]>([
    ["a number", 15, 15],
    ["null", null, 5],
    ["a text", "10", 5],
    ["not finite", Number.POSITIVE_INFINITY, 5],
  ])("auto-fetch interval from %s", (_name, value, expected) => {
    expect(autoFetchIntervalOf(entries(value, "autoFetchInterval"))).toBe(expected);
  });

  it("defaults the interval when the entry is missing", () => {
    expect(autoFetchIntervalOf([])).toBe(5);
  });

  it.each<[string, unknown, string | null, string | null]>([
    ["GitHub's setting wins", { defaultBranch: "trunk" }, "main", "trunk"],
    ["the detected one without it", { other: 1 }, "main", "main"],
    ["nothing known", null, null, null],
    ["an empty detection is none", undefined, "", null],
  ])("default branch: %s", (_name, cached, detected, expected) => {
    expect(defaultBranchOf(cached, detected)).toBe(expected);
  });

  it("reads a stored protected list only when it is a list of texts", () => {
    expect(storedProtectedBranches(["a"])).toEqual(["a"]);
    expect(storedProtectedBranches([1])).toEqual(["main", "master", "develop"]);
    expect(storedProtectedBranches(null)).toEqual(["main", "master", "develop"]);
  });
});

describe("classification", () => {
  const held: BranchClassification = {
    currentBranch: "a",
    protected: ["main"],
    kept: [
      { name: "x", reason: "caution" },
      { name: "a", reason: "current" },
      { name: "y", reason: "caution" },
    ],
    safe: [classified("b"), classified("c")],
    unsafe: [classified("b"), classified("d")],
  };

  it("moves 'current' from the old branch to a new one that was not kept", () => {
    const next = classificationAfterSwitch(held, "a", "b");
    expect(next.kept).toEqual([
      { name: "x", reason: "caution" },
      { name: "a", reason: "on remote" },
      { name: "b", reason: "current" },
      { name: "y", reason: "caution" },
    ]);
    expect(next.safe).toEqual([classified("c")]);
    expect(next.unsafe).toEqual([classified("d")]);
    expect(next.currentBranch).toBe("b");
    expect(held.kept[1].reason).toBe("current");
  });

  it("marks a kept branch current without adding it again", () => {
    const next = classificationAfterSwitch(held, "a", "y");
    expect(next.kept.map((e) => `${e.name}:${e.reason}`)).toEqual(["x:caution", "a:on remote", "y:current"]);
  });

  it("adds nothing for a protected branch, and puts a new entry first when the old had none", () => {
    expect(classificationAfterSwitch(held, "a", "main").kept).toHaveLength(3);
    expect(classificationAfterSwitch(held, "gone", "b").kept[0]).toEqual({ name: "b", reason: "current" });
  });

  it.each<[string, Parameters<typeof shouldLoadClassification>[0], boolean]>([
    ["nothing held", { force: false, loading: false, held: false, loadedAt: null, now: 0 }, true],
    ["held and fresh", { force: false, loading: false, held: true, loadedAt: 1000, now: 200_000 }, false],
    ["held and 5 minutes old", { force: false, loading: false, held: true, loadedAt: 0, now: 300_000 }, true],
    ["forced", { force: true, loading: false, held: true, loadedAt: 1000, now: 2000 }, true],
    ["forced while loading", { force: true, loading: true, held: false, loadedAt: null, now: 0 }, false],
  ])("loads when %s: %s", (_name, input, expected) => {
    expect(shouldLoadClassification(input)).toBe(expected);
  });
});

describe("commit bar toggle", () => {
  const base: CommitBarToggleInput = {
    view: "log",
    selectedCommitHash: null,
    bottomPanelCollapsed: false,
    status: { stagedCount: 0, unstagedCount: 0 },
  };
  it.each<[string, Partial<CommitBarToggleInput>, string]>([
    ["log shown: toggles the bar", {}, "toggle"],
    ["log shown, panel collapsed: expands and asks for the bar", { bottomPanelCollapsed: true }, "expand request"],
    ["a commit selected, clean tree: nothing", { selectedCommitHash: "abc" }, ""],
    [
      "a commit selected, changes: asks for the bar, shows the log, clears the commit",
      { selectedCommitHash: "abc", status: { stagedCount: 0, unstagedCount: 2 } },
      "request log clear",
    ],
    [
      "another view, staged changes, collapsed: also expands",
      { view: "settings", bottomPanelCollapsed: true, status: { stagedCount: 1, unstagedCount: 0 } },
      "expand request log clear",
    ],
    ["another view without a status: nothing", { view: "github", status: null }, ""],
  ])("%s", (_name, change, expected) => {
    const steps = commitBarToggleSteps({ ...base, ...change });
    const names = [
      steps.expandBottomPanel && "expand",
      steps.requestOpen && "request",
      steps.toggle && "toggle",
      steps.showLog && "log",
      steps.clearSelectedCommit && "clear",
    ].filter(Boolean);
    expect(names.join(" ")).toBe(expected);
  });
});

describe("texts of the tab", () => {
  const failure = (error: unknown) => new CommandFailure("get_repo_status", error);
  it.each<[string, unknown, string, string]>([
    [
      "a folder that is gone",
      { code: "REPO_NOT_FOUND", message: "Not a git repository: /x (No such file or directory)", details: { path: "/x", reason: "missing" } },
      "Repository not found",
      "The path /x no longer exists. It may have been moved or deleted.",
    ],
    [
      "git's own verdict",
      { code: "REPO_NOT_FOUND", message: "fatal: not a git repository (or any parent)", details: { reason: "notARepository" } },
      "Not a git repository",
      "The path /x exists but is not a git repository.",
    ],
    // Without a reason the tab says what the core said, whatever the words.
    [
      "a folder opened as no repository",
      { code: "REPO_NOT_FOUND", message: "Not a git repository: /x", details: { path: "/x" } },
      "Unable to load repository",
      "Not a git repository: /x",
    ],
    [
      "another code naming a missing file",
      { code: "INTERNAL", message: "cannot open /x: No such file or directory", details: { reason: "missing" } },
      "Unable to load repository",
      "cannot open /x: No such file or directory",
    ],
    ["a plain refusal", "fatal: not a git repository", "Unable to load repository", "fatal: not a git repository"],
    ["permission", { code: "PERMISSION_DENIED", message: "Permission denied" }, "Unable to load repository", "Permission denied"],
  ])("failure: %s", (_name, error, title, body) => {
    const thrown = failure(error);
    expect(repoFailureText(repoAbsence(thrown), thrown.message, "/x")).toEqual({ title, body });
  });

  it.each<[string, boolean, string]>([
    ["a path opened before says it is gone", true, "The path /x no longer exists. It may have been moved or deleted."],
    ["a path never opened (typed) just has no folder", false, "No folder at /x."],
  ])("missing folder: %s", (_name, knownBefore, body) => {
    expect(repoFailureText("missing", "no such file", "/x", knownBefore)).toEqual({ title: "Repository not found", body });
    // The other absence reads the same whether the path was known or not.
    expect(repoFailureText("notARepository", "", "/x", knownBefore).body).toBe("The path /x exists but is not a git repository.");
  });

  it("labels a worktree with its main worktree's folder", () => {
    expect(worktreeLabel("/w/feature-x/", "/src/app")).toBe("feature-x [app]");
  });
});

describe("layout", () => {
  it("fills missing and mistyped fields from the defaults and clamps the sidebar", () => {
    const layout = layoutFrom({ logPanelPct: 50, sidebarWidth: 100, bottomPanelCollapsed: "yes", diffMode: "wide" });
    expect(layout).toEqual({ ...DEFAULT_LAYOUT, logPanelPct: 50, sidebarWidth: 180 });
    expect(layoutFrom({ sidebarWidth: 900 }).sidebarWidth).toBe(400);
    expect(layoutFrom("junk")).toEqual(DEFAULT_LAYOUT);
  });

  it.each<[number, number]>([
    [5, 15],
    [35, 35],
    [90, 70],
    [Number.NaN, 35],
  ])("log panel %d%% → %d%%", (pct, expected) => {
    expect(clampLogPanelPct(pct)).toBe(expected);
  });
});
